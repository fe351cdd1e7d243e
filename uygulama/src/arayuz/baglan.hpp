// The connect page (this computer's identity card, the one-click list, the target box and the
// pending connections), the history page, the compact copy link and the list predicates the
// address-book views and the target box filter records with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- list predicates

// The record's live branch is the one with this id.
bool sube_suzgeci(const GorunumKaydi& k, std::string_view sube_id);
// The record has no live branch.
bool subesiz_mi(const GorunumKaydi& k);
bool sik_kullanilan_mi(const AnaPencere& p, const GorunumKaydi& k);
bool cevrimici_mi(const AnaPencere& p, const GorunumKaydi& k);
// A blank search text, or the search matches the record and its branch name.
bool arama_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view metin);
// The typed target matches the record and its branch name (no shortcut for a blank text).
bool hedef_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view hedef);
// Same target (byte for byte) and same kind.
bool ayni_son_baglanti(const SonBaglanti& s, std::string_view hedef, BaglantiTuru tur);
// The kind's label in lists: "BV" for the program's own connections, "RDP", "SSH".
std::string_view tur_kisaltmasi(BaglantiTuru t);

// ---------------------------------------------------------------- the identity

// "ID: {}" with the own number (and "Şifre: {}" with the host's temporary password); none while
// the number is unknown.
std::optional<std::string> kimlik_pano_metni(const AnaPencere& p);
// The last copy carried this key and is less than 1.5 s old (on the monotonic clock).
bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar, Saat::time_point simdi);
bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar);
// The address book's compact copy link ("Kopyala", "Kopyalandı").
void kopyala_baglantisi(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);

// ---------------------------------------------------------------- layout

// The lower band: 178 px, 150 below 560 px of page height.
float alt_bant_yuksekligi(float sayfa_yuksekligi);
// The space above the heading: 40 px, 22 below 600 px of page height.
float baslik_ustu_boslugu(float sayfa_yuksekligi);
// The centre column: available width - 72, at least 420, at most 760.
float orta_sutun_genisligi(float genislik);
// The history column: available width - 72, at least 420, at most 860.
float gecmis_sutun_genisligi(float genislik);
// The identity card: 45 % of the band's width, at most 390.
float kimlik_karti_genisligi(float bant_genisligi);
// How many list cards fit a row of that width: as many of at least 150 px (12 between them) as
// fit, 1 to 4; a narrow window shows fewer, never squeezed ones.
std::size_t kart_sayisi(float genislik);
// A list card: the row's width shared by `kart_sayisi` cards 12 apart, and height - 2 kept within 84 ... 112.
ImVec2 kart_boyutu(float genislik, float yukseklik);

// ---------------------------------------------------------------- the list panel

// One card of the list panel, built fresh every frame.
struct ListeKarti {
    std::string ust, ad, alt;
    SayfaIstegi istek;
    std::uint8_t durum = 2;  // 0 offline, 1 online, 2 not shown
};
struct ListeBolumu {
    std::string baslik;
    std::optional<Sayfa> sayfa;  // where "Tümü" goes
    std::vector<ListeKarti> kartlar;
};
// The first of favourites, recent connections and local computers that has cards (4 at most);
// none when all three are empty.
std::optional<ListeBolumu> liste_bolumu(const AnaPencere& p, std::uint64_t simdi_unix);
// "{} bağlanıyor…" until the viewer reports the host's name, then "{}: oturum açık (ayrı pencerede)".
std::string bekleyen_metni(const BekleyenBaglanti& b);

// ---------------------------------------------------------------- drawing

// The connect page in the current window's area.
void baglan_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void kimlik_karti(float yukseklik, const Palet& pal, AnaPencere& p, std::vector<SayfaIstegi>& istekler);
// Whether "Şifre", the password and its two buttons fit on one line `genislik` wide; the row's
// height either way (the buttons under the password when not).
bool sifre_tek_satirda(const Palet& pal, std::string_view sifre, float genislik);
float sifre_satiri_yuksekligi(const Palet& pal, std::string_view sifre, float genislik);
void sifre_satiri(const Palet& pal, std::string_view sifre, std::vector<SayfaIstegi>& istekler, AnaPencere& p);
void sifre_dugmeleri(const Palet& pal, std::vector<SayfaIstegi>& istekler, AnaPencere& p);
void baglan_listeleri(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void baglan_bolum_basligi(std::string_view baslik, const std::optional<Sayfa>& sayfa, const Palet& pal,
                          std::vector<SayfaIstegi>& istekler);
void liste_kartlari(const std::vector<ListeKarti>& kartlar, ImVec2 boy, float aralik, const Palet& pal,
                    std::vector<SayfaIstegi>& istekler);
void bekleyen_satiri(const Palet& pal, const BekleyenBaglanti& b);
// The history page in the current window's area.
void gecmis_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void son_baglantilar_listesi(float genislik, const Palet& pal, AnaPencere& p, std::vector<SayfaIstegi>& istekler);
void ag_basligi(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void yeniden_tara_dugmesi(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);

}  // namespace uygulama::arayuz
