// Repeat detection: changed rows of a new frame that the viewer's image already shows elsewhere
// in the same 64-column band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "goruntu/kaydirma.hpp"

namespace cekirdek {

// Whether the tiles under a rectangle (x, y, w, h) may not stand on the viewer as in the mirror.
using KirliAlan = std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>;

// Copies within the bands marked in `bant_degisti` that bring changed rows of the frame `yeni`
// from rows of the mirror `ayna` (row records of both: kayit[band * H + row]), neither source nor
// target under `kirli`: at most `yer` copies, of at most `alan_payi` pixels in all. Each copy is
// given to `uygula` as soon as it is found, to apply to the mirror's pixels and records, since
// later copies of its band are found in what it left. Neighbouring bands with the same list of
// copies come out as one list of wider copies.
std::vector<Kopya> tekrarlari_bul(const std::uint32_t* ayna, const SatirKaydi* ayna_satirlari,
                                  const std::uint32_t* yeni, const SatirKaydi* yeni_satirlari, std::uint32_t W,
                                  std::uint32_t H, const std::vector<std::uint8_t>& bant_degisti, std::size_t yer,
                                  std::uint64_t alan_payi, const KirliAlan& kirli,
                                  const std::function<void(const Kopya&)>& uygula);

}  // namespace cekirdek
