/*
 * Keeps two sealed files in the data folder, one with the permanent password and one with a map
 * from target to password. Writers seal the new content first, then move a damaged old file aside,
 * and only then replace it through atomik_yaz, so a sealing failure leaves the disk as it was.
 * Lookups and changes in the map both go through sifre_anahtari, so the same target reaches the
 * same entry. Nothing is cached: each read opens the file again.
 */
#include "kayit/sifreler.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include "kayit/json_kodlama.hpp"
#include "kimlik/kimlik.hpp"
#include "kayit/metin.hpp"
#include "sistem/muhur.hpp"
#include "sistem/sistem_hatasi.hpp"
#include "kayit/veri.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

constexpr std::size_t KALICI_SIFRE_ASGARI = 8;

std::span<const std::uint8_t> bayt(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Wipes a buffer that held secrets when it goes out of scope.
struct Silinen {
    // A reference, so the buffer has to be declared before its Silinen and outlive it.
    Baytlar& b;
    ~Silinen() { sodium_memzero(b.data(), b.size()); }
};

// The map, or none when the file exists but cannot be read, unsealed or parsed.
std::optional<std::map<std::string, std::string>> kayitlilari_yukle(bool& dosya_var) {
    dosya_var = false;
    Baytlar b;
    try {
        b = dosya_oku(kayitli_sifreler_yolu());
    } catch (const GirdiCiktiHatasi& h) {
        // A missing file is an empty map, from which a new store can start. Another read error
        // gives none with dosya_var set, which tells kayitli_sifre_yaz to move the old file aside.
        dosya_var = !h.bulunamadi();
        return h.bulunamadi() ? std::optional(std::map<std::string, std::string>{}) : std::nullopt;
    }
    dosya_var = true;
    try {
        Baytlar acik = sistem::muhru_ac(b);
        // Wipes the opened bytes on the way out, also when the JSON parser throws.
        Silinen s{acik};
        return json::metin_haritasi_oku(std::string_view(reinterpret_cast<const char*>(acik.data()), acik.size()));
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
}

}  // namespace

fs::path kalici_sifre_yolu() { return veri_dosyasi("kalici-sifre.bin"); }

void kalici_sifre_kaydet(const std::optional<std::string>& sifre) {
    fs::path yol = kalici_sifre_yolu();
    if (!sifre) {
        if (::unlink(yol.c_str()) != 0 && errno != ENOENT) {
            // Saved at once, because building the message may change errno.
            const int kod = errno;
            throw cekirdek::Hata(std::string(KALICI_SIFRE_SILINEMEDI) + " (" + yol_metni(yol) + ": " +
                                 sistem::turkce_sistem_hatasi(kod) +
                                 "). Şifre şimdilik kabul edilmiyor; ancak dosya silinene kadar Norvu Vezarov yeniden "
                                 "açıldığında yine geçerli olur.");
        }
        return;
    }
    // Counts scalars, not bytes: "şşşş" is eight bytes long but only four characters, and is
    // refused.
    if (skaler_sayisi(*sifre) < KALICI_SIFRE_ASGARI) throw cekirdek::Hata("Kalıcı şifre en az 8 karakter olmalı");
    Baytlar blob = sistem::muhurle(bayt(*sifre));
    // A damaged file is moved aside by the read itself.
    (void)kalici_sifre_oku();
    atomik_yaz(yol, blob, 0600);
}

bool kalici_sifre_dosyasi_var() { return var_mi(kalici_sifre_yolu()); }

std::optional<std::string> kalici_sifre_oku() {
    const fs::path yol = kalici_sifre_yolu();
    Baytlar b;
    try {
        b = dosya_oku(yol);
    } catch (const GirdiCiktiHatasi& h) {
        if (!h.bulunamadi()) uyari_yaz(yol_metni(yol) + " okunamadı (" + h.metin() + "); kalıcı şifre geçersiz.");
        return std::nullopt;
    }
    // Covers the sealed bytes as read from disk; the opened ones get their own Silinen below.
    Silinen dosya{b};
    try {
        Baytlar acik = sistem::muhru_ac(b);
        Silinen s{acik};
        std::string metin(acik.begin(), acik.end());
        // Opened bytes that are not UTF-8 are wiped and then fall through to the same move aside
        // as a failed unsealing.
        if (cekirdek::utf8_gecerli(metin)) return metin;
        sodium_memzero(metin.data(), metin.size());
    } catch (const cekirdek::Hata&) {
    }
    bozugu_kenara_al(yol, "açılamadı (bozuk ya da başka bir anahtarla mühürlenmiş)",
                     "Kalıcı şifre geçersiz; gözetimsiz erişim için yeniden belirleyin.");
    return std::nullopt;
}

std::string sifre_anahtari(std::string_view hedef) {
    if (auto n = cekirdek::numara_cozumle(hedef)) return std::to_string(*n);
    // " Sunucu" and "sunucu" both become "sunucu". Changing this rule would orphan entries stored
    // under the old keys.
    return kucuk_harf(bosluk_kirp(hedef));
}

fs::path kayitli_sifreler_yolu() { return veri_dosyasi("kayitli-sifreler.bin"); }

std::map<std::string, std::string> kayitli_sifreleri_oku() {
    // Left unset because kayitlilari_yukle assigns it before anything else. An unreadable store
    // looks empty here, so kayitli_sifre_yaz calls the loader itself to tell the two apart.
    bool var;
    return kayitlilari_yukle(var).value_or(std::map<std::string, std::string>{});
}

std::optional<std::string> kayitli_sifre_bul(std::string_view hedef) {
    auto m = kayitli_sifreleri_oku();
    auto it = m.find(sifre_anahtari(hedef));
    if (it == m.end()) return std::nullopt;
    return it->second;
}

void kayitli_sifre_yaz(std::string_view hedef, const std::optional<std::string>& sifre) {
    bool dosya_var = false;
    auto yuklenen = kayitlilari_yukle(dosya_var);
    bool bozuk = !yuklenen;
    std::map<std::string, std::string> m = yuklenen.value_or(std::map<std::string, std::string>{});
    std::string anahtar = sifre_anahtari(hedef);
    if (sifre) m[anahtar] = *sifre;
    else m.erase(anahtar);
    // Starts as an object, so removing the last entry stores an empty object and does not delete
    // the file.
    json::Cikti nesne = json::Cikti::object();
    for (const auto& [k, v] : m) nesne[k] = v;
    std::string metin = json::yazdir(nesne);
    Baytlar blob = sistem::muhurle(bayt(metin));
    // The plain JSON holds all the passwords, so it is wiped as soon as the sealed copy exists.
    sodium_memzero(metin.data(), metin.size());
    if (bozuk && dosya_var)
        bozugu_kenara_al(kayitli_sifreler_yolu(), "açılamadı (bozuk ya da başka bir anahtarla mühürlenmiş)",
                         "Kayıtlı şifreler yeni bir dosyada başlıyor.");
    atomik_yaz(kayitli_sifreler_yolu(), blob, 0600);
}

std::size_t kayitli_sifre_sayisi() { return kayitli_sifreleri_oku().size(); }

void kayitli_sifreleri_sil() {
    if (::unlink(kayitli_sifreler_yolu().c_str()) != 0) throw GirdiCiktiHatasi(errno);
}

}  // namespace uygulama
