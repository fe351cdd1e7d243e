// The main window's dialogs beside the password prompt and their small pure rules.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"
#include "gorsel/onay.hpp"
#include "gorsel/tema.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- rules

inline constexpr int ONAY_SURESI_SN = 30;
// Whole seconds left of the 30 (never below 0; a time ahead counts as no time passed).
int kalan_saniye(Saat::time_point gelis, Saat::time_point simdi);
// The main window's question with the seconds left.
std::string baglanti_istegi_metni(std::string_view ad, int saniye);
inline constexpr std::size_t GORUNEN_AD_SINIRI = 60;
// The display-name file: the trimmed name written, or the file removed for a blank one. The
// failure's text ("Görünen ad kaydedilemedi: …" with the file and the reason), none on success.
std::optional<std::string> gorunen_ad_kaydet(std::string_view ad);
// At least 8 characters (Unicode scalars, not bytes).
bool kalici_sifre_yeterli(std::string_view sifre);
// Whether the host link has a permanent password as it stands on disk: the host's own (the
// service's snapshot counts its file), or, for a host in this process, its file still there (one
// that could not be removed, which the host refuses until the next start).
bool kalici_sifre_tanimli(const HostBaglantisi& h);
inline constexpr std::string_view SIFRELER_AYNI_DEGIL = "Şifreler aynı değil";

// ---------------------------------------------------------------- shared parts

inline constexpr std::string_view DEFTER_YUKLENEMEDI = "Adres defteri yüklenemedi.";
// Whether the window can start a book job; otherwise the reason goes into the dialog's error.
bool defter_yazilabilir(const AnaPencere& p, std::optional<std::string>& hata_yazisi);

struct AlanAyari {
    const char* ipucu = nullptr;
    float genislik = 0;  // 0: as wide as the dialog
    ImVec2 bosluk{10, 8};
    Aile aile = Aile::Orantili;
    float px = 13.5f;
    bool sifre = false;
    std::size_t sinir = 0;  // most characters kept (0: no limit)
    bool odak = false;      // takes the keyboard focus now
};
// A single-line edit over `metin`; true when it lost the focus with Enter in this frame.
bool metin_alani(const char* id, std::string& metin, const AlanAyari& a);
// Text at a size and colour, wrapping at the dialog's edge.
void sarili_metin(std::string_view metin, float px, Rgba renk);
// A dialog's title (bold 17 px).
void diyalog_basligi(const Palet& pal, std::string_view baslik);

// ---------------------------------------------------------------- the dialogs

void gorunen_ad_penceresi(AnaPencere& p, const Palet& pal, GorunenAd& d, bool& kapat);
void silme_onayi_penceresi(AnaPencere& p, const Palet& pal, SilmeOnayi& d, bool& kapat,
                           std::vector<SayfaIstegi>& istekler);
void numara_yenile_penceresi(AnaPencere& p, const Palet& pal, NumaraYenile& d, bool& kapat);
void baglanti_istegi_penceresi(AnaPencere& p, const Palet& pal, const BaglantiIstegi& d, bool& kapat);
void kalici_sifre_penceresi(AnaPencere& p, const Palet& pal, KaliciSifre& d, bool& kapat);
void gozetimsiz_erisim_penceresi(AnaPencere& p, const Palet& pal, GozetimsizErisim& d, bool& kapat);
void sube_penceresi(AnaPencere& p, const Palet& pal, SubeDuzenle& d, bool& kapat);
void etiket_penceresi(AnaPencere& p, const Palet& pal, EtiketDuzenle& d, bool& kapat);

// One row of the tags dialog; a click on "Sil" puts the row's index into `silinecek`.
void etiket_satiri(Etiket& e, const Palet& pal, std::optional<std::size_t>& silinecek, std::size_t sira);
// The row that appends a tag (trimmed name, the chosen colour) on "Ekle".
void yeni_etiket_satiri(std::vector<Etiket>& etiketler, std::string& yeni, Renk& yeni_renk, const Palet& pal);
// Six swatches; a click makes one the current colour.
void renk_secici(bool koyu, Renk& renk);

}  // namespace uygulama::arayuz
