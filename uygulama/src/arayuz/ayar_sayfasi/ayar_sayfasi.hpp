// The settings page: the section list, the content column with its card, the rows and their
// controls, and the working copy of the settings with its save (over the service's pipe, or to
// "ayarlar.json" and a restart). Rows are built as values first, so what a section shows can be
// read without drawing; the drawing code only lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gorsel/bilesenler.hpp"
#include "arayuz/mod.hpp"
#include "boru/istemci.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- sections

struct AyarBolumu {
    std::string_view baslik, alt_baslik;
};
inline constexpr AyarBolumu AYAR_BOLUMLERI[] = {
    {"Güvenlik", "Şifreler ve bağlantı onayı"},   {"Gelen bağlantılar", "Pano, dosya, yerel ağ"},
    {"Başlangıç", "Açılış ve gözetimsiz erişim"}, {"Kimlik", "Numara ve görünen ad"},
    {"Görünüm", "Açık, koyu ya da sistem"},       {"Adres defteri", "Etiketler ve içe aktarma"},
    {"Hakkında", "Sürüm ve güvenlik kodu"},
};
inline constexpr std::size_t BOLUM_SAYISI = std::size(AYAR_BOLUMLERI);
inline constexpr std::size_t GORUNUM_BOLUMU = 4, DEFTER_BOLUMU = 5;

inline constexpr std::string_view SERIT_METNI =
    "Kaydedilmemiş değişiklik var. Kaydedince Norvu Vezarov yeni ayarlarla yeniden açılır; süren bağlantı kesilir.";
inline constexpr std::string_view KAYDET_DUGMESI = "Değişiklikleri kaydet";
inline constexpr std::string_view YEDEGI_KAYDET_DUGMESI = "Bu değerleri kaydet";

// The stored section index in the GUI context's temporary store (absent: 0).
std::size_t ayar_sekmesi_al(Baglam& b);
void ayar_sekmesi_koy(Baglam& b, std::size_t i);
// The section shown for a stored index: another than 0..6 shows the first.
std::size_t gosterilen_bolum(std::size_t saklanan);

// ---------------------------------------------------------------- the working copy and the save

// The settings file as the page knows it: read again only when its stat changes, so what it says
// of a damaged or unreadable file is said once.
const AyarOkumasi& yerel_ayarlar(AnaPencere& p);
// The settings in force: the pipe mirror's last `ayarlar` when there is one, else the file's.
Ayarlar gecerli_ayarlar(AnaPencere& p);
// While the safe values stand for a damaged or unreadable file (and the page shows the file's
// settings): what the strip above the section says, else none.
std::optional<std::string> guvenli_yedek_metni(AnaPencere& p);
// Step 10 of the frame: the draft holds the copy only while it differs from the settings in force.
void taslagi_yaz(std::optional<Ayarlar>& taslak, const Ayarlar& kopya, const Ayarlar& gecerli);

struct KayitAdimi {
    enum Tur { Bekle, Afis, YenidenBaslat } tur = Bekle;
    std::string metin;  // the banner's text
    bool operator==(const KayitAdimi&) const = default;
};
// How long a pipe save waits for the host's answer.
inline constexpr std::chrono::seconds KAYIT_YANIT_SINIRI{10};
// A pending pipe save: `yanit` is the reply slot (none: no answer yet; an answer without a text:
// `Tamam`), `koptu` the pipe's loss read before the slot. Only `Tamam` is a save: the restart
// follows once the host has ended the pipe to start again with the settings (or the limit has
// passed). A text is shown; a pipe lost without `Tamam`, or no answer within the limit, is a
// failure the banner says.
KayitAdimi bekleyen_kayit_adimi(const std::optional<boru::Yanit>& yanit, bool koptu, Saat::duration gecen);
// Step 3 of the frame on the window (a text taken from the slot, the banner set, the send time
// cleared); true when the program is to restart now.
bool bekleyen_kaydi_uygula(AnaPencere& p, Saat::time_point simdi);
// "Değişiklikleri kaydet": over the pipe the copy is sent (a lost pipe shows its text instead);
// without one it is written to "ayarlar.json", a failure going to the banner. True when the
// program is to restart now.
bool ayarlari_kaydet_tiklandi(AnaPencere& p, const Ayarlar& kopya, Saat::time_point simdi);

// ---------------------------------------------------------------- rows and controls

struct DugmeParcasi {
    Dugme dugme;
    std::function<void()> tik;
};
struct AnahtarParcasi {
    bool deger = false, etkin = true;
    std::function<void(bool)> degisti;
};
using Secenekler = std::vector<std::pair<std::uint64_t, std::string>>;
struct SecimParcasi {
    std::uint64_t deger = 0;
    Secenekler secenekler;
    std::function<void(std::uint64_t)> sec;
};
struct DurumParcasi {
    Rgba yazi, nokta;
    std::string metin;
    bool noktali = false;
};
struct YaziParcasi {
    std::string metin;
    Aile aile = Aile::Orantili;
    float px = 13;
    Rgba renk;
};
struct DonenParca {
    float boy = 16;
    Rgba renk;
};
using Parca = std::variant<DugmeParcasi, AnahtarParcasi, SecimParcasi, DurumParcasi, YaziParcasi, DonenParca>;

