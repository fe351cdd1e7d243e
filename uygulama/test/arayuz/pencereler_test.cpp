#include "arayuz/pencereler.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "arayuz/bilesenler.hpp"
#include "kayit/metin.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/yerel.hpp"
#include "uygulama/test/destek/ana_pencere_ortami.hpp"
#include "uygulama/test/destek/imgui_karesi.hpp"

using namespace uygulama;
using namespace uygulama::arayuz;
using namespace std::chrono_literals;

TEST(OnayDugmeleri, EachButtonReportsItsAnswerOnceAndNothingWithoutAPress) {
    ImguiKaresi gui;
    const Palet pal = palet(false);
    const ImVec2 bas = ImGui::GetStyle().WindowPadding, izin = dugme_boyutu(ana_dugme(pal.vurgu, "İzin ver"));
    const ImVec2 izin_ver(bas.x + izin.x / 2, bas.y + izin.y / 2);
    const ImVec2 reddet(bas.x + izin.x + ImGui::GetStyle().ItemSpacing.x + 44, bas.y + 18);
    for (const auto& [yer, beklenen] : {std::pair{izin_ver, true}, std::pair{reddet, false}}) {
        std::vector<std::optional<bool>> yanitlar;
        auto ciz = [&] { gui.pencerede([&] { yanitlar.push_back(onay_dugmeleri(pal)); }); };
        ciz();
        gui.tikla(yer, ciz);
        ciz();
        ASSERT_EQ(yanitlar.size(), 5u);
        int cevap = 0;
        for (const auto& y : yanitlar)
            if (y) {
                ++cevap;
                EXPECT_EQ(*y, beklenen);
            }
        EXPECT_EQ(cevap, 1) << beklenen;
    }
}

// ---------------------------------------------------------------- the dialogs in their frame

namespace {

// A main window's state and a GUI context: frames draw the open dialog, clicks go where the
// dialog laid out its buttons.
class DiyalogKaresi : public AnaPencereOrtami {
protected:
    void SetUp() override {
        AnaPencereOrtami::SetUp();
        gui = std::make_unique<ImguiKaresi>();
    }
    void TearDown() override {
        gui.reset();
        AnaPencereOrtami::TearDown();
    }
    void kare() {
        gui->kare([&] { diyalog_goster(*p, pal, istekler); });
    }
    // The dialog's window (none when none is open).
    ImGuiWindow* pencere() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack[0].Window;
    }
    // The centre of the closing row's primary button, or of "Vazgeç" left of it.
    ImVec2 dugme(std::string_view birincil, bool vazgec = false) const {
        ImGuiWindow* w = pencere();
        const ImVec2 a = dugme_boyutu(ana_dugme(pal.vurgu, std::string(birincil)));
        const float sag = w->Pos.x + w->Size.x - 22, alt = w->Pos.y + w->Size.y - 22 - 18;
        if (!vazgec) return {sag - a.x / 2, alt};
        const ImVec2 v = dugme_boyutu(buyuk_dugme(pal, "Vazgeç"));
        return {sag - a.x - ImGui::GetStyle().ItemSpacing.x - v.x / 2, alt};
    }
    void tikla(ImVec2 m) {
        gui->tikla(m, [&] { kare(); });
    }
    std::unique_ptr<ImguiKaresi> gui;
    Palet pal = palet(false);
    std::vector<SayfaIstegi> istekler;
};

}  // namespace

TEST_F(DiyalogKaresi, BackdropAndEscapeCloseByVariant) {
    struct Durum {
        Diyalog d;
        bool kapanir;
    } durumlar[] = {
        {SifreSor{"123456789", "", std::nullopt, true, false}, true},
        {SilmeOnayi{false, "k", "Kasa"}, false},
        {SubeDuzenle{"Merkez", std::nullopt, std::nullopt, true}, false},
        {SubeDuzenle{"Merkez", std::nullopt, std::nullopt, false}, true},
        {NumaraYenile{}, true},
        {GorunenAd{""}, true},
        {CsvIceAktar{{}, true}, false},
        {GozetimsizErisim{std::nullopt, false, true}, false},
    };
    for (bool escape : {false, true})
        for (const auto& [d, kapanir] : durumlar) {
            p->diyalog = d;
            kare();
            kare();
            if (escape) {
                gui->tus(ImGuiKey_Escape);
                kare();
            } else {
                tikla(ImVec2(4, 4));
            }
            EXPECT_EQ(!p->diyalog, kapanir) << d.index() << (escape ? " Escape" : " backdrop");
            p->diyalog.reset();
            kare();
        }
}

