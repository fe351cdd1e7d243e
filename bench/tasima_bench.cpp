// QUIC transport on loopback: bulk throughput on one stream, latency of small unit streams at
// 30 per second, and connection set-up time.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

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
#include "../cekirdek/test/destek/yarim_acik_arayan.hpp"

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
    // The handler keeps any exception for the caller, then stops the context, so both threads
    // leave run() even if other work is still queued. `f` lives until this function returns, which
    // a coroutine lambda needs because it reads its captures through the closure.
    asio::co_spawn(io, f(io.get_executor()), [&](std::exception_ptr e) {
        hata = e;
        io.stop();
    });
    std::thread t([&] { io.run(); });
    io.run();
    t.join();
    // Read only after join(), so the write to `hata` is finished whichever thread ran the handler.
    if (hata) std::rethrow_exception(hata);
}

// Servers here bind to port 0, so the port has to be read back from the endpoint.
udp::endpoint geri_dongu(const QuicUcu& u) { return {asio::ip::make_address("127.0.0.1"), u.yerel_adres().port()}; }

struct Cift {
    QuicBaglantisi istemci, sunucu;
};

// Accepting and connecting must run together: awaiting accept first would wait for a client that
// has not started. Each half writes its own member of `c`, and this frame, which both lambdas
// refer to, stays alive until both are done.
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
        // Endpoints and handshake are made anew inside the timed loop, so their cost is part of
        // the throughput figure.
        calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto s = sunucu(ex);
            auto i = uc_olustur(ex, OTURUM_ALPN);
            Cift c = co_await baglan(s, i);
            Baytlar parca(256 * 1024, 0x5A);
            auto yaz = [&]() -> asio::awaitable<void> {
                QuicAkisi a = co_await c.istemci.tek_yonlu_ac();
                // 64 MiB in pieces of 256 KiB is exactly 256 writes. A total that is not a
                // multiple of the piece would overshoot and fail the reader's length check.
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
                // A short or long transfer throws through `&&` and calistir, so it ends the run
                // instead of giving a wrong rate.
                if (alinan != toplam) throw std::runtime_error("eksik veri");
            };
            co_await (yaz() && oku());
        });
        islenen += static_cast<std::int64_t>(toplam);
    }
    state.SetBytesProcessed(islenen);
}
// Wall time, because part of the work runs on a thread other than the benchmark's own.
BENCHMARK(BM_TasimaTopluAkis)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 30 unit streams per second; each carries its send time, the receiver takes the delay.
void BM_TasimaKucukAkisGecikmesi(benchmark::State& state) {
    std::vector<double> gecikmeler;
    for (auto _ : state) {
        calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto s = sunucu(ex);
            auto i = uc_olustur(ex, OTURUM_ALPN);
            Cift c = co_await baglan(s, i);
            // 90 units at 33 ms take about 3 seconds. Both loops share this count; a receiver
            // expecting more would wait for a stream that never comes.
            constexpr int N = 90;
            auto gonder = [&]() -> asio::awaitable<void> {
                asio::steady_timer t(ex);
                for (int k = 0; k < N; ++k) {
                    QuicAkisi a = co_await c.sunucu.tek_yonlu_ac();
                    // Taken after the stream is open, so waiting to open it is not counted. Both
                    // ends share one process, so their steady_clock values can be compared.
                    std::int64_t an = std::chrono::steady_clock::now().time_since_epoch().count();
                    Baytlar b(2000, 1);
                    std::copy_n(reinterpret_cast<const std::uint8_t*>(&an), sizeof an, b.begin());
                    co_await a.yaz(b);
                    a.bitir();
                    // Armed after the write, so the period is 33 ms plus the time the write took.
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
                    // Dividing by 1e6 gives milliseconds when the clock ticks in nanoseconds. Only
                    // this coroutine appends, so the vector needs no lock.
                    gecikmeler.push_back(static_cast<double>(simdi - an) / 1e6);
                }
            };
            co_await (gonder() && al());
        });
    }
    std::sort(gecikmeler.begin(), gecikmeler.end());
    // Needs sorted, non-empty samples. The index is rounded down: with 90 samples p95 is 0.95 * 89
    // = 84.55, so element 84.
    auto yuzdelik = [&](double p) { return gecikmeler[static_cast<std::size_t>(p * (gecikmeler.size() - 1))]; };
    state.counters["p50_ms"] = yuzdelik(0.50);
    state.counters["p95_ms"] = yuzdelik(0.95);
    state.counters["en_cok_ms"] = gecikmeler.back();
}
BENCHMARK(BM_TasimaKucukAkisGecikmesi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TasimaBaglantiKurulumu(benchmark::State& state) {
    asio::io_context io;
    // Keeps run() from returning while no handshake is in progress between iterations.
    auto is = asio::make_work_guard(io);
    std::thread t([&] { io.run(); });
    // Both endpoints are reused by every iteration, so only connection set-up and the client's
    // close are timed.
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
        // Blocks until the coroutine ends and rethrows its exception here.
        f.get();
    }
    s.kapat();
    i.kapat();
    is.reset();
    io.stop();
    t.join();
}
BENCHMARK(BM_TasimaBaglantiKurulumu)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What a flood of handshakes that never finish costs the server: its thread's CPU for each
// Initial, and how many it holds afterwards. Argument 0: silent callers (spoofed addresses, nobody
// reads the Retry); 1: callers that answer every Retry from 16 addresses.
void BM_YarimAcikSel(benchmark::State& state) {
    const bool yanitlayan = state.range(0) == 1;
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    QuicUcu s = sunucu(io.get_executor());
    std::thread t([&] { io.run(); });
    clockid_t saat;
    // The clock of the server's thread alone; the prober runs on the benchmark thread and is not
    // charged.
    pthread_getcpuclockid(t.native_handle(), &saat);
    auto cpu = [&] {
        timespec z{};
        clock_gettime(saat, &z);
        return double(z.tv_sec) * 1e6 + double(z.tv_nsec) / 1e3;
    };
    std::vector<asio::ip::address> kaynaklar;
    for (int i = 0; i < 16; ++i) kaynaklar.push_back(asio::ip::make_address("127.0.3." + std::to_string(i + 1)));
    // The last source only tells when the server has handled everything sent before it.
    kaynaklar.push_back(asio::ip::make_address("127.0.4.1"));
    test::YarimAcikArayan arayan(kaynaklar, geri_dongu(s), true);
    // Index 16, the marker. Taking `i` modulo this value spreads the flood over sources 0 to 15
    // and never touches the marker.
    const std::size_t isaretci = kaynaklar.size() - 1;
    constexpr int N = 1000;
    double toplam_cpu = 0;
    for (auto _ : state) {
        const double once = cpu();
        for (int i = 0; i < N; ++i) {
            arayan.gonder(std::size_t(i) % isaretci);
            // Answers are collected after every 64 sends, four per source. The last such round is
            // at i = 959, leaving 40 sends for the pass after the loop.
            if (yanitlayan && i % 64 == 63) {
                for (std::size_t k = 0; k < isaretci; ++k)
                    while (auto p = arayan.retry_yaniti(k, 0)) arayan.ham_gonder(k, *p);
            }
        }
        if (yanitlayan)
            for (std::size_t k = 0; k < isaretci; ++k)
                while (auto p = arayan.retry_yaniti(k, 200)) arayan.ham_gonder(k, *p);
        arayan.gonder(isaretci);
        // The CPU clock is read only once the marker is answered; earlier, queued packets would be
        // missing from the sum.
        if (!arayan.retry_yaniti(isaretci, 10'000)) {
            state.SkipWithError("sunucu yanıt vermedi");
            break;
        }
        toplam_cpu += cpu() - once;
    }
    // Counts first packets only, so with argument 1 the cost of handling the answers is spread
    // over them too.
    const double adim = double(state.iterations()) * N;
    state.counters["cpu_us_her_initial"] = adim > 0 ? toplam_cpu / adim : 0;
    // What they hold is the host's RSS in the end-to-end flood test: the prober's own connections
    // live in this process too.
    state.counters["tutulan_yarim_acik"] = double(s.yarim_acik_sayisi());
    // Closed only after the half-open count has been read.
    s.kapat();
    is.reset();
    io.stop();
    t.join();
}
BENCHMARK(BM_YarimAcikSel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
