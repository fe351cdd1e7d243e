// QUIC transport on loopback: bulk throughput on one stream, latency of small unit streams at
// 30 per second, and connection set-up time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "tasima/tasima.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using asio::ip::udp;

namespace {

// Runs `f` on an io_context of two threads and waits for it.
template <class F>
void calistir(F f) {
    asio::io_context io;
    std::exception_ptr hata;
    asio::co_spawn(io, f(io.get_executor()), [&](std::exception_ptr e) {
        hata = e;
        io.stop();
    });
    std::thread t([&] { io.run(); });
    io.run();
    t.join();
    if (hata) std::rethrow_exception(hata);
}

udp::endpoint geri_dongu(const QuicUcu& u) { return {asio::ip::make_address("127.0.0.1"), u.yerel_adres().port()}; }

struct Cift {
    QuicBaglantisi istemci, sunucu;
};

asio::awaitable<Cift> baglan(QuicUcu& s, QuicUcu& i) {
    Cift c;
    auto kabul = [&]() -> asio::awaitable<void> { c.sunucu = co_await s.kabul(); };
    auto bag = [&]() -> asio::awaitable<void> { c.istemci = co_await quic_baglan(i, geri_dongu(s)); };
    co_await (kabul() && bag());
    co_return c;
}

QuicUcu sunucu(asio::any_io_executor ex) {
    return sunucu_ucu(ex, {asio::ip::make_address("127.0.0.1"), 0}, sunucu_yapilandir(OTURUM_ALPN));
}

void BM_TasimaTopluAkis(benchmark::State& state) {
    const std::size_t toplam = 64u << 20;
    std::int64_t islenen = 0;
    for (auto _ : state) {
        calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto s = sunucu(ex);
            auto i = uc_olustur(ex, OTURUM_ALPN);
            Cift c = co_await baglan(s, i);
            Baytlar parca(256 * 1024, 0x5A);
            auto yaz = [&]() -> asio::awaitable<void> {
                QuicAkisi a = co_await c.istemci.tek_yonlu_ac();
                for (std::size_t g = 0; g < toplam; g += parca.size()) co_await a.yaz(parca);
                a.bitir();
                co_await a.bitis_bekle();
            };
            auto oku = [&]() -> asio::awaitable<void> {
                QuicAkisi a = co_await c.sunucu.tek_yonlu_kabul();
                std::vector<std::uint8_t> b(64 * 1024);
                std::size_t alinan = 0;
                for (;;) {
                    std::size_t n = co_await a.oku(b);
                    if (n == 0) break;
                    alinan += n;
                }
                if (alinan != toplam) throw std::runtime_error("eksik veri");
            };
            co_await (yaz() && oku());
        });
        islenen += static_cast<std::int64_t>(toplam);
    }
    state.SetBytesProcessed(islenen);
}
BENCHMARK(BM_TasimaTopluAkis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 30 unit streams per second; each carries its send time, the receiver takes the delay.
void BM_TasimaKucukAkisGecikmesi(benchmark::State& state) {
    std::vector<double> gecikmeler;
    for (auto _ : state) {
        calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto s = sunucu(ex);
            auto i = uc_olustur(ex, OTURUM_ALPN);
            Cift c = co_await baglan(s, i);
            constexpr int N = 90;
            auto gonder = [&]() -> asio::awaitable<void> {
                asio::steady_timer t(ex);
                for (int k = 0; k < N; ++k) {
                    QuicAkisi a = co_await c.sunucu.tek_yonlu_ac();
                    std::int64_t an = std::chrono::steady_clock::now().time_since_epoch().count();
                    Baytlar b(2000, 1);
                    std::copy_n(reinterpret_cast<const std::uint8_t*>(&an), sizeof an, b.begin());
                    co_await a.yaz(b);
                    a.bitir();
                    t.expires_after(33ms);
                    co_await t.async_wait(asio::use_awaitable);
                }
            };
            auto al = [&]() -> asio::awaitable<void> {
                for (int k = 0; k < N; ++k) {
                    QuicAkisi a = co_await c.istemci.tek_yonlu_kabul();
                    Baytlar b = co_await a.sona_kadar_oku(1 << 20);
                    std::int64_t an;
                    std::copy_n(b.begin(), sizeof an, reinterpret_cast<std::uint8_t*>(&an));
                    auto simdi = std::chrono::steady_clock::now().time_since_epoch().count();
                    gecikmeler.push_back(static_cast<double>(simdi - an) / 1e6);
                }
            };
            co_await (gonder() && al());
        });
    }
    std::sort(gecikmeler.begin(), gecikmeler.end());
    auto yuzdelik = [&](double p) { return gecikmeler[static_cast<std::size_t>(p * (gecikmeler.size() - 1))]; };
    state.counters["p50_ms"] = yuzdelik(0.50);
    state.counters["p95_ms"] = yuzdelik(0.95);
    state.counters["en_cok_ms"] = gecikmeler.back();
}
BENCHMARK(BM_TasimaKucukAkisGecikmesi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TasimaBaglantiKurulumu(benchmark::State& state) {
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::thread t([&] { io.run(); });
    QuicUcu s = sunucu(io.get_executor());
    QuicUcu i = uc_olustur(io.get_executor(), OTURUM_ALPN);
    for (auto _ : state) {
        auto f = asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                Cift c = co_await baglan(s, i);
                c.istemci.kapat(0, "bitti");
            },
            asio::use_future);
        f.get();
    }
    s.kapat();
    i.kapat();
    is.reset();
    io.stop();
    t.join();
}
BENCHMARK(BM_TasimaBaglantiKurulumu)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
