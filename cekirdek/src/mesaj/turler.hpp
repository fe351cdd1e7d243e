// The wire types of a session and of the signalling server: the session and signalling message
// sets, input events, screen-update units and file-stream headers. No I/O here: the frame
// operations over streams are in mesaj.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "temel/hata.hpp"
#include "temel/ikili.hpp"

namespace cekirdek {

// A frame body of up to this many bytes is accepted; a longer one is refused unread.
inline constexpr std::uint32_t CERCEVE_SINIRI = 1'048'576;
// The hellos and the password messages are a few hundred bytes; a peer that has proved nothing
// yet gets no megabyte buffer for them.
inline constexpr std::uint32_t EL_SIKISMA_CERCEVE_SINIRI = 65'536;

Hata cerceve_buyuk_hatasi(std::uint32_t n);

inline std::uint32_t be32_oku(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline void be32_yaz(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

// ---------------------------------------------------------------- session messages

struct PanoMetni {
    std::string metin;
    ALANLAR_SIRALI(PanoMetni, metin)
};
struct PanoResmi {
    Baytlar bayt;
    ALANLAR_SIRALI(PanoResmi, bayt)
};
using PanoVerisi = std::variant<PanoMetni, PanoResmi>;

struct EkranTanimi {
    std::string ad;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    bool birincil = false;
    ALANLAR(EkranTanimi, ad, x, y, genislik, yukseklik, birincil)
};

struct DizinOgesi {
    std::string ad;
    bool klasor = false;
    std::uint64_t boyut = 0;
    std::uint64_t degisti = 0;
    ALANLAR(DizinOgesi, ad, klasor, boyut, degisti)
};

struct Merhaba {
    std::uint32_t numara = 0;
    std::string ad;
    Anahtar32 acik{};
    std::string klavye;
    bool yonetici = false;
    bool hesap = false;
    ALANLAR(Merhaba, numara, ad, acik, klavye, yonetici, hesap)
};
struct HesapKaniti {
    std::string birinci;
    std::string ikinci;
    Baytlar imza;
    ALANLAR(HesapKaniti, birinci, ikinci, imza)
};
struct HostImzasi {
    Baytlar imza;
    ALANLAR(HostImzasi, imza)
};
struct PakeMesajlari {
    std::vector<Baytlar> mesajlar;
    ALANLAR(PakeMesajlari, mesajlar)
};
struct PakeOnaylari {
    std::vector<Anahtar32> onaylar;
    ALANLAR(PakeOnaylari, onaylar)
};
struct BaglantiYaniti {
    bool kabul = false;
    std::optional<std::string> neden;
    bool kontrol = false;
    bool dosya = false;
    bool pano = false;
    ALANLAR(BaglantiYaniti, kabul, neden, kontrol, dosya, pano)
};
struct AnahtarKareIstegi {
    ALANLAR(AnahtarKareIstegi)
};
struct KareAlindi {
    std::uint32_t kare = 0;
    ALANLAR(KareAlindi, kare)
};
// Reserved: never sent, ignored by every receiver; keeps the later tags in place.
struct SayiBayt {
    std::uint32_t sayi = 0;
    std::uint8_t bayt = 0;
    ALANLAR(SayiBayt, sayi, bayt)
};
struct YetkiIstegi {
    ALANLAR(YetkiIstegi)
};
struct YetkiCevabi {
    bool basarili = false;
    std::optional<std::string> hata;
    ALANLAR(YetkiCevabi, basarili, hata)
};
struct PanoGuncellemesi {
    PanoVerisi icerik;
    ALANLAR(PanoGuncellemesi, icerik)
};
struct DosyaTeklifi {
    std::uint64_t id = 0;
    std::uint64_t grup = 0;
    std::uint32_t adet = 0;        // entries in the group
    std::uint64_t toplam = 0;      // sum of boyut over the group
    std::string ad;                // relative name, "/" below a sent folder
    std::uint64_t boyut = 0;
    std::uint64_t degisme = 0;     // last write time, whole seconds since 1970 (0 before)
    bool klasor = false;           // a folder the receiver only creates
    bool indir = false;            // a download: the completed group goes to the downloads folder
    std::optional<std::string> hedef;  // a folder on the receiver to save into
    ALANLAR(DosyaTeklifi, id, grup, adet, toplam, ad, boyut, degisme, klasor, indir, hedef)
};
struct DosyaKabulu {
    std::uint64_t id = 0;
    std::uint64_t baslangic = 0;
    ALANLAR(DosyaKabulu, id, baslangic)
};
struct DosyaReddi {
    std::uint64_t id = 0;
    std::string neden;
    ALANLAR(DosyaReddi, id, neden)
};
struct DosyaSonucu {
    std::uint64_t id = 0;
    bool basarili = false;
    std::optional<std::string> hata;
    ALANLAR(DosyaSonucu, id, basarili, hata)
};
struct OturumSonu {
    ALANLAR(OturumSonu)
};
struct EkranListesi {
    std::vector<EkranTanimi> ekranlar;
    std::uint8_t secili = 0;
    ALANLAR(EkranListesi, ekranlar, secili)
};
struct EkranSecimi {
    std::uint8_t sira = 0;
    ALANLAR(EkranSecimi, sira)
};
struct CtrlAltDelIstegi {
    ALANLAR(CtrlAltDelIstegi)
};
struct CtrlAltDelDurumu {
    bool var = false;
    ALANLAR(CtrlAltDelDurumu, var)
};
struct PanoDuyurusu {
    std::uint64_t id = 0;
    std::uint32_t adet = 0;
    std::uint64_t boyut = 0;
    ALANLAR(PanoDuyurusu, id, adet, boyut)
};
struct PanoTalebi {
    std::uint64_t id = 0;
    ALANLAR(PanoTalebi, id)
};
struct DizinIstegi {
    std::string yol;
    ALANLAR(DizinIstegi, yol)
};
struct DizinIcerigi {
    std::string yol;
    std::vector<DizinOgesi> ogeler;
    std::optional<std::string> hata;
    ALANLAR(DizinIcerigi, yol, ogeler, hata)
};
struct IndirmeIstegi {
    std::vector<std::string> yollar;
    ALANLAR(IndirmeIstegi, yollar)
};
struct OnayBeklemesi {
    std::uint32_t saniye = 0;
    ALANLAR(OnayBeklemesi, saniye)
};
struct ImzaIstegi {
    std::string metin;
    ALANLAR(ImzaIstegi, metin)
};
struct ImzaYaniti {
    std::optional<Baytlar> imza;
    std::optional<std::string> hata;
    ALANLAR(ImzaYaniti, imza, hata)
};
struct HesapBaglamaIstegi {
    std::string birinci;
    std::string ikinci;
    std::string ucuncu;
    ALANLAR(HesapBaglamaIstegi, birinci, ikinci, ucuncu)
};
struct HesapBaglamaSonucu {
    bool basarili = false;
    std::optional<std::string> hata;
    ALANLAR(HesapBaglamaSonucu, basarili, hata)
};
struct EkranBoyutuIstegi {
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    ALANLAR(EkranBoyutuIstegi, genislik, yukseklik)
};
struct KareHatasi {
    std::uint32_t kare = 0;
    ALANLAR(KareHatasi, kare)
};

// The 33 session messages; the variant index is the wire tag.
using OturumMesaji =
    std::variant<Merhaba, HesapKaniti, HostImzasi, PakeMesajlari, PakeOnaylari, BaglantiYaniti, AnahtarKareIstegi,
                 KareAlindi, SayiBayt, YetkiIstegi, YetkiCevabi, PanoGuncellemesi, DosyaTeklifi, DosyaKabulu,
                 DosyaReddi, DosyaSonucu, OturumSonu, EkranListesi, EkranSecimi, CtrlAltDelIstegi, CtrlAltDelDurumu,
                 PanoDuyurusu, PanoTalebi, DizinIstegi, DizinIcerigi, IndirmeIstegi, OnayBeklemesi, ImzaIstegi,
                 ImzaYaniti, HesapBaglamaIstegi, HesapBaglamaSonucu, EkranBoyutuIstegi, KareHatasi>;

// The protocol version this program announces in its hello.
inline constexpr std::uint16_t PROTOKOL_SURUMU = 3;


// The peer's protocol version from the bytes after its hello: 1 when absent or malformed.
std::uint16_t surum_coz(std::span<const std::uint8_t> artan);

// The hello body: the message followed by the version in the same frame.
Baytlar merhaba_govdesi(const OturumMesaji& merhaba, std::uint16_t surum);

struct GelenMerhaba {
    OturumMesaji mesaj;
    std::uint16_t surum = 1;
};
GelenMerhaba merhaba_coz(std::span<const std::uint8_t> govde);



// ---------------------------------------------------------------- signalling messages

namespace sinyal {
struct Kayit {
    Anahtar32 acik{};
    Baytlar imza;
    std::string ad;
    std::string surum;
    ALANLAR(Kayit, acik, imza, ad, surum)
};
struct Kayitli {
    std::uint32_t numara = 0;
    std::uint16_t aktarici = 0;
    ALANLAR(Kayitli, numara, aktarici)
};
struct Gelen {
    std::uint64_t belirtec = 0;
    ALANLAR(Gelen, belirtec)
};
struct Bul {
    std::uint32_t numara = 0;
    ALANLAR(Bul, numara)
};
struct Bulundu {
    std::uint64_t belirtec = 0;
    Anahtar32 acik{};
    std::string ad;
    std::uint16_t aktarici = 0;
    ALANLAR(Bulundu, belirtec, acik, ad, aktarici)
};
struct Yok {
    std::string metin;
    ALANLAR_SIRALI(Yok, metin)
};
struct Hata {
    std::string metin;
    ALANLAR_SIRALI(Hata, metin)
};
struct Durum {
    std::vector<std::uint32_t> numaralar;
    ALANLAR(Durum, numaralar)
};
struct Durumlar {
    std::vector<bool> durumlar;
    ALANLAR_SIRALI(Durumlar, durumlar)
};
}  // namespace sinyal

using SinyalMesaji = std::variant<sinyal::Kayit, sinyal::Kayitli, sinyal::Gelen, sinyal::Bul, sinyal::Bulundu,
                                  sinyal::Yok, sinyal::Hata, sinyal::Durum, sinyal::Durumlar>;

// The program version that a registration announces.
inline constexpr const char* PROGRAM_SURUMU = "0.1.0";


// What a registration signs: the registration label followed by the 32 exporter bytes of
// the signalling connection it travels on.
Baytlar kayit_imza_girdisi(const Anahtar32& disa_aktarim);

// ---------------------------------------------------------------- input events

struct FareKonum {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    ALANLAR(FareKonum, x, y)
};
struct FareTus {
    std::uint8_t tus = 0;
    bool basili = false;
    ALANLAR(FareTus, tus, basili)
};
struct Teker {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    ALANLAR(Teker, dx, dy)
};
struct Tus {
    std::uint16_t scancode = 0;
    bool genis = false;
    bool basili = false;
    ALANLAR(Tus, scancode, genis, basili)
};
struct Karakter {
    char32_t karakter = 0;
    ALANLAR_SIRALI(Karakter, karakter)
};
using GirdiOlayi = std::variant<FareKonum, FareTus, Teker, Tus, Karakter>;

// ---------------------------------------------------------------- unidirectional streams

// The kind byte that opens every unidirectional stream, and its send priority.
enum class AkisTuru : std::uint8_t { Girdi = 0x00, Video = 0x01, Dosya = 0x02, Karo = 0x03 };
inline constexpr int GIRDI_ONCELIGI = 10;
inline constexpr int BIRIM_ONCELIGI = 0;
inline constexpr int DOSYA_ONCELIGI = -5;

// The header of every screen-update unit; at most 22 bytes encoded.
struct KareBasligi {
    std::uint32_t numara = 0;
    std::uint64_t zaman = 0;
    std::uint16_t genislik = 0;
    std::uint16_t yukseklik = 0;
    bool anahtar = false;
    ALANLAR(KareBasligi, numara, zaman, genislik, yukseklik, anahtar)
};
inline constexpr std::size_t AZAMI_BASLIK = 22;
// A unit's payload on its stream may be at most this long.
inline constexpr std::uint32_t YUK_SINIRI = 8'388'608;
// Tile units carry the top bit in their number.
inline constexpr std::uint32_t KARO_BITI = 0x8000'0000;

// A file stream's header frame.
struct DosyaVeri {
    std::uint64_t id = 0;
    std::uint64_t baslangic = 0;
    ALANLAR(DosyaVeri, id, baslangic)
};

// One copy of a rectangle within the canvas.
struct Kopya {
    std::uint32_t kaynak_x = 0;
    std::uint32_t kaynak_y = 0;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::uint32_t hedef_x = 0;
    std::uint32_t hedef_y = 0;
    ALANLAR(Kopya, kaynak_x, kaynak_y, genislik, yukseklik, hedef_x, hedef_y)
};

struct DuzRenk {
    std::uint32_t renk = 0;
    ALANLAR(DuzRenk, renk)
};
struct Palet {
    std::uint16_t renk_sayisi = 0;
    std::uint8_t bit = 0;
    ALANLAR(Palet, renk_sayisi, bit)
};
struct Ham {
    ALANLAR(Ham)
};
struct Jpeg {
    std::uint16_t serit = 0;
    std::uint16_t hucre = 0;
    ALANLAR(Jpeg, serit, hucre)
};
using KaroTuru = std::variant<DuzRenk, Palet, Ham, Jpeg>;

struct KaroGirdisi {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    KaroTuru tur;
    ALANLAR(KaroGirdisi, x, y, tur)
};

// One tile update; on the wire it is the payload of a tile unit (`KaroKaresi`).
struct KaroGuncellemesi {
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::vector<Kopya> kopyalar;
    std::vector<KaroGirdisi> karolar;
    Baytlar toplu;
    std::vector<Baytlar> seritler;
    ALANLAR(KaroGuncellemesi, genislik, yukseklik, kopyalar, karolar, toplu, seritler)
};
using KaroKaresi = KaroGuncellemesi;

// Datagram form without the FF FF tile prefix (the host's relay adds it, the viewer's pump removes it):
// the 2-byte big-endian header length, the header, the payload.
Baytlar datagram_yap(const KareBasligi& baslik, std::span<const std::uint8_t> yuk);

struct DatagramBirimi {
    KareBasligi baslik;
    std::span<const std::uint8_t> yuk;  // points into the datagram
};
// Parses a prefix-free datagram; a malformed one gives nothing.
std::optional<DatagramBirimi> datagram_coz(std::span<const std::uint8_t> d);


struct AkisBirimi {
    KareBasligi baslik;
    Baytlar yuk;
};


}  // namespace cekirdek
