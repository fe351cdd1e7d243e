// The address-book page on the GUI thread, without a window: one frame of the page (the view's
// copy, filtering, grouping and the laid-out rows) with 1,000 and 10,000 records, with and
// without a search, and the CSV dialog's preview of a 16 MiB file.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "arayuz/defter_sayfasi.hpp"
#include "gorsel/konak.hpp"
#include "gorsel/tema.hpp"
#include "kayit/csv_aktarim.hpp"

namespace fs = std::filesystem;
using namespace uygulama;
using namespace uygulama::arayuz;

namespace {

struct GeciciKlasor {
    fs::path kok;
    GeciciKlasor() {
        std::string s = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
        // The template is changed in place, which is why s is a mutable string and kok is set only
        // afterwards.
        if (::mkdtemp(s.data()) == nullptr) std::abort();
        kok = s;
        ::setenv("LOCALAPPDATA", (kok / "yerel").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (kok / "yapilandirma").c_str(), 1);
    }
    ~GeciciKlasor() {
        std::error_code ec;
        fs::remove_all(kok, ec);
    }
};

// Ids run from s100 to s149, all three digits long, so sorting them as text and as numbers gives
// the same order.
DefterGorunumu gorunum(int n) {
    DefterGorunumu g;
    for (int s = 0; s < 50; ++s) g.subeler.push_back({"s" + std::to_string(100 + s), "Şube " + std::to_string(100 + s)});
    g.etiketler = varsayilan_etiketler();
    for (int i = 0; i < n; ++i) {
        GorunumKaydi k;
        k.id = "k" + std::to_string(i);
        // Every tenth record has no branch. Those are also the ones whose i % 50 is a multiple of
        // ten, so branches 0, 10, 20, 30 and 40 stay empty: with 1,000 records, 100 are loose and
        // the other 45 branches hold 20 each.
        k.grup = i % 10 == 0 ? std::nullopt : std::optional<std::string>(g.subeler[std::size_t(i % 50)].first);
        k.icerik.tur = i % 7 == 0 ? BaglantiTuru::Rdp : BaglantiTuru::Desk;
        k.icerik.ad = "Kasa " + std::to_string(i);
        k.icerik.adres = std::to_string(100000000 + i);
        if (i % 3 == 0) k.icerik.etiketler = {"Yazarkasa", "Kritik"};
        g.kayitlar.push_back(std::move(k));
    }
    return g;
}

// kayit_sayisi, arama (0: none, 1: a word that matches one record in eleven)
void BM_DefterSayfasiKaresi(benchmark::State& st) {
    GeciciKlasor klasor;
    // The context comes before the fonts and the style, which are stored in it.
    ImGui::CreateContext();
    yazi_tiplerini_kur();
    auto baglam = std::make_shared<Baglam>();
    gorunumleri_kur(*baglam);
    ImGui::GetStyle() = baglam->acik_stil();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its settings file, so runs do not affect
    // each other.
    io.IniFilename = nullptr;
    // No platform backend runs here, so the display size and the frame time below are set by hand.
    io.DisplaySize = ImVec2(1200, 760);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Called for its side effect of building the font atlas, which a renderer backend would
    // otherwise trigger; the pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    {
        // The inner block destroys the window state before the ImGui context goes.
        AnaPencere p = ana_pencere_temel(baglam, HostSecenekleri{});
        p.defter_gorunumu = gorunum(int(st.range(0)));
        // Even records get an entry under their number, true when i is a multiple of four; odd
        // ones get none. Records 0, 1 and 2 thus cover true, missing and false.
        for (int i = 0; i < int(st.range(0)); i += 2) p.cevrimici[std::uint32_t(100000000 + i)] = i % 4 == 0;
        p.sayfa = TumBilgisayarlar{};
        if (st.range(1)) p.arama_metni = "kasa 1";
        const Palet pal = palet(false);
        std::vector<SayfaIstegi> istekler;
        for (auto _ : st) {
            io.DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 58));
            // 58 above and 702 of height fill the display's 760.
            ImGui::SetNextWindowSize(ImVec2(1200, 702));
            ImGui::Begin("sayfa", nullptr, ImGuiWindowFlags_NoDecoration);
            defter_sayfasi_ciz(p, pal, istekler);
            ImGui::End();
            // Ends the frame and builds the draw lists; nothing is sent to a GPU.
            ImGui::Render();
            // Keeps requests from piling up from frame to frame.
            istekler.clear();
        }
    }
    ImGui::DestroyContext();
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_DefterSayfasiKaresi)->Args({1000, 0})->Args({1000, 1})->Args({10000, 0})->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// The preview the CSV dialog makes of a file at the size limit, on the GUI thread.
void BM_CsvOnizleme16MiB(benchmark::State& st) {
    GeciciKlasor klasor;
    const fs::path yol = klasor.kok / "buyuk.csv";
    {
        // The block closes the stream, so the whole file is written out before the preview reads
        // it.
        std::ofstream f(yol, std::ios::binary);
        std::string metin = "ad;adres;şube;tür;port;kullanıcı;etiketler\n";
        // The size is checked before a row is added, and a row is far shorter than 200 bytes, so
        // the last one cannot pass the limit. Four rows in five leave the type empty.
        for (int i = 0; metin.size() < CSV_AZAMI_BOYUT - 200; ++i)
            metin += "Kasa " + std::to_string(i) + ";" + std::to_string(100000000 + i) + ";Şube " + std::to_string(i % 60) +
                     ";" + (i % 5 ? "" : "RDP") + ";;;Yazarkasa|Kritik\n";
        f << metin;
    }
    std::size_t satir = 0;
    for (auto _ : st) {
        const CsvOnizleme o = csv_onizleme(yol);
        if (o.hata) st.SkipWithError(o.hata->c_str());
        satir = o.satirlar.size();
    }
    st.counters["satir"] = double(satir);
    // Bytes per second are taken from the real file size, a little under the limit.
    st.SetBytesProcessed(st.iterations() * std::int64_t(fs::file_size(yol)));
}
BENCHMARK(BM_CsvOnizleme16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
