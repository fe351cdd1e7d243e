#include "gorsel/odak.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <imgui_internal.h>

namespace uygulama::gorsel {
namespace {

struct Oge {
    ImGuiID id = 0;
    bool alan = false;
    ImVec2 orta;
};

struct Zincir {
    bool acik = true;
    ImGuiID secili = 0;
    bool secili_alan = false;
    bool alani_etkinlestir = false;  // Tab reached a field: it takes the keys when drawn
    bool bas = false;                // Enter or Space on the focused button this frame
    std::vector<Oge> onceki, simdiki;
};

Zincir& zincir() {
    thread_local Zincir z;  // each window's thread has its own ImGui context
    return z;
}

bool bas_tusu() {
    for (ImGuiKey k : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter, ImGuiKey_Space})
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false)) return true;
    return false;
}

}  // namespace

void odak_karesi_baslat(int adim) {
    Zincir& z = zincir();
    z.onceki = std::move(z.simdiki);
    z.simdiki.clear();
    // In reading order, rows of 12 points: buttons laid out from the right are drawn right first.
    std::stable_sort(z.onceki.begin(), z.onceki.end(), [](const Oge& a, const Oge& b) {
        const int sa = int(std::lround(a.orta.y / 12)), sb = int(std::lround(b.orta.y / 12));
        return sa != sb ? sa < sb : a.orta.x < b.orta.x;
    });
    z.acik = true;
    z.bas = false;
    z.alani_etkinlestir = false;
    const auto yer = std::find_if(z.onceki.begin(), z.onceki.end(), [&](const Oge& o) { return o.id == z.secili; });
    // Gone from the window (another page, a closed dialog), or a click put the pointer in charge.
    if (yer == z.onceki.end() || ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1)) z.secili = 0;
    // A field the pointer or the page activated holds the focus as long as it takes the keys.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && ImGui::GetIO().WantTextInput) {
        const auto a = std::find_if(z.onceki.begin(), z.onceki.end(), [&](const Oge& o) { return o.id == g.ActiveId; });
        if (a != z.onceki.end()) z.secili = a->id;
    }
    if (adim != 0 && !z.onceki.empty()) {
        const int n = int(z.onceki.size());
        const auto s = std::find_if(z.onceki.begin(), z.onceki.end(), [&](const Oge& o) { return o.id == z.secili; });
        int i = s == z.onceki.end() ? (adim > 0 ? -1 : 0) : int(s - z.onceki.begin());
        i = ((i + adim) % n + n) % n;
        if (z.secili != 0 && g.ActiveId == z.secili) ImGui::ClearActiveID();
        z.secili = z.onceki[std::size_t(i)].id;
        z.alani_etkinlestir = z.onceki[std::size_t(i)].alan;
    }
    const auto s = std::find_if(z.onceki.begin(), z.onceki.end(), [&](const Oge& o) { return o.id == z.secili; });
    z.secili_alan = s != z.onceki.end() && s->alan;
    z.bas = z.secili != 0 && !z.secili_alan && bas_tusu();
}

void odak_zincirini_kapat() { zincir().acik = false; }
void odak_zincirini_ac() { zincir().acik = true; }

bool odak_dugmesi(ImVec2 a, ImVec2 b, float yaricap) {
    Zincir& z = zincir();
    if (!z.acik) return false;
    const ImGuiID id = ImGui::GetItemID();
    z.simdiki.push_back({id, false, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2)});
    if (id != z.secili) return false;
    const ImU32 renk = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    // Outside the button, so past a column's clipping edge as well.
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->PushClipRectFullScreen();
    c->AddRect(ImVec2(a.x - 3, a.y - 3), ImVec2(b.x + 3, b.y + 3), renk, yaricap + 3, 0, 2);
    c->PopClipRect();
    return z.bas;
}

void odak_alani() {
    Zincir& z = zincir();
    if (!z.acik) return;
    const ImGuiID id = ImGui::GetItemID();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    z.simdiki.push_back({id, true, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2)});
    if (id == z.secili && z.alani_etkinlestir && !ImGui::IsItemActive()) ImGui::SetKeyboardFocusHere(-1);
}

bool dugmede_odak_var() {
    const Zincir& z = zincir();
    return z.secili != 0 && !z.secili_alan;
}

}  // namespace uygulama::gorsel