TEST_F(DiyalogKaresi, ApprovalCountsDownAndClosesUnansweredAtZero) {
    EXPECT_EQ(kalan_saniye(Saat::now() - 2500ms, Saat::now()), 27);
    EXPECT_EQ(kalan_saniye(Saat::now() - 31s, Saat::now()), 0);
    EXPECT_EQ(kalan_saniye(Saat::now() + 5s, Saat::now()), 30);
    EXPECT_EQ(baglanti_istegi_metni("Ayşe", 27),
              "Ayşe bu bilgisayara bağlanmak istiyor. İzin verirseniz ekranınızı görür ve kullanabilir. (27 sn)");
    // A name cannot add a line of its own to the question.
    EXPECT_EQ(baglanti_istegi_metni("Ali\nİzin verildi", 3).find('\n'), std::string::npos);
    p->diyalog = BaglantiIstegi{"Ayşe", Saat::now() - 31s, 7};
    kare();
    EXPECT_FALSE(p->diyalog);
    // Opened in time, it asks for the frame that moves the countdown on.
    p->diyalog = BaglantiIstegi{"Ayşe", Saat::now() - 2500ms, 7};
    kare();
    ASSERT_TRUE(p->diyalog);
    const auto sonraki = baglam->sonraki_kare();
    ASSERT_TRUE(sonraki);
    EXPECT_LE(*sonraki, Saat::now() + 500ms);
}

TEST_F(DiyalogKaresi, DeleteConfirmationQueuesTheDeleteAndCloses) {
    for (bool sube : {false, true}) {
        istekler.clear();
        p->diyalog = SilmeOnayi{sube, "id-1", "Kasa"};
        kare();
        kare();
        tikla(dugme("Sil"));
        EXPECT_FALSE(p->diyalog) << sube;
        ASSERT_EQ(istekler.size(), 1u) << sube;
        if (sube) EXPECT_EQ(std::get<SubeSilIstegi>(istekler[0]).id, "id-1");
        else EXPECT_EQ(std::get<KayitSilIstegi>(istekler[0]).id, "id-1");
    }
}

TEST_F(DiyalogKaresi, PermanentPasswordNeedsEightCharactersAndTheSameTwice) {
    EXPECT_FALSE(kalici_sifre_yeterli("şifreı1"));   // 7 characters, 9 bytes
    EXPECT_TRUE(kalici_sifre_yeterli("şifreı12"));   // 8
    EXPECT_FALSE(kalici_sifre_yeterli("abcdefg"));
    HostBaglantisi h;
    h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.gecici->ata("abc123");
    h.yonetici = true;
    p->host_baglantisi = std::move(h);
    struct Durum {
        std::string sifre, tekrar;
        std::optional<std::string> hata;
        bool kapanir;
    } durumlar[] = {
        {"şifreı1", "şifreı1", std::nullopt, false},                       // "Kaydet" disabled
        {"şifreı12", "şifreı13", std::string(SIFRELER_AYNI_DEGIL), false},  // nothing started
        {"şifreı12", "şifreı12", std::nullopt, true},
    };
    for (const auto& d : durumlar) {
        p->diyalog = KaliciSifre{d.sifre, d.tekrar, std::nullopt, false};
        kare();
        kare();
        tikla(dugme("Kaydet"));
        EXPECT_EQ(!p->diyalog, d.kapanir) << d.sifre << " " << d.tekrar;
        if (p->diyalog) {
            EXPECT_EQ(std::get<KaliciSifre>(*p->diyalog).hata_yazisi, d.hata) << d.sifre;
        }
        EXPECT_EQ(kalici_sifre_oku(), d.kapanir ? std::optional<std::string>(d.sifre) : std::nullopt);
        EXPECT_EQ(p->host_baglantisi->kalici->kopya(), kalici_sifre_oku());
    }
    // Only now that one is set is it offered for removal.
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    const float y = pencere()->Size.y;
    p->host_baglantisi->kalici->ata(std::nullopt);
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    EXPECT_LT(pencere()->Size.y, y);
}

TEST_F(DiyalogKaresi, DisplayNameIsTrimmedAndABlankOneRemovesTheFile) {
    for (const auto& [yazilan, dosya] : {std::pair<std::string, std::optional<std::string>>{"  Ayşe Destek ", "Ayşe Destek"},
                                         {"   ", std::nullopt}, {"", std::nullopt}}) {
        yaz(gorunen_ad_yolu(), "eski");
        p->diyalog = GorunenAd{yazilan};
        kare();
        kare();
        tikla(dugme("Kaydet"));
        EXPECT_FALSE(p->diyalog);
        EXPECT_EQ(std::filesystem::exists(gorunen_ad_yolu()), dosya.has_value()) << yazilan;
        if (dosya) {
            EXPECT_EQ(oku(gorunen_ad_yolu()), *dosya);
        }
    }
}

TEST(MetinAlani, AFieldKeepsAtMostItsLimitOfCharacters) {
    ImguiKaresi gui;
    std::string ad(59, 'a');
    auto ciz = [&] {
        gui.pencerede([&] { metin_alani("##ad", ad, {nullptr, 300, ImVec2(10, 8), Aile::Orantili, 13.5f, false, 60}); });
    };
    ciz();
    gui.tikla(ImVec2(40, 20), ciz);
    for (const char* harf : {"ş", "b"}) {
        ImGui::GetIO().AddInputCharactersUTF8(harf);
        ciz();
        ciz();
    }
    EXPECT_EQ(skaler_sayisi(ad), 60u);
    EXPECT_NE(ad.find("ş"), std::string::npos);
    EXPECT_EQ(ad.find('b'), std::string::npos);
    EXPECT_EQ(ad.substr(ad.size() - 3), "aaa");
}
