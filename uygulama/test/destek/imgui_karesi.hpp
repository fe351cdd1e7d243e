// An ImGui context without a window: the program's fonts and light style, a fixed display, and
// frames driven by a mouse and keys the test sets. Widgets are found by where they were drawn.
#pragma once

#include <imgui.h>

#include <functional>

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
};
