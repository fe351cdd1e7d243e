// The host's tile planner: which tiles to send within a byte budget, refinement of lossy tiles,
// scroll copies, and repair of lost updates.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "goruntu/karo.hpp"
#include "goruntu/kaydirma.hpp"
#include "goruntu/yakalama.hpp"

namespace cekirdek {

using Zaman = std::chrono::steady_clock::time_point;

inline constexpr std::size_t GONDERILEN_SINIRI = 512;

struct KaroDurumu {
    Zaman son_degisim{};
    std::optional<Zaman> kirli_beri;  // first found needing a send; empty when not waiting
    std::uint64_t ozet = 0;
    std::uint64_t gonderilen_ozet = 0;  // 0 = unknown
    bool kirli = false;
    std::uint8_t kalite = 0;  // what the viewer has: 0 exact, 1 JPEG 70, 2 JPEG 90
    // The size of its last quality-70 JPEG while its content has gone as JPEG, else 0.
    std::uint32_t jpeg_boyutu = 0;
    // When update `dokunan` changed this tile on the viewer (its tile or a copy over it), while
    // the viewer has not acknowledged that update: if no receipt comes within
    // TAZELEME_BEKLEMESI the tile is sent once more from the frame, whatever the mirror says, for
    // a change the viewer may have missed (a unit late or lost without a report yet). A receipt
    // clears it; a loss report sends the tile again anyway.
    std::optional<Zaman> dokunma;
    std::uint32_t dokunan = 0;
};

inline constexpr auto TAZELEME_BEKLEMESI = std::chrono::seconds(1);

struct GonderilenGuncelleme {
    std::uint32_t numara = 0;
    std::vector<std::uint32_t> karolar;
    std::vector<Kopya> kopyalar;
    bool onaylandi = false;
};

struct KaroPlanlayici {
    std::vector<std::uint32_t> kare;  // last loaded frame, 0x00RRGGBB
    Tuval ayna;                       // what the viewer is believed to show
    std::vector<KaroDurumu> durumlar;
    std::vector<Kopya> bekleyen_kopyalar;
    std::deque<GonderilenGuncelleme> gonderilenler;
    std::vector<std::uint32_t> tampon;
    std::size_t islemci = 0;  // worker threads come from this count; 0 = this machine's
    // Row records per 64-column band (band * height + row) of the frame, from its load, and of
    // the mirror, kept up to date with every change made to it: they give the tile digests and
    // scroll detection without hashing either image again.
    std::vector<SatirKaydi> kare_satirlari;
    std::vector<SatirKaydi> ayna_satirlari;
    // Per tile, 1 once the frame's tile was found equal to the mirror's and until either changes.
    std::vector<std::uint8_t> aynada_ayni;
    std::uint64_t son_gorunum = 0;  // the view loaded last (KareGorunumu::kimlik), 0 for none
    // The vertical shift of the last scroll found (old row = new row + son_kayma), 0 for none.
    std::int64_t son_kayma = 0;
};

void karo_plani_kare_yukle(KaroPlanlayici& p, const Kare& kare, Zaman simdi);
// The same from a frame seen in its source's memory (read once, not kept).
void karo_plani_kare_yukle(KaroPlanlayici& p, const KareGorunumu& kare, Zaman simdi);
// The next update within `butce` bytes (always at least one tile), or nothing to send.
std::optional<KaroGuncellemesi> karo_plani_yap(KaroPlanlayici& p, std::uint32_t numara, std::uint64_t butce,
                                               Zaman simdi);
// After a plan that found nothing to send, when the next one may find something without a new
// frame or receipt: the first quality-70 tile's refinement or a tile's re-send after `simdi`, or
// nothing.
std::optional<Zaman> karo_plani_sonraki_is(const KaroPlanlayici& p, Zaman simdi);
// The viewer applied update `numara`.
void karo_alindi_isle(KaroPlanlayici& p, std::uint32_t numara);
// The viewer lost update `numara`: its tiles, and everything copied over them since, are sent again.
void karo_onayi_isle(KaroPlanlayici& p, std::uint32_t numara, Zaman simdi);

// Indexes of the tiles a rectangle touches.
std::vector<std::uint32_t> karo_araligi(std::uint32_t genislik, std::size_t karo_sayisi, std::uint32_t x,
                                        std::uint32_t y, std::uint32_t w, std::uint32_t h);
std::uint64_t piksel_ozeti(const std::uint32_t* pikseller, std::size_t n);
// piksel_ozeti of four runs of n pixels at once (the digest is one long dependency chain; four
// chains side by side keep the multiplier busy).
void dort_ozet(const std::uint32_t* const satirlar[4], std::size_t n, std::uint64_t cikti[4]);
// The digest of one tile: the piksel_ozeti of each of its rows, top to bottom, folded in by the
// same multiply and rotate that mixes the pixels of a row.
std::uint64_t karo_ozetleri(const std::uint32_t* pikseller, std::uint32_t W, std::uint32_t H, std::uint32_t sutun,
                            std::uint32_t satir);

}  // namespace cekirdek
