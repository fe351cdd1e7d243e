#include "program/hizmet_komutlari.hpp"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "boru/istemci.hpp"
#include "calisma/ortam.hpp"
#include "hizmet/hizmet.hpp"
#include "hizmet/kurulum.hpp"
#include "kimlik/kimlik.hpp"
#include "sistem/oturum.hpp"
#include "temel/hata.hpp"
#include "temel/konsol_metni.hpp"

namespace uygulama {

namespace {

using cekirdek::Hata;
using namespace std::chrono_literals;

constexpr auto YENILE_SINIRI = 10s;
constexpr auto YANIT_YOKLAMA_ARALIGI = 100ms;
// The host may take this long for the clipboard: opening the display (10 s), three reads (5 s
// each) and the session's own look (3 s).
constexpr auto PANO_SINIRI = 40s;

// The host's reason, when it turned this connection away, after the command's own text (the
// error line makes it safe for the terminal).
std::string ret_ile(std::string metin, const std::string& ret) {
    if (!ret.empty()) metin += ": " + ret;
    return metin;
}

std::optional<HostBaglantisi> baglan(CalismaOrtami& ortam, std::string& ret) {
    auto ex = ortam.io.get_executor();
    return boru::hizmet_borusuna_baglan(ex, std::make_shared<boru::OlayKuyrugu>(ex), nullptr, &ret);
}

}  // namespace

void hizmet_yenile_komutu(GirisOrtami& o) {
    CalismaOrtami ortam;
    std::string ret;
    auto ayna = baglan(ortam, ret);
    if (!ayna) throw Hata(ret_ile("Bu oturumda hizmete bağlanılamadı", ret));
    auto& b = *ayna->boru_istemcisi;
    const Ayarlar ayarlar = b.son_ayarlar.kopya().value_or(Ayarlar{});
    boru::hizmete_gonder(b, boru::istemciden::Ayarlar{ayarlar});
    // Only the host's `Tamam` is a restart: it ends itself a moment after it.
    const auto son = std::chrono::steady_clock::now() + YENILE_SINIRI;
    for (;;) {
        // The loss first: a `Tamam` that came before it is in the slot by then.
        const bool koptu = b.koptu;
        if (auto y = boru::yanit_al(b)) {
            if (y->metin) throw Hata(*y->metin);
            break;
        }
        if (koptu) throw Hata("Hizmetle bağlantı yanıt gelmeden koptu; ayarlar kaydedilmemiş olabilir");
        if (std::chrono::steady_clock::now() >= son)
            throw Hata("Hizmet " + std::to_string(YENILE_SINIRI.count()) + " saniye içinde yanıt vermedi");
        std::this_thread::sleep_for(YANIT_YOKLAMA_ARALIGI);
    }
    o.cikti << "Hizmet yeniden başlatılıyor\n";
}

void hizmet_durum_komutu(const Argumanlar& a, GirisOrtami& o) {
    CalismaOrtami ortam;
    std::string ret;
    auto ayna = baglan(ortam, ret);
    if (!ayna) {
        // The service's own reason where the screen is one it cannot serve (a Wayland session).
        if (ret.empty()) ret = sistem::oturum_sec().not_;
        throw Hata(ret_ile(std::string("Bu oturumda hizmete bağlanılamadı (kurulu: ") +
                               (hizmet_kurulu_mu() ? "true" : "false") + ")",
                           ret));
    }
    // Texts from the host are data: they never make a line of their own.
    o.cikti << "Hizmet bağlı · numara " << cekirdek::numara_bicimle(ayna->numara->load()) << " · şifre "
            << cekirdek::konsol_metni(ayna->gecici->kopya()) << " · kalıcı şifre "
            << (ayna->kalici->kopya() ? "var" : "yok") << '\n';
    if (const auto i = ayna->internet->kopya(); i.metin) o.cikti << "İnternet: " << cekirdek::konsol_metni(*i.metin) << '\n';
    if (bayrak_var(a, "--pano")) {
        auto& b = *ayna->boru_istemcisi;
        boru::hizmete_gonder(b, boru::istemciden::PanoTani{});
        const auto son = std::chrono::steady_clock::now() + PANO_SINIRI;
        for (;;) {
            const bool koptu = b.koptu;
            if (auto y = boru::yanit_al(b)) {
                o.cikti << "Hizmetin panosu:\n" << y->metin.value_or("") << '\n';
                break;
            }
            // The lines above stand; the missing part is a failure, not an empty answer.
            if (koptu) throw Hata("Hizmetle bağlantı panonun durumu gelmeden koptu");
            if (std::chrono::steady_clock::now() >= son)
                throw Hata("Hizmet panonun durumunu " + std::to_string(PANO_SINIRI.count()) + " saniye içinde bildirmedi");
            std::this_thread::sleep_for(YANIT_YOKLAMA_ARALIGI);
        }
    }
    o.cikti << std::flush;
}

void hizmet_kur_kaldir_komutu(const Argumanlar& a, GirisOrtami& o) {
    const std::string& kelime = a.at(1);
    try {
        if (kelime == "kur") {
            const auto veri = secenek_degeri(a, "--veri");
            hizmeti_kur(veri ? std::optional<std::filesystem::path>(*veri) : std::nullopt);
        } else {
            hizmeti_kaldir();
        }
    } catch (const std::exception& e) {
        // The log keeps the outcome even when the console's is lost.
        hizmet_gunlugune_yaz(kelime + ": " + e.what());
        throw;
    }
    hizmet_gunlugune_yaz(kelime + ": tamam");
    o.cikti << (kelime == "kur" ? "Norvu Vezarov hizmeti kuruldu ve başlatıldı" : "Norvu Vezarov hizmeti kaldırıldı") << '\n';
}

}  // namespace uygulama
