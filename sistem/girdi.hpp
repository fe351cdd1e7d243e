// The input-injection stand-in: executes input records with XTest on the X display.
#pragma once

#include <cstdint>
#include <memory>

#include "masaustu.hpp"

namespace cekirdek {

// An executor over the display named by DISPLAY; nullptr when none can be opened.
std::unique_ptr<GirdiYurutucu> xtest_yurutucu_ac();

// The X key code of a PC scan code (set 1; `genis` for the E0 prefix); 0 for an unknown code.
std::uint8_t x_tus_kodu(std::uint16_t tarama, bool genis);

}  // namespace cekirdek
