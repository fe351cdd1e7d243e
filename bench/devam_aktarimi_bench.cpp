// The picture while file transfers resume: the viewer session against the real host session on
// the process's runtime (one thread per CPU it may run on, so `taskset -c 0,1` gives 2 cores),
// synthetic 1280x720 screen. The viewer downloads N files of 2 GiB + 16 MiB whose first 2 GiB it
// already holds: both ends hash the kept prefix, then the rest moves. Pictures per second at the
// window's channel before and during the transfers, and the longest gap between two pictures.
//   taskset -c 0,1 build/bench/norvu_bench --benchmark_filter=DevamEden
#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "calisma/ortam.hpp"
#include "goruntu/yakalama.hpp"
#include "oturum/baglanan.hpp"
#include "bench/destek.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t ONEK = 2ull << 30;
constexpr std::uint64_t BOY = ONEK + (16u << 20);

// A sparse file of n bytes: its reads cost what hashing costs, not the disk.
bool seyrek_dosya(const fs::path& yol, std::uint64_t n) {
    const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool tamam = ::ftruncate(fd, off_t(n)) == 0;
    ::close(fd);
    return tamam;
}

struct Olcum {
    std::size_t resim = 0;
    double sure = 0, en_uzun = 0;
    void ekle(std::chrono::steady_clock::time_point& son, std::chrono::steady_clock::time_point simdi) {
        ++resim;
        en_uzun = std::max(en_uzun, std::chrono::duration<double, std::milli>(simdi - son).count());
        son = simdi;
    }
};

void BM_DevamEdenAktarimdaResim(benchmark::State& st) {
    const auto adet = std::size_t(st.range(0));
    const fs::path kok = fs::temp_directory_path() / ("norvu-devam-" + std::to_string(::getpid()));
    const fs::path kaynak = kok / "kaynak", host_klasoru = kok / "host", indirme = kok / "indirme";
    for (const auto& k : {kaynak, host_klasoru, indirme}) fs::create_directories(k);
    uygulama::CalismaOrtami ortam;
    auto ex = ortam.io.get_executor();

    auto b = bench::sentetik_host_baglami();
    b->dosya_alma = DosyaAlmaYapilandirmasi{host_klasoru.string(), false};
    b->dosya_yurutucu = dogrudan_calistir();
    QuicUcu host = sunucu_yapilandirmasi(ex, {asio::ip::address_v4::loopback(), 0});
    auto dinleme = asio::co_spawn(ex, uc_nokta_dinle(host, b), asio::use_future);

    Olcum once, sirasinda;
    for (auto _ : st) {
        // The sources, and the prefixes this end keeps of them, where the receive state looks.
        std::vector<std::string> yollar;
        AlmaDurumu d;
        d.ara_klasor = indirme;
        fs::create_directories(parca_klasoru(d));
        for (std::size_t i = 0; i < adet; ++i) {
            const fs::path y = kaynak / ("buyuk" + std::to_string(i) + ".bin");
            yollar.push_back(y.string());
            if (!seyrek_dosya(y, BOY)) {
                st.SkipWithError("no room for the files");
                break;
            }
            const auto teklifler = secim_teklifleri({y}, 1, 1, true, std::nullopt);
            if (teklifler.empty() || !seyrek_dosya(parca_yolu(d, teklifler.front().first), ONEK)) {
                st.SkipWithError("no room for the files");
                break;
            }
        }

        BaglananOturumGirdisi g;
        g.hedef_adres = host.yerel_adres();
        g.el_sikisma.kimlik_anahtari = std::make_shared<const ImzaAnahtari>(imza_anahtari_uret());
        g.el_sikisma.girilen_sifre = "gecici7";
        g.el_sikisma.duyurulan_surum = 2;
        g.indirme_klasoru = indirme;
        auto aktarim = std::make_shared<AktarimIlerlemesi>(ex);
        g.aktarim_durumu = aktarim;
        auto kareler = sinirli_kanal<EkranKaresi>(ex, KARE_KANALI);
        g.kare_gonderici = std::move(kareler.first);
        KanalAlici<EkranKaresi> pencere = std::move(kareler.second);
        auto girdiler = sinirli_kanal<GirdiOlayi>(ex, GIRDI_KANALI);
        g.girdi_alici = std::move(girdiler.second);
        auto giden = sinirli_kanal<OturumMesaji>(ex, GIDEN_KANALI);
        g.giden_alici = std::move(giden.second);
        auto oturum = asio::co_spawn(ex, baglanan_oturumu(std::move(g)), asio::use_future);

        if (!pencere.bekleyerek_al(20s)) {
            st.SkipWithError("no picture");
            break;
        }
        auto son = std::chrono::steady_clock::now();
        const auto t0 = son;
        while (std::chrono::steady_clock::now() - t0 < 3s)
            if (pencere.bekleyerek_al(1s)) once.ekle(son, std::chrono::steady_clock::now());
        once.sure += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

        if (!giden.first.dene(OturumMesaji(IndirmeIstegi{yollar}))) {
            st.SkipWithError("request not taken");
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        son = t1;
        // Until every byte is in, the transfer failed, or 120 s.
        while (std::chrono::steady_clock::now() - t1 < 120s) {
            if (pencere.bekleyerek_al(100ms)) sirasinda.ekle(son, std::chrono::steady_clock::now());
            const auto toplam = aktarim->gelen_toplam.load();
            if (aktarim->hata() || (toplam > 0 && aktarim->gelen_biten.load() >= toplam)) break;
        }
        sirasinda.en_uzun = std::max(
            sirasinda.en_uzun, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - son).count());
        sirasinda.sure += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        if (auto h = aktarim->hata()) st.SkipWithError(h->c_str());
        bench::oturumu_bitir(st, pencere, oturum, *b);
    }
    cpu_set_t k;
    CPU_ZERO(&k);
    st.counters["cekirdek"] = ::sched_getaffinity(0, sizeof k, &k) == 0 ? double(CPU_COUNT(&k)) : 0.0;
    st.counters["isci"] = double(ortam.isciler.size());
    st.counters["once_resim_s"] = double(once.resim) / std::max(once.sure, 1e-9);
    st.counters["aktarimda_resim_s"] = double(sirasinda.resim) / std::max(sirasinda.sure, 1e-9);
    st.counters["aktarimda_en_uzun_ms"] = sirasinda.en_uzun;
    st.counters["aktarim_s"] = sirasinda.sure;

    asio::post(ortam.io, [&] { host.kapat(); });
    dinleme.get();
    host = QuicUcu();
    std::error_code ec;
    fs::remove_all(kok, ec);
}
BENCHMARK(BM_DevamEdenAktarimdaResim)->Arg(1)->Arg(2)->ArgName("dosya")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
