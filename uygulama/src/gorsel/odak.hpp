#pragma once

#include <imgui.h>

// Keyboard focus through a window's buttons and text fields in drawing order. ImGui 1.86 tabs only
// between text fields and shows nothing on a button, so the window takes Tab from it: Tab and
// Shift+Tab move the focus, a ring marks a focused button, Enter or Space presses it, a click lets
// it go. Kept for each thread, as its ImGui context is.
namespace uygulama::gorsel {

// Once a frame, after ImGui::NewFrame: `adim` is +1 for each Tab pressed since the last frame,
// -1 for each Shift+Tab.
void odak_karesi_baslat(int adim);
// The items drawn from here on stay out of the chain (a dialog covers them) until `odak_zincirini_ac`.
void odak_zincirini_kapat();
void odak_zincirini_ac();
// Right after a button: true when it holds the focus and the keyboard pressed it. Draws the ring.
bool odak_dugmesi(ImVec2 sol_ust, ImVec2 sag_alt, float yaricap);
// Right after a text field: it joins the chain, takes the keys when Tab reaches it.
void odak_alani();
// Whether a button holds the keyboard's focus (its Enter, not the page's).
bool dugmede_odak_var();

}  // namespace uygulama::gorsel
