// A host context and the viewer's handshake data that proves itself to it, for session tests.
#pragma once

#include <memory>

#include "oturum.hpp"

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

}  // namespace cekirdek::test
