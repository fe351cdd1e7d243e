// Text of the viewer window's chrome: one TrueType font read through FreeType as a file parser only
// (glyph ids, metrics, kerning, outlines in font units); measuring, rasterising and blending are ours.
// Also the short size texts ("12,5 MB").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arac_cubugu/tuval.hpp"

namespace uygulama {

// A point of an outline in font units, y up.
struct YaziNoktasi {
    double x = 0;
    double y = 0;
};

// One outline segment: a line (start, end), a quadratic curve (start, control, end) or a cubic curve
// (start, two controls, end); unused points are zero.
struct SekilParcasi {
    enum class Tur : std::uint8_t { Dogru, Ikinci, Ucuncu };
    Tur tur = Tur::Dogru;
    std::array<YaziNoktasi, 4> p{};
};

// A glyph's closed outline with its bounding box, in font units.
struct SekilCizgisi {
    std::vector<SekilParcasi> parcalar;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// A parsed font, read-only after parsing; safe to use from several threads.
class YaziTipi {
public:
    ~YaziTipi();
    YaziTipi(const YaziTipi&) = delete;
    YaziTipi& operator=(const YaziTipi&) = delete;

    // Face 0 of the bytes; nullptr when they are not a font. The bytes must outlive the font.
    static std::shared_ptr<const YaziTipi> coz(std::span<const std::uint8_t> bayt);
    // The same over bytes the font keeps.
    static std::shared_ptr<const YaziTipi> coz(std::vector<std::uint8_t> bayt);

    // Ascent and descent (negative) in font units.
    int yukselis() const;
    int inis() const;
    // The glyph id of a character (0 for a character the font lacks).
    std::uint32_t sekil_kimligi(char32_t c) const;
    // Horizontal advance in font units.
    int ilerleme(std::uint32_t sekil) const;
    // Kerning between two glyphs in font units (0 when the font has none for the pair).
    int aralik(std::uint32_t sol, std::uint32_t sag) const;
    // The outline; no segments for a glyph without one (a space).
    SekilCizgisi cizgi(std::uint32_t sekil) const;
    // A box around every glyph of the font, relative to its pen position on the baseline, in font
    // units (y up).
    struct Kutu {
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    };
    Kutu kutu() const;

private:
    struct Ic;
    explicit YaziTipi(std::unique_ptr<Ic> ic);
    static std::shared_ptr<const YaziTipi> ac(std::unique_ptr<Ic> ic, std::span<const std::uint8_t> bayt);
    std::unique_ptr<Ic> ic_;
};

// The chrome shows at most this many characters of a text (the first ones, or the last ones where
// the end matters): a longer line cannot fit the window, and a peer's huge text must not stall it.
inline constexpr std::size_t GOSTERIM_SINIRI = 1024;

// A shared, reference-counted font; may be dropped on any thread.
using YaziTipiTutamagi = std::shared_ptr<const YaziTipi>;

// The built-in font from bytes that must parse; a print of "gömülü yazı" and an abort otherwise.
YaziTipiTutamagi gomulu_yazi_tipi(std::span<const std::uint8_t> bayt);
// The chrome's font: the built-in one (this system has no system UI font file to prefer). A new
// parse on every call.
YaziTipiTutamagi arac_yazi_tipi_yukle();
// The process-wide font, parsed on the first call (safe against concurrent first calls), shared after.
YaziTipiTutamagi yazi_tipi_al();

// Text sizes are the distance from the ascent line to the descent line in physical pixels; this is
// the factor from font units to pixels.
double yazi_olcegi(const YaziTipi& f, float boyut);
// The width of a UTF-8 line in pixels; 0 for an empty text. Touches metrics only.
double yazi_genisligi(const YaziTipi& f, float boyut, std::string_view metin);
double yazi_genisligi(const YaziTipi& f, float boyut, std::u32string_view metin);
// Draws a line with its left edge at x and the middle of its ascent-descent band on y, blending
// each pixel's coverage into the canvas; returns the width yazi_genisligi gives.
double yazi_ciz(TuvalGorunumu t, const YaziTipi& f, float boyut, double x, double y, std::string_view metin,
                std::uint32_t renk);

// A glyph placed on the canvas: its outline, the scale, its pixel box and its pen position.
struct KonumluSekil {
    const SekilCizgisi& cizgi;
    double k = 1;
    int sol = 0;
    int ust = 0;
    int genislik = 0;
    int yukseklik = 0;
    double kalem_x = 0;
    double taban = 0;
};
// Rasterises one glyph into a fresh coverage buffer of its box and blends it into the canvas;
// pixels outside the canvas are skipped.
void sekil_tara(const KonumluSekil& s, TuvalGorunumu t, std::uint32_t renk);

// A text's glyphs with their scaled advances and the scaled kerning before each, so that parts of
// it can be measured many times without the font; a part measures exactly what yazi_genisligi gives.
class MetinOlcusu {
public:
    MetinOlcusu(const YaziTipi& f, float boyut, std::u32string_view metin);
    std::size_t uzunluk() const { return ilerleme_.size(); }
    // The width of characters [bas, son) as a line of their own.
    double genislik(std::size_t bas, std::size_t son) const;
    // The width of a line made of a prefix of width `onek` followed by characters [bas, son), where
    // `aralik` is the scaled kerning between the prefix and character `bas`.
    double onekli_genislik(double onek, double aralik, std::size_t bas, std::size_t son) const;
    std::uint32_t sekil(std::size_t i) const { return sekiller_[i]; }

    // Drops characters from the end while the rest is wider than `sinir` and more than `en_az`
    // remain; returns how many remain. Linear in the length.
    std::size_t sigan_bas(double sinir, std::size_t en_az) const;
    // Drops characters from the start the same way; returns the index of the first one kept. With
    // `onek` the rest is measured behind a prefix of that width, `onek_araligi(i)` giving the scaled
    // kerning between the prefix and character i.
    std::size_t sigan_son(double sinir, std::size_t en_az, double onek = 0,
                          const std::function<double(std::size_t)>& onek_araligi = {}) const;

private:
    std::vector<std::uint32_t> sekiller_;
    std::vector<double> ilerleme_;
    std::vector<double> aralik_;
};

// "0,5 KB", "12,5 MB", "150 MB": KB below 2^20 bytes, MB below 2^30, else GB; one decimal below 100.
std::string boyut_metni(std::uint64_t bayt);

}  // namespace uygulama
