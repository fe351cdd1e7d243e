// The hardware H.264 encoder: an asynchronous encoder transform found through the system's media
// framework, fed one NV12 frame at a time with bounded, non-blocking waits. The transform and the
// framework are small interfaces; this system's framework lists no hardware encoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temel/ikili.hpp"
#include "goruntu/yakalama.hpp"

namespace cekirdek {

// The media type of one stream of the transform.
struct MedyaTuru {
    bool h264 = false;  // else NV12
    std::uint32_t ortalama_bit_hizi = 0;  // output only
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::uint32_t kare_hizi_pay = 0;
    std::uint32_t kare_hizi_payda = 1;
    std::uint32_t taramali_kip = 2;  // progressive
    std::optional<std::uint32_t> profil;  // output only: 66 = baseline
    // The frame-size attribute: width in the high, height in the low 32 bits.
    std::uint64_t kare_boyutu() const { return (std::uint64_t(genislik) << 32) | yukseklik; }
    bool operator==(const MedyaTuru&) const = default;
};

// Encoder settings written through the transform's codec interface.
enum class KodlayiciAyari {
    DusukGecikme,      // bool
    HizDenetimKipi,    // 0 = constant bit rate
    OrtalamaBitHizi,   // bit/s
    BKareSayisi,
    GopBoyutu,
    AnahtarKareZorla,
};

enum class DonusturucuMesaji { AkisBasladi, AkisBasi, AkisSonu, Bosalt };

inline constexpr std::uint32_t OLAY_GIRDI_ISTEGI = 601;
inline constexpr std::uint32_t OLAY_CIKTI_HAZIR = 602;
// Output-stream flags: the transform provides (or can provide) its own output samples.
inline constexpr std::uint32_t ORNEKLERI_SAGLAR = 0x100;
inline constexpr std::uint32_t ORNEK_SAGLAYABILIR = 0x200;

struct CiktiAkisBilgisi {
    std::uint32_t bayraklar = 0;
    std::uint32_t boyut = 0;
};

// One activated hardware encoder transform. Each failing call throws Hata.
class DonanimDonusturucu {
public:
    virtual ~DonanimDonusturucu() = default;
    virtual void async_kilidi_ac() = 0;
    virtual void kodlayici_arayuzu_al() = 0;
    virtual void ayar_yaz(KodlayiciAyari ayar, std::uint32_t deger) = 0;
    virtual void cikti_turu_ayarla(const MedyaTuru& tur) = 0;
    virtual void girdi_turu_ayarla(const MedyaTuru& tur) = 0;
    virtual CiktiAkisBilgisi cikti_akis_bilgisi() = 0;
    virtual void mesaj(DonusturucuMesaji m) = 0;
    virtual void olay_ureticisi_al() = 0;
    // The next event's type without waiting; nothing when no event is queued.
    virtual std::optional<std::uint32_t> olay_al() = 0;
    // One NV12 sample with its time and duration in 100 ns units.
    virtual void girdi_ver(const Baytlar& nv12, std::int64_t zaman, std::int64_t sure) = 0;
    // One output; with a size, the caller supplies a sample of that many bytes. Nothing when the
    // transform needs more input.
    virtual std::optional<Baytlar> cikti_al(std::optional<std::uint32_t> ornek_boyutu) = 0;
};

// One activation object of the enumeration.
class DonanimEtkinlestirici {
public:
    virtual ~DonanimEtkinlestirici() = default;
    virtual std::optional<std::string> ad() = 0;
    virtual std::unique_ptr<DonanimDonusturucu> etkinlestir() = 0;
    virtual void kapat() = 0;
};

// The media framework: started once, lists hardware NV12-to-H.264 encoders in its preferred order.
class MedyaSistemi {
public:
    virtual ~MedyaSistemi() = default;
    virtual bool baslat() = 0;
    virtual std::vector<std::unique_ptr<DonanimEtkinlestirici>> kodlayicilari_listele() = 0;

private:
    friend bool mf_baslat(MedyaSistemi& sistem);
    std::once_flag baslatma_;
    bool basladi_ = false;
};

// This system's framework (lives for the process); implemented by the stand-in layer.
MedyaSistemi& yerel_medya_sistemi();

// An open hardware encoder for one frame size.
struct MfKodlayici {
    std::string ad;
    Baytlar nv12;
    bool cagiran_ayirir = false;
    std::uint32_t cikti_boyutu = 0;
    std::chrono::steady_clock::time_point baslangic;
    std::unique_ptr<DonanimDonusturucu> donusturucu;
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::uint32_t kbit = 0;
    std::uint32_t girdi_istekleri = 0;

    MfKodlayici() = default;
    MfKodlayici(const MfKodlayici&) = delete;
    MfKodlayici& operator=(const MfKodlayici&) = delete;
    ~MfKodlayici();  // closes through mf_kapat
};

inline constexpr const char* MF_BASLATILAMADI = "Media Foundation başlatılamadı";
inline constexpr const char* DONANIM_KODLAYICI_YOK = "donanım H.264 kodlayıcısı yok";

// Starts the framework once per framework object; the outcome is remembered.
bool mf_baslat(MedyaSistemi& sistem);
// The first listed encoder that opens; else the last error, prefixed with that encoder's name.
std::unique_ptr<MfKodlayici> mf_kodlayici_ac(MedyaSistemi& sistem, std::uint32_t genislik, std::uint32_t yukseklik,
                                             std::uint32_t kbit, std::uint8_t fps);
// The bytes produced during this call; empty when the encoder asked for no input within 50 ms.
Baytlar mf_kodla(MfKodlayici& m, const Kare& kare, std::uint32_t kbit, bool anahtar_zorla);
void mf_kapat(MfKodlayici& m);
std::string mft_adi(DonanimEtkinlestirici& e);
void mf_cikti_al(MfKodlayici& m, Baytlar& sonuc);
void mf_cikti_bosalt(MfKodlayici& m, Baytlar& sonuc);
// BGRA to NV12 (Y plane, then interleaved U, V); an odd last row or column only adds Y.
void bgra_nv12(const Kare& kare, Baytlar& tampon);

}  // namespace cekirdek
