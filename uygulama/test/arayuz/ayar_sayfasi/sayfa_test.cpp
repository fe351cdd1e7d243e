// The settings page drawn in ImGui frames without a window, clicked by the mouse state: the save
// bar's "Vazgeç" and "Değişiklikleri kaydet" (over a pipe, and a file write that fails), the
// section list, and a stored index no section has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"
#include "kayit/ayarlar.hpp"
#include "uygulama/test/destek/ana_pencere_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::arayuz;
namespace fs = std::filesystem;

constexpr float GEN = 1200, YUK = 760;

class AyarCercevesi : public AnaPencereOrtami {
protected:
    void SetUp() override {
        AnaPencereOrtami::SetUp();
        ImGui::CreateContext();
        yazi_tiplerini_kur();
        gorunumleri_kur(*baglam);
        ImGui::GetStyle() = baglam->acik_stil();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(GEN, YUK);
        io.DeltaTime = 1.f / 60;
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        p->sayfa = AyarlarSayfasi{};
    }
    void TearDown() override {
        ImGui::DestroyContext();
        AnaPencereOrtami::TearDown();
    }
    // One frame of the page over the whole display.
    void kare() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(GEN, YUK));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("sayfa", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ayarlar_sayfasi_ciz(*p, pal, istekler);
        ImGui::End();
        ImGui::PopStyleVar();
        ImGui::Render();
    }
    void tikla(ImVec2 nokta) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = nokta;
        kare();
        kare();
        io.MouseDown[0] = true;
        kare();
        io.MouseDown[0] = false;
        kare();
    }
    // The save bar's buttons: right-aligned 18 px inside the content column (280 .. 1040).
    ImVec2 kaydet_dugmesi() const {
        const float w = dugme_boyutu(ana_dugme(pal.vurgu, "Değişiklikleri kaydet")).x;
        return ImVec2(1040 - 18 - w / 2, 30);
    }
    ImVec2 vazgec_dugmesi() const {
        const float k = dugme_boyutu(ana_dugme(pal.vurgu, "Değişiklikleri kaydet")).x;
        return ImVec2(1040 - 18 - k - 8 - 20, 30);
    }
    Palet pal = palet(false);
    std::vector<SayfaIstegi> istekler;
};

TEST_F(AyarCercevesi, CancelRestoresFieldsOfEverySectionAndTheCopySurvivesAPageChange) {
    ayar_sekmesi_koy(*baglam, 2);
    Ayarlar t;
    t.onay = true;   // "Güvenlik"
    t.pano = false;  // "Gelen bağlantılar"
    p->taslak = t;
    kare();
    EXPECT_EQ(p->taslak, t);
    // Another page and back: the working copy is still there.
    p->sayfa = BaglanSayfasi{};
    p->sayfa = AyarlarSayfasi{};
    kare();
    EXPECT_EQ(p->taslak, t);
    tikla(vazgec_dugmesi());
    EXPECT_FALSE(p->taslak);
    EXPECT_FALSE(fs::exists(ayarlar_yolu()));
    EXPECT_FALSE(p->hata_metni);
}

TEST_F(AyarCercevesi, SaveOverThePipeSendsTheCopyAndShowsARefusal) {
    HostBaglantisi h;
    h.boru_istemcisi = std::make_shared<boru::BoruIstemcisi>();
    h.boru_istemcisi->giden =
        std::make_shared<cekirdek::SinirsizKanal<boru::Istemciden>>(p->calisma_ortami->io.get_executor());
    p->host_baglantisi = std::move(h);
    auto& b = *p->host_baglantisi->boru_istemcisi;
    Ayarlar t;
    t.sifre_omru_dk = 0;
    p->taslak = t;
    tikla(kaydet_dugmesi());
    const auto giden = b.giden->hemen_al();
    ASSERT_TRUE(giden);
    EXPECT_EQ(std::get<boru::istemciden::Ayarlar>(*giden).ayarlar, t);
    EXPECT_TRUE(p->ayar_gonderim_zamani);
    // While it waits only the spinner shows: a click where the button was sends nothing.
    tikla(kaydet_dugmesi());
    EXPECT_FALSE(b.giden->hemen_al());
    b.yanit.ata(boru::Yanit{std::string("Hizmet kaydedemedi")});
    kare();
    EXPECT_EQ(p->hata_metni, "Hizmet kaydedemedi");
    EXPECT_FALSE(p->ayar_gonderim_zamani);
    EXPECT_EQ(p->taslak, t);
    tikla(kaydet_dugmesi());
    EXPECT_TRUE(b.giden->hemen_al());
}

