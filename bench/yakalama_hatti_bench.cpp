// The host's capture thread on the moving 1280 x 720 test pattern, without a network: units per
// second as the pipelines pace them, and the whole process's CPU time per unit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "oturum/gonderim.hpp"
#include "goruntu/yakalama.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

// Takes units off the channel and acknowledges each at once, so the window never closes.
struct Alici {
    asio::io_context io;
    std::shared_ptr<BirimKanali> kanal = std::make_shared<BirimKanali>(io.get_executor());
    PaylasilanGonderim durum;
    std::mutex kilit;
    std::condition_variable geldi;
    std::size_t sayi = 0;
    std::uint64_t bayt = 0;

    void al(CikanBirim b) {
        durum->ile([&](GonderimDurumu& d) {
            std::erase_if(d.yoldakiler, [&](const YoldakiBirim& y) { return y.numara == b.baslik.numara; });
            if (b.karo) d.karo_onaylari.emplace_back(b.baslik.numara, true);
        });
        {
            std::lock_guard l(kilit);
            ++sayi;
            bayt += b.veri.size();
        }
        geldi.notify_all();
    }
    asio::awaitable<void> dongu() {
        for (;;) {
            std::optional<CikanBirim> b = co_await kanal->al();
            if (!b) co_return;
            al(std::move(*b));
        }
    }
    void bekle(std::size_t n) {
        std::unique_lock l(kilit);
        geldi.wait(l, [&] { return sayi >= n; });
    }
};

void BM_YakalamaIsParcacigi(benchmark::State& s) {
    const bool karo = s.range(0) != 0;
    const auto hiz = std::uint32_t(s.range(1));
    Alici a;
    a.durum = std::make_shared<Kilitli<GonderimDurumu>>();
    a.durum->deger = gonderim_durumu_yeni(8000, 10ms, karo);
    a.durum->deger.hiz_denetleyici.simdiki = hiz;

    YakalamaGirdisi g;
    g.durum = a.durum;
    g.kaynak = std::make_shared<Kilitli<std::shared_ptr<EkranKaynagi>>>();
    g.kaynak->deger = sentetik_kaynak_yeni(1, 1280, 720);
    g.kanal = a.kanal;
    g.azami_hiz = 8000;
    g.karo_kipi = karo;

    asio::co_spawn(a.io, a.dongu(), asio::detached);
    std::thread tuketici([&] { a.io.run(); });
    std::thread is([g] {
        try {
            yakalama_is_parcacigi(g);
        } catch (...) {
        }
    });

    // The first unit (the keyframe, or the whole screen) is set-up, not steady state.
    a.bekle(1);
    std::size_t alinan = 1;
    std::uint64_t bayt0 = 0;
    {
        std::lock_guard l(a.kilit);
        bayt0 = a.bayt;
    }
    for (auto _ : s) a.bekle(++alinan);

    a.durum->ile([](GonderimDurumu& d) { d.dur = true; });
    a.kanal->alici_kapat();
    is.join();
    tuketici.join();
    s.counters["birim/s"] = benchmark::Counter(double(s.iterations()), benchmark::Counter::kIsRate);
    s.counters["bayt/birim"] = double(a.bayt - bayt0) / double(std::max<std::size_t>(alinan - 1, 1));
}
// Arguments: tile mode, rate in kbit/s. Real time and process CPU per unit.
BENCHMARK(BM_YakalamaIsParcacigi)
    ->ArgNames({"karo", "kbit"})
    ->Args({0, 3000})
    ->Args({0, 8000})
    ->Args({1, 8000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

}  // namespace
