// A whole host session on loopback: the synthetic 1280x720 screen captured, encoded and relayed
// to a viewer that acknowledges every unit. Counters: units per second, capture-to-arrival
// latency (p50, p95) and the process's CPU per unit (host and this small viewer together).
#include <algorithm>
#include <future>
#include <thread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "oturum/oturum.hpp"
#include "goruntu/yakalama.hpp"
#include "bench/destek.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

// Runs a host and its viewer in one process and turns what the viewer receives into counters.
// BM_HostOturumu keeps one listener open on a single io thread, and each iteration spawns izle,
// which connects, shakes hands, collects units into an Olcum and ends the session. CPU time and
// elapsed time are sampled around that whole call, so they include connecting and closing.
double islemci_saniyesi() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Wall-clock time, because izle subtracts the timestamp carried in a unit's header; durations in
// this benchmark use the steady clock instead.
std::uint64_t simdi_us() {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// birim equals the number of entries in gecikme_ms: izle adds to both together, and the benchmark
// merges both.
struct Olcum {
    std::size_t birim = 0;
    std::vector<double> gecikme_ms;
};

// Takes units for `sure` after the first one, acknowledging each.
asio::awaitable<Olcum> izle(asio::ip::udp::endpoint adres, BaglananElSikismaGirdisi g, std::chrono::milliseconds sure) {
    QuicUcu uc = oturum_istemci_ucu(co_await asio::this_coro::executor);
    QuicBaglantisi c = co_await quic_baglan(uc, adres);
    QuicAkisi kontrol = co_await c.cift_yonlu_ac();
    co_await baglanan_el_sikisma(kontrol, kontrol, g, tls_disa_aktar(c));
    for (int i = 0; i < 3; ++i) co_await mesaj_oku(kontrol);  // acceptance, screens, Ctrl+Alt+Del
    c.alma_sinirlarini_ac();
    Olcum o;
    // Empty until the first unit arrives. That unit starts the clock and is acknowledged but not
    // counted, which keeps start-up out of the figures.
    std::optional<std::chrono::steady_clock::time_point> son;
    for (;;) {
        QuicAkisi u = co_await c.tek_yonlu_kabul();
        std::uint8_t tur = 0;
        co_await tam_oku(u, std::span<std::uint8_t>(&tur, 1));
        AkisBirimi b = co_await birim_oku(u);
        // Taken before the acknowledgement is written, so that write does not add to the latency.
        const std::uint64_t varis = simdi_us();
        const OturumMesaji alindi = KareAlindi{b.baslik.numara};
        co_await mesaj_yaz(kontrol, alindi);
        if (!son) {
            son = std::chrono::steady_clock::now() + sure;
            continue;
        }
        ++o.birim;
        // The min keeps the unsigned subtraction from wrapping when the header's time is later
        // than the arrival: arrival 1000 and header 1500 give 0. Otherwise 5000 and 2000 give 3.0
        // ms.
        o.gecikme_ms.push_back(double(varis - std::min(varis, b.baslik.zaman)) / 1000.0);
        // The deadline is looked at only after a unit has come in, so the last unit counted may
        // arrive past it.
        if (std::chrono::steady_clock::now() >= *son) break;
    }
    const OturumMesaji sonu = OturumSonu{};
    co_await mesaj_yaz(kontrol, sonu);
    co_await c.kapanis_bekle();
    co_return o;
}

// Takes a copy, so sorting leaves the caller's order alone. Ten values with p = 0.95 give index 9,
// with p = 0.5 index 5; the min holds p = 1 to the last element.
double yuzdelik(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_HostOturumu(benchmark::State& st) {
    const bool karo = st.range(0) != 0;
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::thread t([&] { io.run(); });
    auto b = bench::sentetik_host_baglami();
    BaglananElSikismaGirdisi g;
    g.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
    g.girilen_sifre = "gecici7";
    // The announced version selects the path under test: argument 1 announces 3, argument 0
    // announces 2.
    g.duyurulan_surum = karo ? 3 : 2;
    QuicUcu host = sunucu_yapilandirmasi(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
    auto dinleme = asio::co_spawn(io, uc_nokta_dinle(host, b), asio::use_future);

    Olcum toplam;
    double islemci = 0, sure = 0;
    for (auto _ : st) {
        const double i0 = islemci_saniyesi();
        const auto t0 = std::chrono::steady_clock::now();
        Olcum o = asio::co_spawn(io, izle(host.yerel_adres(), g, 3000ms), asio::use_future).get();
        // Connection, handshake and close count too, so birim_s is somewhat lower than the rate
        // within the three-second window.
        sure += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        islemci += islemci_saniyesi() - i0;
        toplam.birim += o.birim;
        toplam.gecikme_ms.insert(toplam.gecikme_ms.end(), o.gecikme_ms.begin(), o.gecikme_ms.end());
        while (b->mesgul->load()) std::this_thread::sleep_for(1ms);
    }
    st.counters["birim_s"] = double(toplam.birim) / std::max(sure, 1e-9);
    st.counters["p50_ms"] = yuzdelik(toplam.gecikme_ms, 0.5);
    st.counters["p95_ms"] = yuzdelik(toplam.gecikme_ms, 0.95);
    st.counters["islemci_ms_birim"] = 1000.0 * islemci / double(std::max<std::size_t>(toplam.birim, 1));

    // Posted so that the endpoint is closed on the io thread, where the listener runs.
    // dinleme.get() then waits for the listener to finish before host is replaced, and the loop
    // must still be running for that.
    asio::post(io, [&] { host.kapat(); });
    dinleme.get();
    host = QuicUcu();
    is.reset();
    io.stop();
    t.join();
}
BENCHMARK(BM_HostOturumu)->Arg(0)->Arg(1)->ArgName("karo")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
