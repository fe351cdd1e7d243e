// The main window's work around its frames: the GUI-thread cost of starting a viewer child (the
// fork, the password write and the two reader threads; a tiny shell script stands in for the
// viewer), one online-poll cycle of 10,000 numbers through a signalling server on loopback (ten
// chunks, each its own QUIC connection), and the status views' cost per frame with many rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "arayuz/eylem.hpp"
#include "arayuz/gorev.hpp"
#include "arayuz/gorunumler.hpp"
#include "gorsel/tema.hpp"
#include "sinyal-sunucusu/sunucu.hpp"

namespace fs = std::filesystem;
using namespace uygulama;
using namespace uygulama::arayuz;
using namespace std::chrono_literals;

namespace {

void BM_GoruntuleyiciCocugu(benchmark::State& st) {
    std::string s = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
    if (::mkdtemp(s.data()) == nullptr) std::abort();
    const fs::path kok = s, betik = kok / "cocuk";
    std::ofstream(betik) << "#!/bin/sh\nexit 0\n";
    fs::permissions(betik, fs::perms::owner_all);
    goruntuleyici_programi_koy(betik);
    asio::io_context io;
    auto kanal = std::make_shared<OlayKanali>(io.get_executor());
    auto baglam = std::make_shared<Baglam>();
    std::uint64_t n = 0;
    for (auto _ : st) {
        if (goruntuleyici_cocugu(++n, "10.0.0.5", "sifre", kanal, baglam, std::nullopt)) st.SkipWithError("başlamadı");
        st.PauseTiming();
        // Each child's end is awaited outside the timing, so children do not pile up.
        while (!kanal->hemen_al()) std::this_thread::sleep_for(1ms);
        st.ResumeTiming();
    }
    goruntuleyici_programi_koy(std::nullopt);
    fs::remove_all(kok);
}
BENCHMARK(BM_GoruntuleyiciCocugu)->Unit(benchmark::kMillisecond)->Iterations(200)->ComputeStatistics(
    "p95", [](const std::vector<double>& v) {
        auto k = v;
        std::sort(k.begin(), k.end());
        return k[std::size_t(double(k.size() - 1) * 0.95)];
    })->Repetitions(5);

// A poll cycle: from the task's start to the last chunk's answer. The server runs in this process
// on its own thread, with a rate limit no cycle reaches.
void BM_CevrimiciYoklamaDongusu(benchmark::State& st) {
    asio::io_context io;
    sinyal_sunucusu::SunucuAyarlari a;
    a.adres = asio::ip::address_v4::loopback();
    a.sinyal_portu = a.aktarici_portu = 0;
    a.gunluk = false;
    a.durum_hizi = a.durum_patlamasi = 1e6;
    sinyal_sunucusu::SinyalSunucusu sunucu(io.get_executor(), a);
    asio::co_spawn(io, sunucu.calistir(), asio::detached);
    std::thread t([&] { io.run(); });
    std::vector<std::uint32_t> numaralar;
    for (std::uint32_t i = 0; i < 10'000; ++i) numaralar.push_back(100'000'000 + i);
    const std::size_t parca = 1000, parcalar = (numaralar.size() + parca - 1) / parca;
    auto baglam = std::make_shared<Baglam>();
    HostSecenekleri sec;
    sec.sunucu = "127.0.0.1:" + std::to_string(sunucu.sinyal_adresi().port());
    for (auto _ : st) {
        st.PauseTiming();
        // A window of its own each time: its runtime ends the sleeping task of the cycle before.
        auto p = std::make_unique<AnaPencere>(ana_pencere_temel(baglam, sec));
        p->yoklanacak_numaralar->ata(numaralar);
        st.ResumeTiming();
        cevrimici_yoklayici_baslat(*p, {std::chrono::milliseconds(8000), std::chrono::milliseconds(8000), std::chrono::hours(1), parca});
        std::size_t gelen = 0, sayi = 0;
        const auto son = std::chrono::steady_clock::now() + 30s;
        while (gelen < parcalar && std::chrono::steady_clock::now() < son) {
            if (auto o = p->olay_gonderici->hemen_al()) {
                if (auto* l = std::get_if<CevrimiciListesi>(&*o)) ++gelen, sayi += l->durumlar.size();
            } else {
                std::this_thread::sleep_for(100us);
            }
        }
        if (sayi != numaralar.size()) st.SkipWithError("yanıtsız parça");
        st.PauseTiming();
        p.reset();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * std::int64_t(numaralar.size()));
    sunucu.durdur();
    io.stop();
    t.join();
}
BENCHMARK(BM_CevrimiciYoklamaDongusu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// One frame of the status views on an ImGui context without a window: the session bar with a
// transfer, the error box and the notice, the update strip (downloading) and the install offer,
// then `range(0)` recent-connection rows. The frame's CPU time, build and render of the draw lists.
void BM_DurumGorunumleriKaresi(benchmark::State& st) {
    ImGui::CreateContext();
    yazi_tiplerini_kur();
    AnaPencere p;
    p.baglam = std::make_shared<Baglam>();
    gorunumleri_kur(*p.baglam);
    ImGui::GetStyle() = p.baglam->acik_stil();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in the working folder
    io.DisplaySize = ImVec2(1280, 800);
    unsigned char* piksel = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&piksel, &w, &h);
    asio::io_context aio;
    HostBaglantisi host;
    host.aktarim = std::make_shared<cekirdek::AktarimIlerlemesi>(aio.get_executor());
    host.aktarim->gelen_ad_ata("yillik-rapor-2026.xlsx");
    host.aktarim->gelen_toplam = 1000;
    host.aktarim->gelen_biten = 420;
    p.host_baglantisi = std::move(host);
    p.bagli_ad = "Muhasebe-PC";
    p.bagli_numara = 123'456'789;
    p.bagli_zaman = Saat::now();
    p.hata_metni = "Bağlantı kurulamadı: karşı bilgisayar yanıt vermiyor";
    p.bildirim = "Şifre adres defterine kaydedildi";
    Surum s;
    s.surum = "0.2.0";
    s.boyut = 50 << 20;
    p.guncelleme_durumu = GuncellemeIniyor{s, std::make_shared<std::atomic<std::uint64_t>>(10 << 20)};
    std::vector<std::pair<std::string, std::string>> satirlar;
    for (std::int64_t i = 0; i < st.range(0); ++i)
        satirlar.emplace_back("Şube " + std::to_string(i) + " kasa", cekirdek::numara_bicimle(100'000'000 + std::uint32_t(i)));
    const Palet pal = palet(false);
    std::vector<SayfaIstegi> istekler;
    for (auto _ : st) {
        // A notice shows for 4 s; each frame sees a fresh one.
        p.bildirim_zamani = Saat::now();
        io.DeltaTime = 1.f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("durum", nullptr, ImGuiWindowFlags_NoDecoration);
        gorunumler_bildirim(p, pal);
        bildirim_seridi(p, pal, istekler);
        for (std::size_t i = 0; i < satirlar.size(); ++i)
            benchmark::DoNotOptimize(baglanti_satiri(pal, satirlar[i].first, satirlar[i].second, std::string("dün"),
                                                     i % 3 ? CevrimiciDurum::Cevrimici : CevrimiciDurum::Kapali));
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    p = AnaPencere{};
    ImGui::DestroyContext();
}
BENCHMARK(BM_DurumGorunumleriKaresi)->Arg(12)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