TEST_F(AyarCercevesi, AFailedWriteShowsItsTextKeepsTheFileAndDoesNotRestart) {
    Ayarlar eski;
    eski.yerel_ag = false;
    ayarlari_yaz(eski);
    const std::string onceki = oku(ayarlar_yolu());
    Ayarlar t = eski;
    t.onay = true;
    p->taslak = t;
    kare();
    auto dosyalar = [&] {
        std::set<std::string> r;
        for (const auto& e : fs::directory_iterator(ayarlar_yolu().parent_path()))
            r.insert(e.path().filename().string());
        return r;
    };
    const auto once = dosyalar();
    // A file size limit makes the write fail, for root as well; without SIGXFSZ the write returns EFBIG.
    struct sigaction yoksay {
    }, eski_sinyal{};
    yoksay.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &yoksay, &eski_sinyal);
    rlimit eski_sinir{};
    getrlimit(RLIMIT_FSIZE, &eski_sinir);
    rlimit sinir = eski_sinir;
    sinir.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &sinir), 0);
    tikla(kaydet_dugmesi());
    setrlimit(RLIMIT_FSIZE, &eski_sinir);
    sigaction(SIGXFSZ, &eski_sinyal, nullptr);
    // Still here: a restart would have ended this process.
    ASSERT_TRUE(p->hata_metni);
    EXPECT_FALSE(p->hata_metni->empty());
    EXPECT_EQ(oku(ayarlar_yolu()), onceki);
    EXPECT_EQ(p->taslak, t);
    EXPECT_EQ(dosyalar(), once);  // no temporary file left behind
}

TEST_F(AyarCercevesi, ThemeCardsStoreAndApplyTheChoice) {
    ayar_sekmesi_koy(*baglam, GORUNUM_BOLUMU);
    // Cards of 176 px, 14 px apart, 18 px inside the section card at the content column (280).
    struct {
        float x;
        TemaSecimi tema;
        const char* dosya;
    } kartlar[] = {{298 + 176 + 14 + 88, TemaSecimi::Acik, "acik"},
                   {298 + 2 * (176 + 14) + 88, TemaSecimi::Koyu, "koyu"},
                   {298 + 88, TemaSecimi::Sistem, "sistem"}};
    for (const auto& k : kartlar) {
        tikla(ImVec2(k.x, 160));
        EXPECT_EQ(baglam->tema_tercihi(), k.tema) << k.dosya;
        EXPECT_EQ(oku(veri() / "tema.txt"), k.dosya);
    }
    EXPECT_FALSE(p->taslak);
}

TEST_F(AyarCercevesi, SectionListSelectsAndAnUnknownIndexShowsTheFirst) {
    ayar_sekmesi_koy(*baglam, 9);
    kare();
    EXPECT_EQ(ayar_sekmesi_al(*baglam), 0u);
    // Entries of 50 px below the heading; the seventh is "Hakkında".
    float y = 0;
    for (int i = 0; i < 600 && ayar_sekmesi_al(*baglam) != 6; i += 25) {
        y = float(i);
        tikla(ImVec2(100, y));
    }
    EXPECT_EQ(ayar_sekmesi_al(*baglam), 6u);
    tikla(ImVec2(100, y - 50));
    EXPECT_EQ(ayar_sekmesi_al(*baglam), 5u);
    // Without an address-book view the section draws nothing, and nothing fails.
    kare();
    EXPECT_TRUE(istekler.empty());
}

}  // namespace
