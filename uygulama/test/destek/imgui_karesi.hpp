// An ImGui context without a window: the program's fonts and light style, a fixed display, and
// frames driven by a mouse and keys the test sets. Widgets are found by where they were drawn.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gorsel/konak.hpp"
#include "gorsel/tema.hpp"

class ImguiKaresi {
public:
    explicit ImguiKaresi(ImVec2 ekran = ImVec2(1200, 760)) {
        ImGui::CreateContext();
        uygulama::gorsel::yazi_tiplerini_kur();
        uygulama::gorsel::Baglam b;
        uygulama::gorsel::gorunumleri_kur(b);
        ImGui::GetStyle() = b.acik_stil();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ekran;
        unsigned char* piksel = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&piksel, &w, &h);
        for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;
    }
    ~ImguiKaresi() { ImGui::DestroyContext(); }
    ImguiKaresi(const ImguiKaresi&) = delete;
    ImguiKaresi& operator=(const ImguiKaresi&) = delete;

    // One frame that draws `ciz`.
    void kare(const std::function<void()>& ciz) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ciz();
        ImGui::Render();
        io.KeysDown[ImGuiKey_Escape] = false;
        io.KeysDown[ImGuiKey_Enter] = false;
    }
    // `ciz` inside a plain window at the top-left corner.
    void pencerede(const std::function<void()>& ciz) {
        kare([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("sinama", nullptr, ImGuiWindowFlags_NoDecoration);
            ciz();
            ImGui::End();
        });
    }
    // A click at `m` over three frames (hover, press, release), each drawing `ciz`.
    void tikla(ImVec2 m, const std::function<void()>& ciz) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = m;
        ciz();
        io.MouseDown[0] = true;
        ciz();
        io.MouseDown[0] = false;
        ciz();
    }
    // A key down for one frame (Escape and Enter are let go after it).
    void tus(ImGuiKey k) { ImGui::GetIO().KeysDown[k] = true; }

    // One line of text as the last frame drew it: its top and its characters, a space wherever
    // the pen moved on without a glyph.
    struct Satir {
        float ust = 0;
        std::string metin;
    };
    // The text the last frame drew, read back from its glyph quads (each found by its place in the
    // font atlas), top to bottom; a glyph its clip rectangle hides entirely is not there.
    static std::vector<Satir> cizilen_satirlar() {
        std::map<std::array<float, 4>, const ImFontGlyph*> gliflar;
        for (ImFont* f : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& g : f->Glyphs) gliflar.emplace(std::array{g.U0, g.V0, g.U1, g.V1}, &g);
        struct Glif {
            float ust, kalem, ilerleme;
            unsigned kod;
        };
        std::vector<Glif> hepsi;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n) {
            const ImDrawList* l = dd->CmdLists[n];
            for (const ImDrawCmd& c : l->CmdBuffer) {
                // A glyph is one quad: indices i, i+1, i+2, i, i+2, i+3 over its corners.
                for (unsigned k = 0; k + 6 <= c.ElemCount;) {
                    const ImDrawIdx* ix = &l->IdxBuffer[int(c.IdxOffset + k)];
                    const bool dortgen = ix[1] == ix[0] + 1 && ix[2] == ix[0] + 2 && ix[3] == ix[0] && ix[4] == ix[0] + 2 &&
                                         ix[5] == ix[0] + 3;
                    if (!dortgen) {
                        k += 3;
                        continue;
                    }
                    k += 6;
                    const ImDrawVert& a = l->VtxBuffer[int(c.VtxOffset + ix[0])];
                    const ImDrawVert& b = l->VtxBuffer[int(c.VtxOffset + ix[2])];
                    const auto g = gliflar.find(std::array{a.uv.x, a.uv.y, b.uv.x, b.uv.y});
                    if (g == gliflar.end() || g->second->X1 <= g->second->X0) continue;
                    if (b.pos.x <= c.ClipRect.x || a.pos.x >= c.ClipRect.z || b.pos.y <= c.ClipRect.y || a.pos.y >= c.ClipRect.w)
                        continue;
                    const ImFontGlyph& f = *g->second;
                    const float olcek = (b.pos.x - a.pos.x) / (f.X1 - f.X0);
                    hepsi.push_back({a.pos.y - f.Y0 * olcek, a.pos.x - f.X0 * olcek, f.AdvanceX * olcek, f.Codepoint});
                }
            }
        }
        std::sort(hepsi.begin(), hepsi.end(), [](const Glif& x, const Glif& y) {
            return std::round(x.ust) != std::round(y.ust) ? x.ust < y.ust : x.kalem < y.kalem;
        });
        std::vector<Satir> r;
        float son_kalem = 0;
        for (const Glif& g : hepsi) {
            if (r.empty() || std::round(r.back().ust) != std::round(g.ust)) r.push_back({g.ust, {}});
            else if (g.kalem > son_kalem + 1) r.back().metin += ' ';
            son_kalem = g.kalem + g.ilerleme;
            char u[5] = {};
            ImTextCharToUtf8(u, g.kod);
            r.back().metin += u;
        }
        return r;
    }
};
