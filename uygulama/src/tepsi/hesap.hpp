// tepsi/: the tray process, its two windows (the approval window, the session strip) and its icon.
//
// The windows' arithmetic, kept apart from the drawing: countdown, clock, transfer pill, the
// strip's remembered place and where both forms go on the work area.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace uygulama::tepsi {

using Saat = std::chrono::steady_clock;

inline constexpr float ONAY_GENISLIGI = 520, ONAY_YUKSEKLIGI = 226;
inline constexpr float SERIT_YUKSEKLIGI = 46, SERIT_EN_AZ_GENISLIGI = 220;
inline constexpr std::chrono::seconds ONAY_SURESI{30};

// The usable part of the screen, in GUI points.
struct CalismaAlani {
    float sol = 0, ust = 0, genislik = 1920, yukseklik = 1040;
    float sag() const { return sol + genislik; }
};
struct Nokta {
    float x = 0, y = 0;
    bool operator==(const Nokta&) const = default;
};

// More than 34 characters: the first 17, "…", the last 16; otherwise unchanged.
std::string adi_kisalt(std::string_view ad);
// The seconds the approval countdown shows `gecen` after the request came (30 … 0).
int geri_sayim(Saat::duration gecen);
// Whether a request shown that long is dropped (30 whole seconds).
bool onay_suresi_doldu(Saat::duration gecen);
// "07:05" below an hour, "1 sa 5 dk" from then on.
std::string oturum_saati(std::uint64_t saniye);
// "{label}  %{percent}" (transferred × 100 / total, truncated; 0 for no total).
unsigned aktarim_yuzdesi(std::uint64_t biten, std::uint64_t toplam);
std::string hap_metni(std::string_view etiket, std::uint64_t biten, std::uint64_t toplam);

// "serit-konum.txt" in the data folder.
std::filesystem::path serit_konum_yolu();
// The fraction the text holds, unclamped; 0.5 when it is no number (or NaN).
double serit_kesri_coz(std::string_view metin);
// The file's fraction; 0.5 when it is missing, unreadable or no number.
double serit_kesri_oku(const std::filesystem::path& yol);
// Four decimals with a point whatever the locale ("0.5000"), clamped to 0 … 1.
std::string serit_kesri_metni(double kesir);
// Writes it atomically; a failure is ignored (false).
bool serit_kesri_yaz(const std::filesystem::path& yol, double kesir);

// The approval window's top-left corner: the middle of the work area.
Nokta onay_penceresi_konumu(const CalismaAlani& a);
// The strip's left edge for a remembered fraction (clamped to 0 … 1); a work area narrower than
// the strip keeps it at the left edge.
float serit_sol_kenari(const CalismaAlani& a, float genislik, double kesir);
// The left edge while dragging: the start edge moved by the pointer's way (screen pixels over
// pixels per point), clamped to the work area (its left edge when the strip is the wider).
float surukleme_sol_kenari(const CalismaAlani& a, float genislik, float baslangic_x, int imlec_baslangic, int imlec,
                           float piksel_orani);
// The fraction a drag ends at: (left − area left) / max(free width, 1), clamped to 0 … 1.
double surukleme_kesri(const CalismaAlani& a, float dis_sol, float dis_genislik);

}  // namespace uygulama::tepsi
