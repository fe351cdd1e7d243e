// The display stand-ins over X11: the primary display's modes through XRandR. The capture
// source itself is `x11_kaynagi_yeni` (yakalama.hpp), implemented beside this header.
#pragma once

#include <optional>
#include <vector>

#include "goruntu/masaustu.hpp"

namespace cekirdek {

// The mode in force on the primary output; nothing without a display.
std::optional<EkranModu> gecerli_ekran_modu();
// Every mode the primary output offers, in the server's order (duplicates stay).
std::vector<EkranModu> ekran_modlari();
// Switches the primary output to a mode of that size; false when the server refused it.
bool ekran_modunu_degistir(const EkranModu& mod);

}  // namespace cekirdek
