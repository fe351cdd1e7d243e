// The update site, the built-in key and the signed manifest.
#include <unistd.h>

#include <cstdlib>

#include "calisma/secenekler.hpp"
#include "guncelleme/guncelleme.hpp"
#include "guncelleme/http.hpp"
#include "guncelleme/imza.hpp"
#include "guncelleme/yerlesik.hpp"
#include "kayit/json_kodlama.hpp"
#include "kimlik/kimlik.hpp"
#include "temel/hata.hpp"
#include "temel/ikili.hpp"

namespace uygulama {

using cekirdek::Hata;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds MANIFEST_SURESI{10};
// A manifest is a few hundred bytes; anything this large is no manifest.
constexpr std::size_t MANIFEST_SINIRI = 1u << 20;

constexpr std::string_view IMZA_GECERSIZ = "Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı";

// The members of the served envelope; missing ones, those that are not strings, and both when
// the body is no object, are empty.
struct Zarf {
    std::string belge, imza;
};

Zarf zarf_oku(std::string_view govde) {
    json::Okuyucu o(govde);
    Zarf z;
    if (o.bak() == '{') {
        o.nesne_oku([&](const std::string& ad) {
            std::string* hedef = ad == "belge" ? &z.belge : ad == "imza" ? &z.imza : nullptr;
            if (hedef && o.bak() == '"') {
                *hedef = o.metin_oku();
                return;
            }
            if (hedef) hedef->clear();
            o.deger_atla();
        });
    } else {
        o.deger_atla();
    }
    o.bitti();
    return z;
}

}  // namespace

std::string guncelleme_sitesi() {
    std::string site(yerlesik_site());
    if (const char* s = std::getenv("NORVU_SITE"); s && cekirdek::utf8_gecerli(s)) site = s;
    while (site.ends_with('/')) site.pop_back();
    return site;
}

fs::path guncelleme_klasoru() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    // Per user: a shared folder would let another user plant or swap the file that is run.
    return tmp / ("NorvuConnect-guncelleme-" + std::to_string(::geteuid()));
}

GuncellemeKaynagi guncelleme_kaynagi() {
    return {guncelleme_sitesi(), std::string(yerlesik_anahtar()), guncelleme_klasoru()};
}

Surum surum_bilgisi_getir(const GuncellemeKaynagi& k) {
    const std::string govde = http_govde_al(k.site + "/surum/windows.json", MANIFEST_SURESI, MANIFEST_SINIRI);
    Zarf z;
    try {
        z = zarf_oku(govde);
    } catch (const json::JsonHatasi&) {
        // The reader's own text is English and about positions; the user needs the plain fact.
        throw Hata("Sunucunun yanıtı sürüm bilgisi değil (JSON okunamadı); güncelleme yapılmadı");
    }
    const auto anahtar = guncelleme_anahtari_coz(k.anahtar);
    if (!anahtar) throw Hata("güncelleme anahtarı yok");
    const auto imza = surum_imzasi_coz(z.imza);
    if (!imza || !cekirdek::imza_dogrula(*anahtar, std::span(reinterpret_cast<const std::uint8_t*>(z.belge.data()), z.belge.size()), *imza))
        throw Hata(std::string(IMZA_GECERSIZ));
    Surum s;
    try {
        s = surum_oku(z.belge);
    } catch (const Hata&) {
        throw Hata(std::string(IMZA_GECERSIZ));
    }
    if (!surum_kullanilir(s)) throw Hata(std::string(IMZA_GECERSIZ));
    return s;
}

Surum surum_bilgisi_getir() { return surum_bilgisi_getir(guncelleme_kaynagi()); }

std::optional<Surum> yeni_surum_bul(const GuncellemeKaynagi& k) {
    Surum s = surum_bilgisi_getir(k);
    if (s.yapi > YAPI_NUMARASI) return s;
    return std::nullopt;
}

std::optional<Surum> yeni_surum_bul() { return yeni_surum_bul(guncelleme_kaynagi()); }

}  // namespace uygulama
