// 64 x 64 tile updates: the viewer's canvas, the per-tile encoder, the update encoder and the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "temel/ikili.hpp"
#include "mesaj/turler.hpp"

namespace cekirdek {

inline constexpr std::uint32_t KARO = 64;
inline constexpr std::size_t SERIT_HUCRESI = 256;  // most cells in one JPEG strip
// Lossless bytes taken into an update's batch between two flushes of its stream.
inline constexpr std::size_t TOPLU_BOSALTMA = 4096;

// Pixels 0x00RRGGBB, row-major, no padding.
struct Tuval {
    std::vector<std::uint32_t> pikseller;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// A black canvas.
Tuval tuval_yeni(std::uint32_t genislik, std::uint32_t yukseklik);
// Nearest-neighbour resize (rounding down); black when either size is 0. No change for the same size.
void tuval_boyutla(Tuval& t, std::uint32_t genislik, std::uint32_t yukseklik);
// Moves a rectangle within the canvas, overlap-safe. Throws "kopya ekran dışında".
void kopya_uygula(Tuval& t, const Kopya& k);
// The viewer's entry: checks the size and the bounds of copies and strips, resizes, applies the
// copies, then the tiles. Throws Hata; the canvas keeps whatever was applied before the failure.
void guncelleme_uygula(Tuval& t, const KaroGuncellemesi& g);
// Applies the tiles of an update of the canvas's own size. Throws Hata.
void karolari_coz(Tuval& t, const KaroGuncellemesi& g);

struct Dikdortgen {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// Where a picture differs from the one before it: all of it, or within these rectangles.
struct Degisim {
    bool hepsi = true;
    std::vector<Dikdortgen> alanlar;

    // Adds a rectangle, joined to the last one when it continues that one's row; a long list
    // becomes its bounding box (still covering every change).
    void ekle(const Dikdortgen& d);
    void birlestir(const Degisim& o);
    void hepsini_kapla() { hepsi = true, alanlar.clear(); }
};
// A picture with nothing changed yet.
inline Degisim degisim_yok() { return Degisim{false, {}}; }
// What applying `g` to `t` changes: the copies' destinations and the tiles; all of it for a new size.
Degisim guncelleme_degisimi(const Tuval& t, const KaroGuncellemesi& g);

// Tile (column, row) of a W x H screen, clipped at the right and bottom edges.
Dikdortgen karo_dikdortgeni(std::uint32_t W, std::uint32_t H, std::uint32_t sutun, std::uint32_t satir);
inline std::uint32_t karo_sutunlari(std::uint32_t W) { return (W + KARO - 1) / KARO; }
inline std::uint32_t karo_satirlari(std::uint32_t H) { return (H + KARO - 1) / KARO; }

// JPEG of w x h pixels: 4:2:0 below quality 90, 4:4:4 from 90. An encoder failure gives whatever it produced.
Baytlar jpeg_kodla(const std::uint32_t* pikseller, std::size_t sayi, std::uint32_t genislik,
                   std::uint32_t yukseklik, std::uint8_t kalite);

struct JpegSeridi {
    std::uint16_t genislik = 0;
    std::uint16_t yukseklik = 0;
    std::vector<std::uint32_t> pikseller;
};
// Decodes one strip (at most 16384 x 64). Throws the decoder's message, "JPEG başlığı yok" or
// "JPEG boyutu tutmuyor".
JpegSeridi jpeg_karo_coz(std::span<const std::uint8_t> baytlar);

// Result of encoding one tile.
struct KoduDuz {
    std::uint32_t renk = 0;
};
struct KoduPalet {
    Baytlar baytlar;  // palette then packed indices
    std::uint8_t bit = 0;
    std::uint16_t renk_sayisi = 0;
};
struct KoduHam {
    Baytlar baytlar;  // three predicted planes, uncompressed
};
struct KoduJpeg {
    std::uint64_t tahmin = 0;  // size of the tile as a quality-70 JPEG
};
using KaroKodu = std::variant<KoduDuz, KoduPalet, KoduHam, KoduJpeg>;

// Chooses solid, palette, raw or JPEG for one tile of w x h pixels. `onceki_jpeg`: the size the
// tile had as a quality-70 JPEG when it went so last time, 0 when it did not. Such a tile is
// measured by the byte statistics of its predicted planes (first from half its rows, before any
// plane is built) instead of a trial compression; while it still looks like a photograph and
// that size stays well below them, it goes as JPEG again with that size as its estimate,
// without a trial encode.
KaroKodu karo_kodla(const std::uint32_t* pikseller, std::size_t sayi, std::uint32_t genislik,
                    std::uint32_t yukseklik, std::size_t onceki_jpeg = 0);

// Bytes the batch holds for one tile.
std::size_t palet_boyutu(std::size_t piksel, std::size_t renk, std::size_t bit);

// Encoder of one update; the planner drives it tile by tile and reads the sizes so far for its budget.
class KaroKodlayici {
public:
    KaroKodlayici(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar);
    ~KaroKodlayici();
    KaroKodlayici(const KaroKodlayici&) = delete;
    KaroKodlayici& operator=(const KaroKodlayici&) = delete;

    void duz_karo_ekle(std::uint16_t x, std::uint16_t y, std::uint32_t renk);
    // `tur` is Palet or Ham; the bytes go into the batch, which is flushed so its size is exact.
    void kayipsiz_karo_ekle(std::uint16_t x, std::uint16_t y, KaroTuru tur, std::span<const std::uint8_t> baytlar);
    // Queues the tile, padded to a 64 x 64 cell, for a strip of its quality class (70 or 90).
    void jpeg_hucresi_ekle(std::uint16_t x, std::uint16_t y, const std::uint32_t* pikseller,
                           std::uint32_t genislik, std::uint32_t yukseklik, std::uint8_t kalite_sinifi,
                           std::uint64_t tahmin);
    // Finishes the batch, encodes the strips and fills in every JPEG entry's strip and cell.
    KaroGuncellemesi jpeg_seritleri_kodla();

    std::size_t karo_sayisi() const { return karolar_.size(); }
    std::size_t kopya_sayisi() const { return kopyalar_.size(); }
    // The batch's compressed bytes so far, and those taken in since its last flush as they came.
    std::size_t toplu_boyutu() const { return toplu_.size() + bekleyen_; }
    std::uint64_t jpeg_tahmini() const { return jpeg_toplami_; }

private:
    struct Hucre {
        std::vector<std::uint32_t> pikseller;  // 64 x 64
        std::size_t girdi;                     // position in the tile list
    };
    void seritle(std::vector<Hucre>& hucreler, std::uint8_t kalite, std::vector<Baytlar>& seritler);

    std::uint32_t genislik_;
    std::uint32_t yukseklik_;
    std::vector<Kopya> kopyalar_;
    void* akis_;  // ZSTD_CStream
    Baytlar toplu_;
    std::size_t bekleyen_ = 0;  // bytes into the batch since its last flush
    bool kayipsiz_var_ = false;
    std::vector<KaroGirdisi> karolar_;
    std::vector<Hucre> hucre70_;
    std::vector<Hucre> hucre90_;
    std::uint64_t jpeg_toplami_ = 0;
};

// A new update encoder; a zstd stream that cannot be set up is fatal ("zstd kurulamadı").
KaroKodlayici karo_kodlayici_yeni(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar);

}  // namespace cekirdek
