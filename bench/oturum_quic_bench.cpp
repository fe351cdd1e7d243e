// Connection set-up plus the password handshake on loopback, host acceptor included.
#include <future>
#include <thread>

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "oturum/oturum.hpp"

using namespace cekirdek;

namespace {

asio::awaitable<void> baglan_ve_kanitla(asio::ip::udp::endpoint adres, const BaglananElSikismaGirdisi& g) {
    QuicUcu uc = oturum_istemci_ucu(co_await asio::this_coro::executor);
    QuicBaglantisi c = co_await quic_baglan(uc, adres);
    QuicAkisi akis = co_await c.cift_yonlu_ac();
    co_await baglanan_el_sikisma(akis, akis, g, tls_disa_aktar(c));
    co_await mesaj_oku(akis);  // the host's acceptance
    c.kapat(0, "bitti");
}

void BM_QuicBaglantiVeElSikisma(benchmark::State& st) {
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::thread t([&] { io.run(); });
    auto b = std::make_shared<HostBaglami>();
    b->kimlik = imza_anahtari_uret();
    b->gecici_sifre->ata("gecici7");
    b->oturumdan_sonra_yenile = false;
    BaglananElSikismaGirdisi g;
    g.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
    g.girilen_sifre = "gecici7";
    QuicUcu host = sunucu_yapilandirmasi(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
    auto dinleme = asio::co_spawn(io, uc_nokta_dinle(host, b), asio::use_future);
    for (auto _ : st) {
        asio::co_spawn(io, baglan_ve_kanitla(host.yerel_adres(), g), asio::use_future).get();
        // The next viewer would get the busy answer until the host's connection task has ended.
        while (b->mesgul->load()) std::this_thread::yield();
    }
    // The accept loop must end before the runtime goes, so that no endpoint outlives it.
    asio::post(io, [&] { host.kapat(); });
    dinleme.get();
    host = QuicUcu();
    is.reset();
    io.stop();
    t.join();
}
BENCHMARK(BM_QuicBaglantiVeElSikisma)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
