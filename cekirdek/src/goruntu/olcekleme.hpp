// Separable resampling of 32-bit pixels: bilinear when enlarging, area box when reducing, 14-bit weights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "goruntu/yakalama.hpp"

namespace cekirdek {

// One destination column (or row): taps start at `ilk`; the weights add up to 16384 when there are any.
struct Agirlik {
    std::size_t ilk = 0;
    std::vector<std::uint32_t> agirliklar;
};

std::vector<Agirlik> agirliklari_hesapla(std::size_t kaynak, std::size_t hedef);

// Rows per worker of a pass of `satir` rows with `islemci` processors (0 = this machine's count).
std::size_t parca_satiri(std::size_t satir, std::size_t islemci);

// Resamples channels 0-23 of every pixel; the top byte of the output is 0. A zero size or a short
// source gives an all-zero destination. `islemci` 0 = this machine's count; results never depend on it.
std::vector<std::uint32_t> yeniden_boyutla(std::span<const std::uint32_t> kaynak, std::size_t kg, std::size_t ky,
                                           std::size_t hg, std::size_t hy, std::size_t islemci = 0);

// Scales a BGRA frame by `f` to an even size of at least 16 x 16; alpha becomes 255 when the size changes.
Kare kare_olcekle(const Kare& k, float f, std::size_t islemci = 0);

}  // namespace cekirdek
