/*
 * Gathers a user's identity, permanent password, number and alias into one sealed record, and
 * unpacks that record on the service's side. An installing process calls devir_hazirla and then
 * devir_yaz_muhurlu; hizmet_devrini_al later opens the result and writes the identity before the
 * other values. The record is deleted only through devri_bitir, so a return before that point
 * leaves it to be tried again. For an update, an identity the service already has wins over the
 * one in the record.
 */
#include "hizmet/devir.hpp"

#include <unistd.h>

#include "hizmet/hizmet.hpp"
#include "kayit/metin.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/veri.hpp"
#include "sistem/muhur.hpp"
#include "temel/hata.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

constexpr std::string_view GUNCELLEME_METNI = "güncelleme: hizmetin kimliği, kalıcı şifresi ve numarası korundu";
// Compared with skaler_sayisi, which counts characters and not bytes: seven "ş" take 14 bytes in
// UTF-8 but are still one short.
constexpr std::size_t KALICI_ASGARI = 8;

std::string metin_of(const Baytlar& b) { return std::string(b.begin(), b.end()); }

// Nothing is trimmed, so a final newline stays part of the value. Text that is not valid UTF-8
// counts as none, because the value has to travel inside JSON.
std::optional<std::string> metin_dosyasi(const fs::path& yol) {
    try {
        std::string m = metin_of(dosya_oku(yol));
        if (cekirdek::utf8_gecerli(m)) return m;
    } catch (const cekirdek::Hata&) {
    }
    return std::nullopt;
}

Baytlar ac(std::span<const std::uint8_t> blob, const std::optional<fs::path>& anahtar) {
    return anahtar ? sistem::muhru_ac(blob, *anahtar) : sistem::muhru_ac(blob);
}

// A value is the whole file; none deletes it. Failures do not stop the takeover.
void metin_yaz_ya_da_sil(const fs::path& yol, const std::optional<std::string>& deger) {
    try {
        if (deger) atomik_yaz(yol, *deger, 0600);
        else ::unlink(yol.c_str());
    } catch (const cekirdek::Hata&) {
    }
}

// Removing the file is what marks the handover as done; without it the next start would apply the
// same record again.
void devri_bitir(const fs::path& devir, std::string_view satir) {
    ::unlink(devir.c_str());
    hizmet_gunlugune_yaz(satir);
}

}  // namespace

std::optional<Devir> devir_hazirla(const fs::path& veri, bool guncelleme, const std::optional<fs::path>& anahtar) {
    Devir d;
    try {
        if (auto i = muhurlu_icerik_coz(dosya_oku(veri / "kimlik.bin"), anahtar)) d.kimlik = std::move(i->veri);
    } catch (const cekirdek::Hata&) {
    }
    // A failed read or unsealing leaves `kimlik` empty, so this one test covers those cases as
    // well as a wrong length.
    if (d.kimlik.size() != 32) return std::nullopt;
    try {
        const Baytlar s = ac(dosya_oku(veri / "kalici-sifre.bin"), anahtar);
        if (std::string m = metin_of(s); cekirdek::utf8_gecerli(m)) d.kalici = std::move(m);
    } catch (const cekirdek::Hata&) {
    }
    d.numara = metin_dosyasi(veri / "numara.txt");
    d.takma = metin_dosyasi(veri / "takma-ad.txt");
    d.guncelleme = guncelleme;
    return d;
}

void devir_yaz_muhurlu(const Devir& d, const fs::path& klasor) {
    const std::string json = devir_yaz(d);
    // Machine scope, because the process that opens the record runs as the service and not as the
    // user who sealed it.
    const Baytlar blob = sistem::muhurle(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()),
                                           sistem::MuhurKapsami::Makine);
    atomik_yaz(klasor / DEVIR_DOSYASI, blob, 0600);
}

void hizmet_devrini_al(const fs::path& klasor) {
    const fs::path yol = klasor / DEVIR_DOSYASI;
    Baytlar blob;
    try {
        blob = dosya_oku(yol);
    } catch (const cekirdek::Hata&) {
        // No handover waiting is the ordinary start, so it is not logged.
        return;
    }
    Baytlar json;
    try {
        json = sistem::muhru_ac(blob);
    } catch (const cekirdek::Hata&) {
        hizmet_gunlugune_yaz("devir çözülemedi");
        return;
    }
    Devir d;
    try {
        d = devir_oku(metin_of(json));
    } catch (const cekirdek::Hata&) {
        return;
    }
    if (d.kimlik.size() != 32) {
        hizmet_gunlugune_yaz("devir yazılamadı: kimlik 32 bayt değil (" + std::to_string(d.kimlik.size()) + ")");
        return;
    }
    const fs::path veri = veri_klasoru();
    const fs::path kimlik = veri / "kimlik.bin";
    // The service's own identity must survive an update, so the record is dropped without writing
    // any of its values.
    if (d.guncelleme && var_mi(kimlik)) return devri_bitir(yol, GUNCELLEME_METNI);
    try {
        muhurlu_dosya_yaz(kimlik, d.kimlik);
    } catch (const cekirdek::Hata& h) {
        hizmet_gunlugune_yaz("devir yazılamadı: " + h.metin());
        return;
    }
    // An update that found no identity restores only that; password, number and alias stay as they
    // are in the data folder.
    if (d.guncelleme) return devri_bitir(yol, GUNCELLEME_METNI);
    // A password too short to store is refused and passed over, as a setting would be.
    if (!d.kalici || skaler_sayisi(*d.kalici) >= KALICI_ASGARI) {
        try {
            // A failure here comes after the identity was written; the next start writes the same
            // 32 bytes again, so repeating does no harm. A password of none is passed on too.
            kalici_sifre_kaydet(d.kalici);
        } catch (const cekirdek::Hata& h) {
            hizmet_gunlugune_yaz("devir yazılamadı: " + h.metin());
            return;
        }
    }
    metin_yaz_ya_da_sil(veri / "numara.txt", d.numara);
    metin_yaz_ya_da_sil(veri / "takma-ad.txt", d.takma);
    devri_bitir(yol, "kimlik devralındı");
}

}  // namespace uygulama
