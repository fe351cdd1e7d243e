// The address-book page's working area: which records a view lists and how (title, filters,
// grouping, counts, keyboard selection), the list with its search row, tag filter, header, rows
// and menus, and the detail pane of the selected record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- rules

// The list's columns for the central area's width W.
struct ListeGeometrisi {
    bool genis = false;         // W > 760: the time column shows
    float c1 = 0, c2 = 0, r = 0;  // address column, tag column, time column
    bool etiket_sutunu = false;   // r - c2 > 70
};
ListeGeometrisi liste_geometrisi(float W);
// The search field: W - 150 within 220 ... 420.
float arama_kutusu_genisligi(float W);

// "Norvu Vezarov", "Uzak Masaüstü" (· user), "SSH".
std::string tur_etiketi(const KayitIcerik& k);
// The address, with ":port" for RDP or SSH on a port not their own.
std::string adres_metni(const KayitIcerik& k);

inline constexpr std::size_t ETIKET_CIPI_SINIRI = 12;

// What a view lists this frame.
struct DefterListesi {
    std::string baslik;
    bool gruplu = false;
    bool sube_gitti = false;             // a branch view whose branch is no longer there
    std::vector<std::string> etiketler;  // the source's tag names, by bytes, each once
    std::vector<GorunumKaydi> kayitlar;  // filtered; grouped views by branch, "Şubesiz" last
    std::size_t cevrimici = 0;           // of the listed ones
};
DefterListesi defter_listesi_kur(const AnaPencere& p, const DefterGorunumu& g);
// `"<q>" için {} sonuç` for a search, else "{} bilgisayar · {} çevrimiçi".
std::string sayim_satiri(const DefterListesi& l, std::string_view arama);
// The text of an empty list.
std::string_view bos_liste_metni(std::string_view arama);
// The selection after Down and/or Up pressed in one frame (both from the frame's selection).
std::optional<std::string> klavye_secimi(const std::vector<GorunumKaydi>& liste, const std::optional<std::string>& secili,
                                         bool asagi, bool yukari);
// The first record when the selection is missing or not listed; unchanged for an empty list.
std::optional<std::string> secim_bakimi(const std::vector<GorunumKaydi>& liste, const std::optional<std::string>& secili);

// One field row of the detail pane.
struct AyrintiAlani {
    std::string etiket, deger;
    bool esaralikli = false;
    bool operator==(const AyrintiAlani&) const = default;
};
// Adres, Port, Kullanıcı, Kalıcı şifre (the tags row is drawn apart).
std::vector<AyrintiAlani> ayrinti_alanlari(const KayitIcerik& k);
// The newest recent connection of the record, if any.
std::optional<std::uint64_t> son_baglanti_zamani(const AnaPencere& p, const KayitIcerik& k);

// ---------------------------------------------------------------- drawing

void defter_listesi(AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void defter_ayrinti(AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler);

}  // namespace uygulama::arayuz
