// The main window's look: the stored theme choice, the three embedded faces baked at every size
// the pages use, the light and dark visuals, and the per-frame palette.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "gorsel/konak.hpp"
#include "kayit/defter_kayit.hpp"

namespace uygulama::gorsel {

using TemaSecimi = TemaTercihi;

// One colour, 8 bits a channel, alpha premultiplied.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    // As ImGui blends it (straight alpha).
    std::uint32_t im() const { return duz_renk(r, g, b, a); }
    // Every channel times f (the "colour at strength f").
    Rgba guclu(float f) const;
    bool operator==(const Rgba&) const = default;
};

struct Palet {
    Rgba zemin, yuzey, yuzey_uzeri, yuzey_ikincil, kenar, ayrac, yazi, yazi_ikincil, yazi_soluk, vurgu, vurgu_zemin,
        basari, pasif, hata, uyari, girdi_zemin, uyari_zemin, yan_panel, vurgu_yazi, lacivert, lacivert_kenar,
        lacivert_soluk, basari_yazi;
    bool koyu = false;
};

Palet palet(bool koyu);

// The contrast ratio of two opaque colours (relative luminance, 1 … 21).
double kontrast(Rgba a, Rgba b);
// The text colour for a filled colour (a primary button, a strip's button, the session bar):
// white where it reads at 4.5:1, else the dark navy of the dark page.
Rgba okunur_yazi(Rgba dolgu);

// "tema.txt" in the data folder: "acik", "koyu", anything else (or nothing) Sistem.
TemaSecimi tema_oku();
// Writes the word (a failure is ignored) and applies the choice at once.
void tema_kaydet(Baglam& b, TemaSecimi t);
// The word of a choice: "koyu", "acik", "sistem".
std::string_view tema_sozcugu(TemaSecimi t);

// Font families: proportional ("geist"), monospace ("geist-mono") and the named family "kalin".
enum class Aile : std::uint8_t { Orantili, Esaralikli, Kalin };

// Registers the faces at every baked size on the current ImGui context, rasterised at `olcek`
// pixels a point (sizes stay in points); body text (13.5 px) is the default font. Aborts when a
// built-in face does not parse.
void yazi_tiplerini_kur(float olcek = 1);
// Bakes the faces again at another scale, when they were set up on this context (false: nothing
// to do). The caller uploads the atlas anew.
bool yazi_tiplerini_yeniden_kur(float olcek);
// The baked font nearest to `px` of the family (the current ImGui context's).
ImFont* yazi(Aile a, float px);
inline ImFont* kalin_yazi(float px) { return yazi(Aile::Kalin, px); }
// Both styles: the library's light and dark visuals with the program's colours, spacing and radii.
void gorunumleri_kur(Baglam& b);
void stil_ayarla(ImGuiStyle& s);

// Text in a family and size, measured without wrapping.
ImVec2 metin_boyutu(Aile a, float px, std::string_view metin);
// The text as it fits `genislik`: whole, or its longest start that fits with "…" after it
// (never cut inside a character).
std::string sigdir(Aile a, float px, std::string_view metin, float genislik);
// Draws text at its top-left corner.
void metin_ciz(ImDrawList* c, Aile a, float px, ImVec2 konum, Rgba renk, std::string_view metin);

// One tag chip whose left edge is at x and vertical centre at y; its width.
float etiket_cipi(ImDrawList* c, const Palet& p, ImVec2 konum, std::string_view metin, Renk renk);
// (chip colour, chip background) of a tag colour in a theme.
std::pair<Rgba, Rgba> etiket_renkleri(Renk renk, bool koyu);

}  // namespace uygulama::gorsel
