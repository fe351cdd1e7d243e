// Scroll detection: which blocks of rows of the viewer's image reappear shifted in a new frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "mesaj/turler.hpp"

namespace cekirdek {

// One row of one band.
struct SatirKaydi {
    std::uint64_t ozet = 0;
    bool tekduze = false;  // every pixel equals the first
};

// New rows ilk .. son - 1 equal old rows ilk + kayma .. son - 1 + kayma.
struct BantSonucu {
    std::int64_t kayma = 0;
    std::uint32_t ilk = 0;
    std::uint32_t son = 0;
    bool operator==(const BantSonucu&) const = default;
};

struct Oy {
    std::int64_t kayma = 0;
    std::uint32_t sayi = 0;
};

// Copies that turn `eski` into most of `yeni`, one per run of 64-pixel bands with the same shift.
// `islemci` 0 = this machine's count; the result never depends on it.
std::vector<Kopya> kaydirma_tara(const std::uint32_t* eski, const std::uint32_t* yeni, std::uint32_t W,
                                 std::uint32_t H, std::size_t islemci = 0);

// kaydirma_tara from the row records of both images (satir_kayitlari_hesapla), so that a caller
// that keeps them up to date need not hash either image again. The result is the same, except
// that a band whose rows bear out the shift `ipucu` (old row = new row + ipucu; 0 for none) takes
// it without a vote: the shift the caller saw in the pixels, which a steady scroll repeats.
std::vector<Kopya> kaydirma_tara_kayitlarla(const SatirKaydi* eski, const SatirKaydi* yeni, std::uint32_t W,
                                            std::uint32_t H, std::size_t islemci = 0, std::int64_t ipucu = 0);

// The row record of every row of every 64-column band: kayit[band * H + row], ⌈W / 64⌉ bands.
void satir_kayitlari_hesapla(const std::uint32_t* pikseller, std::uint32_t W, std::uint32_t H,
                             std::vector<SatirKaydi>& kayit, std::size_t islemci = 0);
// The same for rows bas .. son - 1 only, into a table of that layout.
void satir_kayitlari(const std::uint32_t* pikseller, std::uint32_t W, std::uint32_t H, std::uint32_t bas,
                     std::uint32_t son, SatirKaydi* kayit);

// The shift of one band (columns x0 .. x1 - 1), if any.
std::optional<BantSonucu> kaydirma_bul(const std::uint32_t* eski, const std::uint32_t* yeni, std::uint32_t W,
                                       std::uint32_t H, std::uint32_t x0, std::uint32_t x1);

SatirKaydi satir_ozeti(const std::uint32_t* pikseller, std::uint32_t W, std::uint32_t satir, std::uint32_t x0,
                       std::uint32_t x1);

// A row that changed and is not uniform in the new image.
bool aday_satir_mi(const SatirKaydi& eski, const SatirKaydi& yeni);

// The non-zero offset with most votes; on equal votes the larger magnitude, and on equal magnitude
// the positive one (the choice is ours; fixing it keeps results independent of table order).
std::optional<Oy> en_cok_oy(const std::unordered_map<std::int64_t, std::uint32_t>& oylar);

}  // namespace cekirdek
