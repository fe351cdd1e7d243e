// The address-book page: its three panels (views and branches at the left, the list in the
// centre, the selected record at the right from 1060 px on), the side panel's pieces and the
// state without a book. The list and the detail pane are defter_listesi's.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// The text link "Tümü" that opens a page; nothing without one.
void tumu_baglantisi(const std::optional<Sayfa>& sayfa, const Palet& pal, std::vector<SayfaIstegi>& istekler);

// ---------------------------------------------------------------- rules

inline constexpr float YAN_PANEL_GENISLIGI = 244;
inline constexpr float AYRINTI_GENISLIGI = 318;
// The detail panel shows from this page width on.
inline constexpr float AYRINTI_ESIGI = 1060;
bool ayrinti_paneli_var(float genislik);
// Turkish upper case: every "i" becomes "İ" first ("Şubeler" -> "ŞUBELER").
std::string bolum_basligi_metni(std::string_view baslik);

// The counts of the three views: all records, favourites among them, those online.
struct GorunumSayilari {
    std::size_t tumu = 0, sik = 0, cevrimici = 0;
    bool operator==(const GorunumSayilari&) const = default;
};
GorunumSayilari gorunum_sayilari(const AnaPencere& p, const DefterGorunumu& g);
// One row of the branch list: "{}/{}" of its online and all records.
struct SubeSatiri {
    std::string id, ad;
    std::size_t cevrimici = 0, toplam = 0;
    bool operator==(const SubeSatiri&) const = default;
};
std::vector<SubeSatiri> sube_satirlari(const AnaPencere& p, const DefterGorunumu& g);
// Records without a branch (the "Şubesiz" row shows when there is one).
std::size_t subesiz_sayisi(const DefterGorunumu& g);

// ---------------------------------------------------------------- drawing

// The page in the current window's area (no book: its loading or error state).
void defter_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void defter_yan_paneli(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void gorunum_listesi(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void sube_listesi(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler);
// A section header; with a hover text also its "+" button, whose click it reports.
bool bolum_basligi(const Palet& pal, std::string_view baslik, const std::optional<std::string>& ipucu);
struct SatirYaniti {
    bool tiklandi = false, uzerinde = false;
};
SatirYaniti gorunum_satiri(const Palet& pal, std::optional<Rgba> nokta, std::string_view ad, std::string_view sayi,
                           bool secili);
void bu_bilgisayar_karti(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void defter_bos_durumu(const AnaPencere& p, const Palet& pal);

}  // namespace uygulama::arayuz
