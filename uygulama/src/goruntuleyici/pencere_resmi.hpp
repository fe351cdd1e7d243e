// One picture of the viewer window: the newest remote frame fitted (letterboxed) into the area
// under the toolbar from a cached resample, then the file panel, the toolbar and the cards; and the
// one-time PPM dump of the composed picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arac_cubugu/arac_cubugu.hpp"
#include "arac_cubugu/tuval.hpp"
#include "dosya_paneli/dosya_paneli.hpp"
#include "goruntu/karo.hpp"

namespace uygulama {

inline constexpr std::uint32_t PENCERE_ZEMINI = 0x0B1020;  // the main window's dark page

// A remote frame: 0x00RRGGBB pixels row by row.
struct KareGorunumu {
    std::span<const std::uint32_t> piksel;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
};

// The scaled copy of the newest frame, kept until the frame or the target size changes.
struct OlcekOnbellegi {
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::uint32_t kare_sayaci = 0;
    std::optional<std::vector<std::uint32_t>> pikseller;
};

// The frame-display fields of the window state.
struct ResimDurumu {
    Alan resim_alani{0, 0, 1, 1};  // where the frame was last drawn; pointer mapping reads it
    std::uint32_t kare_genislik = 0, kare_yukseklik = 0;  // the size of the frame drawn there
    OlcekOnbellegi olcek_onbellegi;
};

// The toolbar band's height in rows.
double ust_bant(double s);
// The columns reserved for the file panel at the right edge; 0 when it is closed.
double panel_payi(bool acik, double s, double W);

// Where a frame goes: the largest undistorted fit into (W − panel) × (H − bar) below the bar,
// centred, on whole pixels: `alan` is exactly the drawn rectangle.
struct ResimYerlesimi {
    Alan alan;
    std::uint32_t hedef_genislik = 1;  // the resample size, at least 1 × 1
    std::uint32_t hedef_yukseklik = 1;
};
ResimYerlesimi resim_yerlesimi(double W, double H, double bar, double panel, std::uint32_t fw, std::uint32_t fh);

// The frame resampled to (iw, ih), rebuilt only when the size or the frame number changed.
const std::vector<std::uint32_t>& olcekli_kare(OlcekOnbellegi& o, const KareGorunumu& k, std::uint32_t iw,
                                               std::uint32_t ih, std::uint32_t kare_sayaci);

// Copies iw × ih pixels to column trunc(x), row trunc(y), clipped to the canvas.
void resmi_kopyala(TuvalGorunumu t, std::span<const std::uint32_t> p, std::uint32_t iw, std::uint32_t ih, double x,
                   double y);
// The same for the part `r` of the picture only; returns where it landed on the canvas, none
// when nothing of it did.
std::optional<cekirdek::Dikdortgen> resmin_alanini_kopyala(TuvalGorunumu t, std::span<const std::uint32_t> p,
                                                            std::uint32_t iw, std::uint32_t ih, double x, double y,
                                                            const cekirdek::Dikdortgen& r);

// What one picture shows besides the state it draws with.
struct PencereIcerigi {
    std::optional<KareGorunumu> kare;                 // the newest frame
    std::uint32_t kare_sayaci = 0;                    // its number
    std::optional<AktarimGorunumu> kart;              // the transfer card's snapshot
    std::optional<std::uint32_t> onay_kalan_saniye;   // while an approval wait runs
    std::int64_t unix_ms = 0;                         // the approval card's dots
    std::optional<std::string> kopma_nedeni;          // the connection was lost: why
};

// Fills the canvas and draws, in order: the frame, the file panel when open, the toolbar (which
// rebuilds the hit regions), the transfer card and the approval card. Returns the transfer card's
// rectangle when one was drawn. The canvas is the whole client area, never 0 × 0.
std::optional<Alan> pencere_resmini_olustur(TuvalGorunumu t, double s, ResimDurumu& r, DosyaPaneli& panel,
                                            const YaziTipi& panel_yazisi, AracCubugu& arac, const PencereIcerigi& i);

// The approval card's remaining seconds after `gecen_saniye` whole seconds of waiting.
std::uint32_t onay_kalan(std::uint32_t saniye, std::uint64_t gecen_saniye);

// A decimal number with an optional leading "+", at most 4,294,967,295; none for anything else.
std::optional<std::uint32_t> sayi_coz(std::string_view metin);
// The frame count after which the picture dump is taken: the number in the variable's value, else 3.
std::uint32_t ekran_dokumu_esigi(const char* deger);
// A binary PPM ("P6 W H 255\n", then red, green, blue of every pixel) of the canvas.
std::vector<std::uint8_t> ppm_kodla(TuvalGorunumu t);
// Writes the PPM of the canvas to `yol`; false when the file cannot be written (the caller ignores it).
bool ekran_dokumu_yaz(const std::string& yol, TuvalGorunumu t);

}  // namespace uygulama
