// Memory per unit stream on a long session: the host side opens unidirectional streams of 2,000
// bytes, the viewer side reads each to its end and lets it go, as screen units travel. Heap bytes
// per stream after a warm-up, split into the QUIC library's share (its own allocations, counted)
// and the rest (our transport, session and Asio). One thread, so the heap figure is exact.
#include <malloc.h>

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>

#include "tasima/tasima.hpp"

using namespace cekirdek;
using namespace asio::experimental::awaitable_operators;

namespace {

// In use on the heap, mapped blocks and the QUIC library's page pool included.
std::int64_t yigin() {
    const auto m = mallinfo2();
    return std::int64_t(m.uordblks + m.hblkhd + kutuphane_havuz_bellegi());
}

asio::awaitable<void> akislar(QuicBaglantisi gonderen, QuicBaglantisi alan, int n) {
    auto gonder = [&]() -> asio::awaitable<void> {
        const Baytlar b(2000, 7);
        for (int k = 0; k < n; ++k) {
            QuicAkisi a = co_await gonderen.tek_yonlu_ac();
            co_await a.yaz(b);
            a.bitir();
        }
    };
    auto al = [&]() -> asio::awaitable<void> {
        for (int k = 0; k < n; ++k) {
            QuicAkisi a = co_await alan.tek_yonlu_kabul();
            co_await a.sona_kadar_oku(1 << 20);
        }
    };
    co_await (gonder() && al());
}

void BM_TekYonluAkisBellegi(benchmark::State& st) {
    const int n = int(st.range(0));
    double kutuphane = 0, toplam = 0;
    for (auto _ : st) {
        asio::io_context io;
        std::exception_ptr hata;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto ex = co_await asio::this_coro::executor;
                auto s = sunucu_ucu(ex, {asio::ip::make_address("127.0.0.1"), 0}, sunucu_yapilandir(OTURUM_ALPN));
                auto i = oturum_istemci_ucu(ex);
                QuicBaglantisi host, izleyici;
                auto kabul = [&]() -> asio::awaitable<void> { host = co_await s.kabul(); };
                auto bag = [&]() -> asio::awaitable<void> {
                    izleyici = co_await quic_baglan(i, {asio::ip::make_address("127.0.0.1"), s.yerel_adres().port()});
                };
                co_await (kabul() && bag());
                co_await akislar(host, izleyici, 2000);  // tables, caches and the heap reach their size
                const std::int64_t y0 = yigin(), k0 = std::int64_t(kutuphane_bellegi());
                co_await akislar(host, izleyici, n);
                toplam = double(yigin() - y0) / n;
                kutuphane = double(std::int64_t(kutuphane_bellegi()) - k0) / n;
                izleyici.kapat(0, "bitti");
                s.kapat();
                i.kapat();
            },
            [&](std::exception_ptr e) { hata = e; });
        io.run();
        if (hata) std::rethrow_exception(hata);
    }
    st.counters["bayt_akis"] = toplam;
    st.counters["kutuphane_bayt_akis"] = kutuphane;
    st.counters["bizim_bayt_akis"] = toplam - kutuphane;
}
BENCHMARK(BM_TekYonluAkisBellegi)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
