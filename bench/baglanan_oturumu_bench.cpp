// The viewer session against the real host session on loopback (synthetic 1280x720 screen):
// pictures per second at the window's channel, host hand-over to picture latency (p50, p95) and
// the process's CPU per picture. And the viewer's own work per unit: decode or apply, and
// acknowledge, through the lanes.
#include <algorithm>
#include <future>
#include <thread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "oturum/baglanan.hpp"
#include "goruntu/karo_plan.hpp"
#include "goruntu/kodlama.hpp"
#include "goruntu/yakalama.hpp"
#include "bench/destek.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

// User and system time of the whole process, so the host session, the viewer session and both io
// threads are counted together. Only the difference between two calls means anything. With 1 s
// 250,000 us of user time and 0 s 500,000 us of system time it gives 1.75.
double islemci_saniyesi() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// System clock rather than the steady one, because the result is compared with the time stamp a
// picture carries.
std::uint64_t simdi_us() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Sorts its own copy, so the caller's samples keep their order. The index is p times the size, cut
// to a whole number: five samples at 0.5 give 2.5, so index 2, the middle one. The clamp keeps p =
// 1 inside the vector, and no samples give 0.
double yuzdelik(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_BaglananOturumu(benchmark::State& st) {
    const bool karo = st.range(0) != 0;
    asio::io_context io;
    // Keeps run() from returning while nothing is queued yet.
    auto is = asio::make_work_guard(io);
    // The io context needs threads of its own, because the benchmark's thread blocks on the
    // picture channel and on the futures.
    std::thread t1([&] { io.run(); }), t2([&] { io.run(); });
    auto b = bench::sentetik_host_baglami();
    QuicUcu host = sunucu_yapilandirmasi(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
    auto dinleme = asio::co_spawn(io, uc_nokta_dinle(host, b), asio::use_future);

    std::size_t resim = 0;
    std::vector<double> gecikme;
    double islemci = 0, sure = 0;
    for (auto _ : st) {
        BaglananOturumGirdisi g;
        g.hedef_adres = host.yerel_adres();
        g.el_sikisma.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
        g.el_sikisma.girilen_sifre = "gecici7";
        // The announced version is the only thing that differs between the two runs of this
        // benchmark.
        g.el_sikisma.duyurulan_surum = karo ? 3 : 2;
        auto kareler = sinirli_kanal<EkranKaresi>(io.get_executor(), KARE_KANALI);
        g.kare_gonderici = std::move(kareler.first);
        KanalAlici<EkranKaresi> pencere = std::move(kareler.second);
        // Nothing is sent on this channel; its sending end stays in girdiler for as long as the
        // session runs.
        auto girdiler = sinirli_kanal<GirdiOlayi>(io.get_executor(), GIRDI_KANALI);
        g.girdi_alici = std::move(girdiler.second);
        auto oturum = asio::co_spawn(io, baglanan_oturumu(std::move(g)), asio::use_future);

        // The first picture starts the clock.
        if (!pencere.bekleyerek_al(20s)) {
            st.SkipWithError("no picture");
            break;
        }
        const double i0 = islemci_saniyesi();
        const auto t0 = std::chrono::steady_clock::now();
        // One wait can outlast the 3 s: begun at 2.9 s, it may end at 3.9 s. The rate is therefore
        // divided by the span measured after the loop, not by 3.
        while (std::chrono::steady_clock::now() - t0 < 3s) {
            auto k = pencere.bekleyerek_al(1s);
            if (!k) continue;
            const std::uint64_t varis = simdi_us();
            ++resim;
            // The subtraction is unsigned, so a stamp later than the arrival would wrap to a huge
            // number; the min turns that case into 0. 1,500 us become 1.5 ms.
            gecikme.push_back(double(varis - std::min(varis, k->zaman)) / 1000.0);
        }
        sure += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        islemci += islemci_saniyesi() - i0;
        bench::oturumu_bitir(st, pencere, oturum, *b);
    }
    st.counters["resim_s"] = double(resim) / std::max(sure, 1e-9);
    st.counters["p50_ms"] = yuzdelik(gecikme, 0.5);
    st.counters["p95_ms"] = yuzdelik(gecikme, 0.95);
    st.counters["islemci_ms_resim"] = 1000.0 * islemci / double(std::max<std::size_t>(resim, 1));

    // Closing is posted to an io thread, and the listener's end is awaited while those threads
    // still run. Only then are the guard and the context let go; stopped earlier, the context
    // would leave dinleme.get() waiting.
    asio::post(io, [&] { host.kapat(); });
    dinleme.get();
    host = QuicUcu();
    is.reset();
    io.stop();
    t1.join();
    t2.join();
}
BENCHMARK(BM_BaglananOturumu)->Arg(0)->Arg(1)->ArgName("karo")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The viewer's work for one video unit of 1280x720: through the lane, decoded, handed over and
// acknowledged.
void BM_BaglananVideoGecisi(benchmark::State& st) {
    auto kaynak = sentetik_kaynak_yeni(1, 1280, 720);
    Kodlayici k = kodlayici_yeni();
    std::vector<Baytlar> birimler;
    // Only unit 0 is asked for as a key frame, so the units must be decoded in this order.
    for (int i = 0; i < 60; ++i) birimler.push_back(kare_kodla(k, *kaynak->kare_al(0ns), 3000, 30, i == 0).baytlar);
    asio::io_context io;
    auto kanal = sinirli_kanal<EkranKaresi>(io.get_executor(), KARE_KANALI);
    Cozucu cozucu = cozucu_yeni();
    // Holds the decoder by reference, so the fresh one assigned at the restart below is used
    // without rebuilding this function.
    const VideoCozucu coz = [&](std::span<const std::uint8_t> b) { return kare_coz(cozucu, b); };
    BirimSiralari s;
    std::uint32_t n = 0;
    for (auto _ : st) {
        // At n = 0 the header starts {1, 0} and is marked as key, matching unit 0; at n = 5 it
        // starts {6, 5}.
        const KareBasligi baslik{n + 1, n, 1280, 720, n == 0};
        birim_al(s, false, baslik, birimler[n % birimler.size()], std::chrono::steady_clock::now());
        benchmark::DoNotOptimize(siralari_isle(s, 300ms, std::chrono::steady_clock::now(), coz, kanal.first));
        // Takes the picture out again, so the bounded channel does not fill up over the
        // iterations.
        kanal.second.hemen_al();
        // Start over with the key frame once the encoded sequence is used up.
        if (++n % birimler.size() == 0) {
            // After unit 59, n becomes 60 and wraps. The numbering begins at 1 again, so the lanes
            // and the decoder must forget the previous round too.
            s = BirimSiralari();
            cozucu = cozucu_yeni();
            n = 0;
        }
    }
}
BENCHMARK(BM_BaglananVideoGecisi)->Unit(benchmark::kMillisecond);

// The same for one full tile update of 1280x720 (the synthetic pattern: lossless tiles).
void BM_BaglananKaroGecisi(benchmark::State& st) {
    auto kaynak = sentetik_kaynak_yeni(1, 1280, 720);
    const Kare kare = *kaynak->kare_al(0ns);
    KaroPlanlayici p;
    karo_plani_kare_yukle(p, kare, std::chrono::steady_clock::now());
    std::optional<KaroGuncellemesi> g = karo_plani_yap(p, KARO_BITI + 1, 100'000'000, std::chrono::steady_clock::now());
    if (!g) {
        st.SkipWithError("no update");
        return;
    }
    // Encoded once, outside the timed loop; each iteration applies these same bytes.
    const Baytlar yuk = kodla(*g);
    asio::io_context io;
    auto kanal = sinirli_kanal<EkranKaresi>(io.get_executor(), KARE_KANALI);
    // Stands in for the video decoder the lanes ask for; the units here enter as tile updates, and
    // it yields no picture.
    const VideoCozucu coz = [](std::span<const std::uint8_t>) { return std::optional<Tuval>(); };
    BirimSiralari s;
    std::uint32_t n = 0;
    for (auto _ : st) {
        // Braces evaluate left to right, so the second field sees the raised n: the first header
        // starts {KARO_BITI + 1, 1}.
        const KareBasligi baslik{KARO_BITI + ++n, n, 1280, 720, false};
        birim_al(s, true, baslik, yuk, std::chrono::steady_clock::now());
        benchmark::DoNotOptimize(siralari_isle(s, 300ms, std::chrono::steady_clock::now(), coz, kanal.first));
        kanal.second.hemen_al();
    }
    st.counters["bayt"] = double(yuk.size());
}
BENCHMARK(BM_BaglananKaroGecisi)->Unit(benchmark::kMillisecond);

}  // namespace
