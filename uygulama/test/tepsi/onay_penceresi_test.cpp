// The tray's approval window and session strip drawn in a GUI context without a window: the
// pointer goes where a user's would, and what the tray sends the host is read back.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "gorsel/bilesenler.hpp"
#include "arayuz/pencereler.hpp"
#include "kayit/metin.hpp"
#include "tepsi/pencereler.hpp"
#include "tepsi/tepsi.hpp"
#include "uygulama/test/destek/imgui_karesi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::tepsi;
using namespace std::chrono_literals;

struct OnayPenceresiTest : VeriOrtami {
    asio::io_context io;
    TepsiUygulamasi u;
    gorsel::Baglam b;
    Ekran ekran{CalismaAlani{0, 0, 1280, 720}, 0};
    std::unique_ptr<ImguiKaresi> gui;
    Saat::time_point t0 = Saat::now();
    Saat::duration simdi{};

    void SetUp() override {
        VeriOrtami::SetUp();
        boru::Durum d;
        d.numara = 123456789;
        u.ayna = boru::ayna_kur(io.get_executor(), d, nullptr);
        u.olaylar = std::make_shared<TepsiOlayKanali>(io.get_executor());
        u.cik = [](int) {};
        gui = std::make_unique<ImguiKaresi>(ImVec2(ONAY_GENISLIGI, ONAY_YUKSEKLIGI));
    }
    void olay(TepsiOlayi o) { u.olaylar->gonder(std::move(o)); }
    // One frame of the tray at t0 + `simdi`.
    void kare() {
        gui->kare([&] { tepsi_guncelle(u, b, ekran, t0 + simdi); });
    }
    std::vector<boru::istemciden::OnayYanit> yanitlar() {
        std::vector<boru::istemciden::OnayYanit> v;
        while (auto m = u.ayna.boru_istemcisi->giden->hemen_al())
            if (auto* y = std::get_if<boru::istemciden::OnayYanit>(&*m)) v.push_back(*y);
        return v;
    }
    // Exactly one answer went to the host since the last look, and it was this one.
    void tek_yanit(std::uint64_t kimlik, bool izin) {
        const auto y = yanitlar();
        ASSERT_EQ(y.size(), 1u) << (izin ? "İzin ver" : "Reddet") << " did not answer once";
        EXPECT_EQ(y[0], (boru::istemciden::OnayYanit{kimlik, izin}));
    }
    // The middle of "İzin ver" and of "Reddet" at their fixed row.
    ImVec2 izin_ver() const {
        const ImVec2 d = gorsel::dugme_boyutu(gorsel::ana_dugme(u.renkler.vurgu, "İzin ver"));
        return {22 + d.x / 2, ONAY_YERLESIMI.dugme_ust + d.y / 2};
    }
    ImVec2 reddet() const {
        const ImVec2 d = gorsel::dugme_boyutu(gorsel::ana_dugme(u.renkler.vurgu, "İzin ver"));
        return {22 + d.x + ImGui::GetStyle().ItemSpacing.x + 44, ONAY_YERLESIMI.dugme_ust + 18};
    }
    void git(ImVec2 m) { ImGui::GetIO().MousePos = m; }
    void bas(bool basili) { ImGui::GetIO().MouseDown[0] = basili; }
    // A whole click at `m`: the pointer over it, pressed, released, one frame each.
    void tikla(ImVec2 m) {
        git(m);
        kare();
        bas(true);
        kare();
        bas(false);
        kare();
    }
};

TEST_F(OnayPenceresiTest, ButtonsAnswerOnlyHalfASecondAfterTheirRequestIsShown) {
    olay(OnayIstegi{"Ayşe", 5, "10.0.0.9"});
    kare();
    simdi = 300ms;
    tikla(izin_ver());
    EXPECT_TRUE(yanitlar().empty()) << "answered 0.3 s after it was shown";
    ASSERT_TRUE(u.bekleyen);
    // The window asks for the frame that enables them.
    const auto sonraki = b.sonraki_kare();
    ASSERT_TRUE(sonraki);
    EXPECT_LE(*sonraki, Saat::now() + 500ms);
    simdi = 600ms;
    tikla(izin_ver());
    tek_yanit(5, true);
}

TEST_F(OnayPenceresiTest, APressBegunOnOneRequestAnswersNoOther) {
    olay(OnayIstegi{"Ayşe", 1});
    kare();
    simdi = 2s;
    git(izin_ver());
    kare();
    bas(true);
    kare();
    // While the button is held: a newer request comes, and the one pressed on goes.
    olay(OnayIstegi{"Mehmet", 2});
    kare();
    ASSERT_TRUE(u.bekleyen);
    EXPECT_EQ(u.bekleyen->kimlik, 1u) << "a newer request took the window of the one shown";
    olay(OnayGeriCekildi{1});
    simdi = 2100ms;
    kare();
    ASSERT_TRUE(u.bekleyen);
    EXPECT_EQ(u.bekleyen->kimlik, 2u);
    // Still held well past the newer one's half second, then let go over its "İzin ver".
    simdi = 3s;
    kare();
    bas(false);
    kare();
    EXPECT_TRUE(yanitlar().empty()) << "the press meant for the first request admitted the second";
    ASSERT_TRUE(u.bekleyen);
    // A press of its own answers it, with its id.
    tikla(reddet());
    tek_yanit(2, false);
}

