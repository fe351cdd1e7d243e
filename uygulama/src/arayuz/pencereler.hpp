// The main window's dialogs beside the password prompt, and the two parts of the approval window
// that the tray process draws with its own state.
#pragma once

#include <optional>

#include "arayuz/tema.hpp"

namespace uygulama::arayuz {

// The approval window's title column: "Bağlantı isteği" and the program line under it.
void onay_basligi(Rgba baslik, Rgba alt);
// "İzin ver" and "Reddet" in a row. The answer pressed in this frame (true: allow), none without
// a press; the caller clears its pending request and sends the answer.
std::optional<bool> onay_dugmeleri(const Palet& pal);

}  // namespace uygulama::arayuz
