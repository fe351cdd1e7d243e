// Worker threads for the image passes. The workers persist across calls (starting threads costs
// more than a pass); every part writes its own disjoint output, so results never depend on which
// thread ran it or how many there are.
#pragma once

#include <cstddef>
#include <functional>

namespace cekirdek {

// The number of processors of this machine, at least 1.
std::size_t islemci_sayisi();

// `istenen` when non-zero (tests inject it), else this machine's processor count.
inline std::size_t islemci_ya_da(std::size_t istenen) { return istenen != 0 ? istenen : islemci_sayisi(); }

// The parts of a pass over `piksel` pixels, at most `azami`: `istenen` when non-zero (tests
// inject it), else one per PARCA_PIKSELI pixels within this machine's processors. Waking a worker
// and waiting for it costs more CPU than the rows of a 1080p screen take to hash, so passes below
// twice PARCA_PIKSELI (1080p included) stay on the calling thread; larger screens are split to
// keep their latency.
inline constexpr std::size_t PARCA_PIKSELI = 1'500'000;
std::size_t parca_sayisi(std::size_t istenen, std::size_t piksel, std::size_t azami);

// Runs is(0) .. is(parca - 1) in parallel and returns when all are done; the caller runs parts too.
// A part that throws is a fatal error: the passes cannot be left half done.
void paralel_calistir(std::size_t parca, const std::function<void(std::size_t)>& is);

}  // namespace cekirdek
