// The widgets every page, dialog and bar shares: buttons described by a builder and drawn by one
// `ekle`, chips, small vector icons, status dots, and two text blocks. Colours come from the
// frame's palette or the caller.
#pragma once

#include <cfloat>
#include <optional>
#include <string>
#include <string_view>

#include "gorsel/tema.hpp"

namespace uygulama::gorsel {

// A button, not yet drawn.
struct Dugme {
    std::string metin;
    Aile aile = Aile::Orantili;
    float px = 13;
    Rgba yazi_rengi;
    std::optional<Rgba> dolgu;  // none: no frame at all
    std::optional<Rgba> kenar;  // 1 px
    float yaricap = 0;
    ImVec2 en_az{0, 0};
};

Dugme kucuk_dugme(const Palet& p, std::string metin);
Dugme buyuk_dugme(const Palet& p, std::string metin);
Dugme ana_dugme(Rgba dolgu, std::string metin);
Dugme serit_dugmesi(Rgba dolgu, std::string metin);
Dugme yazi_dugmesi(Rgba yazi_rengi, std::string metin);

// The size `ekle` gives it: the text plus the style's button padding (none without a frame), at
// least the minimum.
ImVec2 dugme_boyutu(const Dugme& d);

struct Yanit {
    bool tiklandi = false;
    bool uzerinde = false;
};
// Draws the button at the cursor (its id is its text, unique within the current id scope).
Yanit ekle(const Dugme& d, bool etkin = true);

// A selection chip; 26 px high, text + 22 px wide (+ 13 with a dot).
Yanit secim_cipi(const Palet& p, std::string_view metin, bool secili, std::optional<Rgba> nokta = std::nullopt);
// The chip's width.
float secim_cipi_genisligi(std::string_view metin, bool noktali);

enum class Simge : std::uint8_t { DoluYildiz = 0, BosYildiz = 1, Saat = 2, Buyutec = 3 };
// Paints an icon of nominal size `boy` around its centre.
void simge_ciz(ImDrawList* c, ImVec2 merkez, Simge tur, Rgba renk, float boy);
// The line width of the line icons at that size.
float simge_cizgi_kalinligi(float boy);

enum class CevrimiciDurum : std::uint8_t { Cevrimici, Kapali, Bilinmiyor };
void durum_noktasi(ImDrawList* c, const Palet& p, ImVec2 merkez, CevrimiciDurum d, float yaricap);

// "ID: {}" or "ID: {}\nŞifre: {}" (the line is there for an empty password too).
std::string kopyalama_metni(std::string_view numara, const std::optional<std::string>& sifre);
// The first character of each of the first two words, in general Unicode capitals.
std::string bas_harfler(std::string_view ad);

// The left part of an update or install strip: the tile, the title and the detail, each cut with
// "…" to the strip's `genislik` (from the tile's left edge).
void serit_icerigi(Rgba karo, std::string_view baslik, const Palet& p, std::string_view ayrinti,
                   float genislik = FLT_MAX);
// The text block at the left of a settings row.
void ayar_satiri_metni(std::string_view baslik, const Palet& p, std::string_view yardim);

// Peer text made safe to draw: control characters and broken UTF-8 as U+FFFD, at most 1,024
// characters. Drawn as text, never as a format.
std::string gosterilecek_metin(std::string_view s);
inline constexpr std::size_t ARAYAN_ADI_SINIRI = 60;
// A caller's name, the same wherever it is drawn: what the peer says, not what is proven. One
// line, control characters and broken UTF-8 as U+FFFD, at most 60 characters: a longer name keeps
// its first 59 and "…", never cut inside a character.
std::string arayan_adi(std::string_view ad);
// A menu of the program's own look (inner margin, even spacing, at least `en_az_genislik` wide)
// drawn where the library places the popup `id`. When it returns true, draw the items and call
// `menu_bitir`.
bool menu_ac(const char* id, float en_az_genislik);
void menu_bitir();

// A label in a family, size and colour at the cursor.
void etiket(std::string_view metin, Aile a, float px, Rgba renk);

}  // namespace uygulama::gorsel
