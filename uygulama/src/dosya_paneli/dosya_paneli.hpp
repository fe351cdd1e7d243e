// The remote file panel: a browser of the host's folders along the window's right edge, below the
// toolbar. It holds no connection: clicks give requests that the window sends to the session, and
// the host's listings come back through dizin_listesi_uygula.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arac_cubugu/tuval.hpp"
#include "arac_cubugu/yazi.hpp"
#include "mesaj/turler.hpp"

namespace uygulama {

inline constexpr std::uint32_t SECIM_RENGI = 0x233A6E;
inline constexpr std::uint32_t KLASOR_RENGI = 0xE8B04B;
// Two clicks on one row closer than this open it.
inline constexpr std::chrono::milliseconds CIFT_TIKLAMA{450};
// The status line while a download is asked for and not yet saved.
inline constexpr std::string_view INDIRILIYOR_METNI = "İndiriliyor…";
// The footer band (status line, "Yükle…", "İndir") at the panel's bottom, in logical pixels.
inline constexpr double PANEL_ALT_BANDI = 52;

struct PanelBolgesi {
    std::string kimlik;  // "kapat", "yukari", "indir" or "yukle"
    double x = 0, y = 0, genislik = 0, yukseklik = 0;
};

struct DosyaPaneli {
    std::string klasor;  // empty: the list of drives
    std::vector<cekirdek::DizinOgesi> ogeler;
    std::optional<std::string> hata;
    std::optional<std::string> durum;  // the status line at the bottom
    std::set<std::size_t> secim;       // row indices into ogeler
    std::size_t kaydirma = 0;          // the first visible entry
    std::optional<std::pair<std::size_t, std::chrono::steady_clock::time_point>> son_tiklama;
    bool acik = false;
    bool yukleniyor = false;
    // From the last draw.
    std::vector<PanelBolgesi> bolgeler;
    Alan alan;
    double liste_ust = 0;
    std::size_t gorunen_satir = 1;
};

// Results of a click.
struct ListeIstegi {
    std::string yol;
};
struct IndirmeIstegi {
    std::vector<std::string> yollar;
};
struct YuklemeIstegi {
    std::string klasor;
};
struct PaneliKapat {};
using PanelSonucu = std::variant<std::monostate, ListeIstegi, IndirmeIstegi, YuklemeIstegi, PaneliKapat>;

// Opens the panel as loading; returns the folder to ask for.
std::string dosya_paneli_ac(DosyaPaneli& p);
// A host answer: a listing replaces the entries and resets selection and scroll; an error keeps them.
void dizin_listesi_uygula(DosyaPaneli& p, std::string yol, std::vector<cekirdek::DizinOgesi> ogeler,
                          std::optional<std::string> hata);
// Draws the panel (440 s wide at the right edge, from `ust` down) and records its regions and rows.
void dosya_paneli_ciz(DosyaPaneli& p, TuvalGorunumu t, double ust, double s, const YaziTipi& f);
// Scrolls by a vertical wheel amount in pixels (a line counts 40; positive is away from the user).
void dosya_paneli_kaydir(DosyaPaneli& p, double delta);
// A left press at (px, py); `ctrl` when Ctrl or the Windows key is held.
PanelSonucu dosya_paneli_tikla(DosyaPaneli& p, double px, double py, bool ctrl, double s,
                               std::chrono::steady_clock::time_point simdi);
// The selected entries as full remote paths, in row order.
std::vector<std::string> secili_yollar(const DosyaPaneli& p);
// A remote name joined to a remote folder, with the folder's own separator.
std::string uzak_yol_birlestir(std::string_view klasor, std::string_view ad);
// The parent of a remote folder; empty for a drive, a drive root and the drive list.
std::string ust_klasor(std::string_view klasor);
// "15.11.2023" for Unix seconds, shown in UTC+3; empty for 0.
std::string tarih_metni(std::uint64_t unix_saniye);

}  // namespace uygulama
