// What the session benchmarks share: the host context on the synthetic screen, and the end of
// one viewer session.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "goruntu/yakalama.hpp"
#include "oturum/oturum.hpp"
#include "temel/kanal.hpp"

namespace bench {

// A host with password "gecici7" that keeps it after a session, on one synthetic 1280x720 screen.
inline std::shared_ptr<cekirdek::HostBaglami> sentetik_host_baglami() {
    using namespace cekirdek;
    auto b = std::make_shared<HostBaglami>();
    b->kimlik = imza_anahtari_uret();
    b->gecici_sifre->ata("gecici7");
    b->oturumdan_sonra_yenile = false;
    b->ekran_kaynagi = std::make_shared<Kilitli<std::shared_ptr<EkranKaynagi>>>();
    b->ekran_kaynagi->ata(sentetik_kaynak_yeni(1, 1280, 720));
    return b;
}

// Lets the window go (which ends the viewer session), reports its failure, and waits until the
// host is free for the next one.
template <class Kare>
void oturumu_bitir(benchmark::State& st, cekirdek::KanalAlici<Kare>& pencere, std::future<void>& oturum,
                   const cekirdek::HostBaglami& b) {
    pencere.birak();
    try {
        oturum.get();
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
    }
    while (b.mesgul->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace bench