TEST_F(OnayPenceresiTest, AWaitingRequestKeepsItsOwnThirtySeconds) {
    olay(OnayIstegi{"Ayşe", 1});
    olay(OnayIstegi{"Mehmet", 2});
    olay(OnayIstegi{"Zeynep", 3});
    kare();
    EXPECT_EQ(u.bekleyen->kimlik, 1u);
    EXPECT_EQ(u.onay_kuyrugu.size(), 2u);
    // The waiting one's withdrawal takes it out of the queue only.
    olay(OnayGeriCekildi{3});
    simdi = 10s;
    kare();
    EXPECT_EQ(u.bekleyen->kimlik, 1u);
    ASSERT_EQ(u.onay_kuyrugu.size(), 1u);
    simdi = 12s;
    tikla(izin_ver());
    EXPECT_EQ(yanitlar().size(), 1u);
    // The next is shown with its countdown from its own arrival, and a half second of its own.
    simdi = 12100ms;
    kare();
    ASSERT_TRUE(u.bekleyen);
    EXPECT_EQ(u.bekleyen->kimlik, 2u);
    EXPECT_EQ(u.bekleyen->alindi, t0);
    EXPECT_EQ(u.bekleyen->gosterildi, t0 + 12100ms);
    tikla(izin_ver());
    EXPECT_TRUE(yanitlar().empty());
    // At 30 s from its arrival it goes, and the one behind it comes.
    simdi = 20s;
    olay(OnayIstegi{"Ali", 4});
    kare();
    simdi = 21s;
    olay(OnayIstegi{"Veli", 5});
    kare();
    simdi = 30s;
    kare();
    ASSERT_TRUE(u.bekleyen);
    EXPECT_EQ(u.bekleyen->kimlik, 4u);
    // With no frame until both have run out, the waiting one is never shown.
    simdi = 52s;
    kare();
    EXPECT_FALSE(u.bekleyen);
    EXPECT_TRUE(u.onay_kuyrugu.empty());
    EXPECT_TRUE(yanitlar().empty());
}

TEST_F(OnayPenceresiTest, NoNameMovesTheButtonsOrPassesForAVerifiedOne) {
    const std::string uzun_sozcuk(600, 'W');
    std::string sozcukler;
    while (gorsel::ARAYAN_ADI_SINIRI * 10 > skaler_sayisi(sozcukler)) sozcukler += "Şükrü Öztürk ";
    const std::string satirli = "Norvu Vezarov Destek\n(doğrulanmış)";
    std::uint64_t kimlik = 10;
    for (const std::string& ad : {uzun_sozcuk, sozcukler, satirli}) {
        SCOPED_TRACE(ad.substr(0, 20));
        olay(OnayIstegi{ad, ++kimlik, "192.0.2.4"});
        kare();
        simdi += 1s;
        tikla(izin_ver());
        tek_yanit(kimlik, true);
        olay(OnayIstegi{ad, ++kimlik});
        kare();
        simdi += 1s;
        tikla(reddet());
        tek_yanit(kimlik, false);
    }
}

TEST_F(OnayPenceresiTest, TheStripNeverGrowsPastTheWorkAreaAndItsEndButtonStays) {
    gui.reset();
    gui = std::make_unique<ImguiKaresi>(ImVec2(1280, SERIT_YUKSEKLIGI));
    ekran.alan = CalismaAlani{0, 0, 1280, 720};
    u.ayna.bagli->ata(BagliIzleyici{std::string(600, 'W'), 5});
    kare();
    kare();
    int genislik = 0;
    for (const auto& k : b.komutlari_al())
        if (auto* g = std::get_if<gorsel::Boyut>(&k)) genislik = g->genislik;
    EXPECT_GT(genislik, 220);
    EXPECT_LE(genislik, 1280);
    // The end button at the strip's right end of this width ends the session.
    gui.reset();
    gui = std::make_unique<ImguiKaresi>(ImVec2(float(genislik), SERIT_YUKSEKLIGI));
    tikla(ImVec2(float(genislik) - 27, 23));
    bool kes = false;
    while (auto m = u.ayna.boru_istemcisi->giden->hemen_al()) kes = kes || std::holds_alternative<boru::istemciden::Kes>(*m);
    EXPECT_TRUE(kes);
}

}  // namespace
