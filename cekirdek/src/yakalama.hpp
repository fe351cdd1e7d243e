// Captured frames and the screen sources the host captures from.
#pragma once

#include <cstdint>
#include <vector>

namespace cekirdek {

// One captured frame: B, G, R, A bytes, rows top to bottom, no padding (size = genislik * yukseklik * 4).
struct Kare {
    std::vector<std::uint8_t> baytlar;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

}  // namespace cekirdek