// One row of a section card: the control's widgets from the right end, in this order.
struct Satir {
    std::string baslik, yardim;
    std::vector<Parca> denetim;
};

inline const Secenekler SIFRE_UZUNLUKLARI{{6, "6 karakter"}, {8, "8"}, {10, "10"}};
inline const Secenekler SIFRE_OMURLERI{{15, "15 dk"}, {60, "1 saat"}, {1440, "1 gün"}, {0, "Hiç"}};

// The segment a value selects: none when it matches no option.
std::optional<std::size_t> secili_secenek(std::uint64_t deger, const Secenekler& s);

// What one frame's sections read and write.
struct BolumBaglami {
    AnaPencere& p;
    const Palet& pal;
    Ayarlar& kopya;
    std::vector<SayfaIstegi>& istekler;
    bool hizmet = false;  // hizmet_kurulu_mu(), once per frame
};

// The rows of a section as this frame shows them (none for "Görünüm", which has cards, and for
// "Adres defteri" without a view). Reads the files and slots they show.
std::vector<Satir> bolum_satirlari(std::size_t bolum, BolumBaglami& b);
// Whether a section draws anything at all: "Adres defteri" only with an address-book view.
bool bolum_cizilir(std::size_t bolum, const AnaPencere& p);

// The build number as a UTC date, "DD.MM.YYYY".
std::string surum_tarihi(std::uint64_t unix_sn);
// The second half of the version row's help text, from the update and the manual check.
std::string guncelleme_metni(const GuncellemeDurumu& g, const Denetim& d);
// Whether the version row shows a spinner instead of its button.
bool guncelleme_suruyor(const GuncellemeDurumu& g, const Denetim& d);
// The version row's label and help text.
std::string surum_basligi();
std::string surum_yardimi(const GuncellemeDurumu& g, const Denetim& d);

// ---------------------------------------------------------------- theme cards

struct OnizlemeDikdortgeni {
    ImVec2 a, b;
    float yaricap = 0;
    Rgba dolgu;
    std::optional<Rgba> kenar;
};
// The miniature window's rectangles over a preview at `sol_ust`, `w` wide and 92 high.
std::vector<OnizlemeDikdortgeni> onizleme_dikdortgenleri(ImVec2 sol_ust, float w, float h, bool koyu);
struct KirpmaAraligi {
    float sol, sag;
    bool koyu;
    bool operator==(const KirpmaAraligi&) const = default;
};
// The x ranges a theme card's preview paints, and in which visuals ("Sistem" split at its middle).
std::vector<KirpmaAraligi> onizleme_araliklari(TemaSecimi t, float sol, float genislik);
// The theme cards in display order.
inline constexpr std::pair<std::string_view, TemaSecimi> TEMA_KARTLARI[] = {
    {"Sistem", TemaSecimi::Sistem}, {"Açık", TemaSecimi::Acik}, {"Koyu", TemaSecimi::Koyu}};

// ---------------------------------------------------------------- drawing

// The page over the current window's remaining content region (the page area).
void ayarlar_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void ayar_bolumleri(std::size_t bolum, BolumBaglami& b);
void kaydetme_seridi(AnaPencere& p, const Palet& pal, Ayarlar& kopya, const Ayarlar& gecerli);
// The strip that says the values shown are the safe ones standing for a damaged file, with the
// button that saves them (the working copy) as the user's own.
void guvenli_yedek_seridi(AnaPencere& p, const Palet& pal, const std::string& metin, const Ayarlar& kopya);
// The bar's buttons (a spinner while a pipe save is pending), right-aligned at `sag` and centred on `orta`.
void ayarlari_kaydet(AnaPencere& p, const Palet& pal, Ayarlar& kopya, const Ayarlar& gecerli, float sag, float orta);

void ayar_satiri(const Palet& pal, const Satir& s);
void satirlari_ciz(const Palet& pal, const std::vector<Satir>& satirlar);
bool anahtar_dugmesi(const Palet& pal, bool& deger, bool etkin);
bool parcali_secim(const Palet& pal, std::uint64_t& deger, const Secenekler& secenekler);
void durum_yazisi(Rgba yazi_rengi, Rgba nokta_rengi, std::string_view metin, bool noktali);
// A spinner of that size at the cursor (it asks for the next frames).
void donen_ciz(float boy, Rgba renk);
// Whether a control moved (a switch sliding, a spinner) since the last call.
bool canlandirma_al();
// A parcali_secim's size.
ImVec2 parcali_secim_boyutu(const Secenekler& secenekler);

// The three cards in a row of `genislik` that wraps.
void tema_karti(BolumBaglami& b, float genislik);
void tema_onizleme(ImDrawList* c, ImVec2 sol_ust, float w, float h, float sol, float sag, bool koyu);

// The seven sections' content.
void guvenlik_ayarlari(BolumBaglami& b);
void gelen_baglanti_ayarlari(BolumBaglami& b);
void baslangic_ayarlari(BolumBaglami& b);
void kimlik_ayarlari(BolumBaglami& b);
void gorunum_ayarlari(BolumBaglami& b);
void defter_ayarlari(BolumBaglami& b);
void hakkinda_bolumu(BolumBaglami& b);

}  // namespace uygulama::arayuz
