// The main window (GL under llvmpipe; off screen without a display) with the demo content: the time of
// one frame (update and render) at 1280 x 800, the start up to the first frame (fonts baked),
// a repaint asked for by another thread up to its frame, and the CPU the window takes while idle.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <thread>

#include "gorsel/konak.hpp"
#include "arayuz/mod.hpp"
#include "gorsel/tema.hpp"

using namespace uygulama;
using namespace uygulama::arayuz;

namespace {

using Saat = std::chrono::steady_clock;

// Runs the demo window until `adim` says stop; `adim` sees each frame's start.
class OlcumUygulamasi final : public ArayuzUygulamasi {
public:
    OlcumUygulamasi(AnaPencere p, std::function<bool(Baglam&, Saat::time_point)> adim) : p_(std::move(p)), adim_(std::move(adim)) {}
    void guncelle(Baglam& b) override {
        if (!adim_(b, Saat::now())) b.komut_gonder(Kapat{});
        arayuz_guncelle(p_);
    }

private:
    AnaPencere p_;
    std::function<bool(Baglam&, Saat::time_point)> adim_;
};

void pencere(const std::function<bool(Baglam&, Saat::time_point)>& adim, Saat::time_point* ilk_kare_oncesi = nullptr) {
    // With a display the window is a real X11 one; SDL's offscreen driver has no event wait of its
    // own and polls every millisecond, so the idle figure means something only under X.
    const char* ekran = std::getenv("DISPLAY");
    if (!ekran || !*ekran) ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    PencereTanimi t;
    t.baslik = "Norvu Vezarov";
    t.genislik = 1280;
    t.yukseklik = 800;
    t.ekransiz_olabilir = true;
    konak_calistir(t, [&](std::shared_ptr<Baglam> b) {
        yazi_tiplerini_kur();
        gorunumleri_kur(*b);
        AnaPencere p = ana_pencere_temel(b, HostSecenekleri{});
        ornek_icerik_kur(p, "");
        if (ilk_kare_oncesi) *ilk_kare_oncesi = Saat::now();
        return std::make_unique<OlcumUygulamasi>(std::move(p), adim);
    });
}

double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double p95(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// Frame to frame while every frame asks for the next one: update, render and the swap.
void BM_AnaPencereKaresi(benchmark::State& st) {
    std::vector<double> araliklar;
    for (auto _ : st) {
        araliklar.clear();
        Saat::time_point onceki{};
        int n = 0;
        pencere([&](Baglam& b, Saat::time_point t) {
            if (n++ > 5) araliklar.push_back(ms(t - onceki));  // the first frames upload the atlas
            onceki = t;
            b.yeniden_ciz();
            return n < 200;
        });
    }
    double toplam = 0;
    for (double a : araliklar) toplam += a;
    st.counters["kare_ms"] = araliklar.empty() ? 0 : toplam / double(araliklar.size());
    st.counters["kare_p95_ms"] = p95(araliklar);
}
BENCHMARK(BM_AnaPencereKaresi)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the window's start (SDL, GL, fonts, the state) to its first frame.
void BM_AnaPencereIlkKare(benchmark::State& st) {
    std::vector<double> sureler;
    for (auto _ : st) {
        const auto bas = Saat::now();
        pencere([&](Baglam&, Saat::time_point t) {
            sureler.push_back(ms(t - bas));
            return false;
        });
    }
    st.counters["ilk_kare_ms"] = p95(sureler);
}
BENCHMARK(BM_AnaPencereIlkKare)->Unit(benchmark::kMillisecond)->Iterations(5);

// Another thread asks for a repaint of the idle window; the time until that frame starts.
void BM_AnaPencereYenidenCizme(benchmark::State& st) {
    std::vector<double> gecikmeler;
    for (auto _ : st) {
        std::atomic<std::int64_t> istendi{0};
        std::atomic<bool> bitti{false};
        std::shared_ptr<Baglam> baglam;
        std::thread isci;
        pencere([&](Baglam& b, Saat::time_point t) {
            if (!isci.joinable()) {
                isci = std::thread([&, bp = &b] {
                    for (int i = 0; i < 100; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(15));
                        istendi = Saat::now().time_since_epoch().count();
                        bp->yeniden_ciz();
                    }
                    bitti = true;
                    bp->yeniden_ciz();
                });
            }
            if (const auto i = istendi.exchange(0))
                gecikmeler.push_back(ms(t - Saat::time_point(Saat::duration(i))));
            return !bitti;
        });
        isci.join();
    }
    st.counters["yeniden_cizme_p95_ms"] = p95(gecikmeler);
}
BENCHMARK(BM_AnaPencereYenidenCizme)->Unit(benchmark::kMillisecond)->Iterations(1);

// The process's CPU and the frames drawn while the window sits idle for 30 s after its first
// second (the start's own frames left out). An idle window draws nothing, so the end comes from a
// thread of its own.
void BM_AnaPencereBosta(benchmark::State& st) {
    double oran = 0, kareler = 0;
    for (auto _ : st) {
        std::mutex m;
        std::condition_variable cv;
        bool bitti = false;
        std::optional<Saat::time_point> bas;
        rusage r0{}, r1{};
        std::atomic<std::uint64_t> kare{0};
        std::uint64_t ilk_kare = 0;
        std::thread zamanlayici;
        pencere([&](Baglam& b, Saat::time_point t) {
            ++kare;
            if (!zamanlayici.joinable()) {
                zamanlayici = std::thread([&, bp = &b] {
                    std::unique_lock l(m);
                    cv.wait_for(l, std::chrono::seconds(1), [&] { return bitti; });
                    bas = Saat::now();
                    ilk_kare = kare;
                    getrusage(RUSAGE_SELF, &r0);
                    cv.wait_for(l, std::chrono::seconds(30), [&] { return bitti; });
                    getrusage(RUSAGE_SELF, &r1);
                    bp->komut_gonder(Kapat{});
                });
            }
            (void)t;
            return true;
        });
        {
            std::lock_guard l(m);
            bitti = true;
        }
        cv.notify_all();
        zamanlayici.join();
        auto us = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
        };
        oran = (us(r1) - us(r0)) / 1e6 / ms(Saat::now() - bas.value_or(Saat::now())) * 1000 * 100;
        kareler = double(kare - ilk_kare);
    }
    st.counters["bosta_cekirdek_yuzde"] = oran;
    st.counters["bosta_kare"] = kareler;
}
BENCHMARK(BM_AnaPencereBosta)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
