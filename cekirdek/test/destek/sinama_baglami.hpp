// A host context and the viewer's handshake data that proves itself to it, for session tests.
#pragma once

#include <memory>

#include "oturum/baglanan.hpp"
#include "temel/kanal.hpp"
#include "oturum/oturum.hpp"

namespace cekirdek::test {

inline constexpr const char* SINAMA_SIFRESI = "gecici7";

// "Muhasebe" with a fresh identity, its derived number and the temporary password above.
inline std::shared_ptr<HostBaglami> sinama_baglami() {
    auto b = std::make_shared<HostBaglami>();
    b->ad = "Muhasebe";
    b->klavye = "tr-TR";
    b->kimlik = imza_anahtari_uret();
    b->numara->store(numara_hesapla(b->kimlik.acik));
    b->gecici_sifre->ata(SINAMA_SIFRESI);
    b->son_yenileme->ata(std::chrono::steady_clock::now());
    return b;
}

// "Destek" with a fresh identity, the right password and the host's key as the expected one.
inline BaglananElSikismaGirdisi sinama_izleyicisi(const HostBaglami& b) {
    BaglananElSikismaGirdisi g;
    g.gorunen_ad = "Destek";
    g.klavye_duzeni = "bilinmiyor";
    g.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
    g.girilen_sifre = SINAMA_SIFRESI;
    g.beklenen_anahtar = b.kimlik.acik;
    return g;
}

// The window's ends of a viewer session's channels (pictures, input, messages for the host, the
// opening report); izleyici_kanallari puts the session's ends into its input.
struct IzleyiciUclari {
    KanalAlici<EkranKaresi> pencere;
    KanalGonderici<GirdiOlayi> girdi;
    KanalGonderici<OturumMesaji> giden;
    std::shared_ptr<TekAtim<OturumBilgisi>> bilgi;
};
inline IzleyiciUclari izleyici_kanallari(asio::any_io_executor ex, BaglananOturumGirdisi& g) {
    IzleyiciUclari u;
    auto kareler = sinirli_kanal<EkranKaresi>(ex, KARE_KANALI);
    g.kare_gonderici = std::move(kareler.first);
    u.pencere = std::move(kareler.second);
    auto girdiler = sinirli_kanal<GirdiOlayi>(ex, GIRDI_KANALI);
    g.girdi_alici = std::move(girdiler.second);
    u.girdi = std::move(girdiler.first);
    auto gidenler = sinirli_kanal<OturumMesaji>(ex, GIDEN_KANALI);
    g.giden_alici = std::move(gidenler.second);
    u.giden = std::move(gidenler.first);
    u.bilgi = std::make_shared<TekAtim<OturumBilgisi>>(ex);
    g.bilgi_gonderici = u.bilgi;
    return u;
}

}  // namespace cekirdek::test
