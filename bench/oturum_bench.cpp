// Cost of one password handshake: each side's SPAKE2 and confirmation work, and both sides
// together over an in-memory stream pair.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "oturum/oturum.hpp"

using namespace cekirdek;

namespace {

const Anahtar32 DISA{};

// The host's share: two slots, finishing both with the viewer's message, checking its confirmations.
void BM_HostKaniti(benchmark::State& st) {
    SpakeDurumu izleyici("gecici7");
    for (auto _ : st) {
        std::vector<SpakeDurumu> slotlar{SpakeDurumu("gecici7"), SpakeDurumu("0123456789abcdef0123456789abcdef")};
        auto anahtarlar = spake_hepsini_bitir(slotlar, izleyici.mesaj());
        auto onaylar = onaylari_hesapla(anahtarlar, DISA);
        auto i = eslesen_slot(anahtarlar, onaylar, DISA);
        benchmark::DoNotOptimize(onay_ozeti(etiket::HOST_ROLU, *anahtarlar[*i], DISA));
    }
}
BENCHMARK(BM_HostKaniti)->Unit(benchmark::kMicrosecond);

// The viewer's share: one instance finished against both host messages, confirmations, the check.
void BM_IzleyiciKaniti(benchmark::State& st) {
    std::vector<SpakeDurumu> slotlar{SpakeDurumu("gecici7"), SpakeDurumu("kalici")};
    for (auto _ : st) {
        SpakeDurumu s("gecici7");
        std::vector<std::optional<Anahtar32>> anahtarlar;
        for (const auto& h : slotlar) anahtarlar.push_back(s.bitir(h.mesaj()));
        auto onaylar = onaylari_hesapla(anahtarlar, DISA);
        std::vector<Anahtar32> host{onay_ozeti(etiket::HOST_ROLU, *anahtarlar[0], DISA)};
        benchmark::DoNotOptimize(host_onayi_eslesen(anahtarlar, host, DISA));
        benchmark::DoNotOptimize(onaylar);
    }
}
BENCHMARK(BM_IzleyiciKaniti)->Unit(benchmark::kMicrosecond);

asio::awaitable<void> izleyici_yurut(BellekAkisi a, const BaglananElSikismaGirdisi& g) {
    co_await baglanan_el_sikisma(a, a, g, DISA);
}
asio::awaitable<void> host_yurut(BellekAkisi a, HostBaglami& b) { co_await host_kaniti(a, a, b, DISA); }

// Both sides with every message framed and encoded.
void BM_TamElSikisma(benchmark::State& st) {
    HostBaglami b;
    b.kimlik = imza_anahtari_uret();
    b.gecici_sifre->ata("gecici7");
    BaglananElSikismaGirdisi g;
    g.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
    g.girilen_sifre = "gecici7";
    asio::io_context io;
    for (auto _ : st) {
        auto [h, v] = bellek_akis_cifti(io.get_executor());
        asio::co_spawn(io, host_yurut(std::move(h), b), asio::detached);
        asio::co_spawn(io, izleyici_yurut(std::move(v), g), asio::detached);
        io.run();
        io.restart();
    }
}
BENCHMARK(BM_TamElSikisma)->Unit(benchmark::kMicrosecond);

}  // namespace
