// The tray's frame without a window: events against a mirror of the host, the menu, tooltip and
// badge it wants, what it sends the host, and the window's form machine.
#include "tepsi/tepsi.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "tepsi/pencereler.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::tepsi;
using namespace std::chrono_literals;

// Fixture that drives the tray frame by hand. Events pushed with olay() wait in the channel until
// kare() runs a frame, which handles them, updates u.bekleyen, u.gorunum and the session clock,
// and returns the form the window should take. Connection state goes straight into the mirror
// instead, and messages for the host are read back with gidenler(). Nothing here runs io.
struct TepsiTest : VeriOrtami {
    asio::io_context io;
    TepsiUygulamasi u;
    // Base for frame times: tests pass offsets from it, so timeouts are checked without sleeping.
    Saat::time_point t0 = Saat::now();
    int acilan = 0;
    // Empty until the exit callback runs, which keeps "not asked to exit" apart from exit code 0.
    std::optional<int> cikis;

    void SetUp() override {
        VeriOrtami::SetUp();
        boru::Durum d;
        d.numara = 123456789;
        u.ayna = boru::ayna_kur(io.get_executor(), d, nullptr);
        u.olaylar = std::make_shared<TepsiOlayKanali>(io.get_executor());
        u.ana_pencereyi_ac = [this] { ++acilan; };
        u.cik = [this](int k) { cikis = k; };
    }
    void olay(TepsiOlayi o) { u.olaylar->gonder(std::move(o)); }
    TepsiKipi kare(Saat::duration sonra = {}) { return tepsi_durumunu_guncelle(u, t0 + sonra); }
    // Drains the queue, so a second call returns only what was sent since the first. It
    // dereferences the client, so it must not be called after boru_istemcisi has been reset.
    std::vector<boru::Istemciden> gidenler() {
        std::vector<boru::Istemciden> v;
        while (auto m = u.ayna.boru_istemcisi->giden->hemen_al()) v.push_back(std::move(*m));
        return v;
    }
    void baglan(std::string ad) { u.ayna.bagli->ata(BagliIzleyici{std::move(ad), 5}); }
};

TEST_F(TepsiTest, ASecondRequestWaitsBehindTheShownOneAndOnlyItsOwnWithdrawalClearsIt) {
    olay(OnayIstegi{"Ayşe", 1});
    EXPECT_EQ(kare(), TepsiKipi::OnayPenceresi);
    ASSERT_TRUE(u.bekleyen);
    EXPECT_EQ(u.bekleyen->kimlik, 1u);
    olay(OnayIstegi{"Mehmet", 2});
    // The second request is taken in by this frame though it isn't shown yet, which is why its
    // alindi is 1s while its gosterildi becomes 2s.
    kare(1s);
    EXPECT_EQ(u.bekleyen->kimlik, 1u);
    // Withdrawing the shown request promotes the waiting one within the same frame; Gizli is never
    // returned in between.
    olay(OnayGeriCekildi{1});
    EXPECT_EQ(kare(2s), TepsiKipi::OnayPenceresi);
    EXPECT_EQ(u.bekleyen->kimlik, 2u);
    EXPECT_EQ(u.bekleyen->ad, "Mehmet");
    EXPECT_EQ(u.bekleyen->alindi, t0 + 1s);
    EXPECT_EQ(u.bekleyen->gosterildi, t0 + 2s);
    olay(OnayGeriCekildi{2});
    EXPECT_EQ(kare(3s), TepsiKipi::Gizli);
    EXPECT_TRUE(gidenler().empty());
}

// The limit is inclusive: at 29,999 ms the request is still shown, at exactly 30 s it is gone. It
// is received and shown in the same frame here, so the test doesn't tell which of the two moments
// the limit counts from.
TEST_F(TepsiTest, AnUnansweredRequestGoesAtThirtySecondsWithoutAMessage) {
    olay(OnayIstegi{"Ayşe", 7});
    kare();
    EXPECT_EQ(kare(29999ms), TepsiKipi::OnayPenceresi);
    EXPECT_EQ(kare(30s), TepsiKipi::Gizli);
    EXPECT_FALSE(u.bekleyen);
    EXPECT_TRUE(gidenler().empty());
}

TEST_F(TepsiTest, MenuTooltipAndBadgeFollowTheMirror) {
    kare();
    EXPECT_EQ(u.gorunum.numara, "Numara: 123 456 789");
    EXPECT_EQ(u.gorunum.ipucu, "Norvu Vezarov · 123 456 789");
    EXPECT_EQ(u.gorunum.ac, "Norvu Vezarov'u aç");
    EXPECT_FALSE(u.gorunum.kes_etkin);
    EXPECT_FALSE(u.gorunum.rozet);

    olay(OnayIstegi{"Ayşe", 3});
    kare();
    EXPECT_TRUE(u.gorunum.rozet);  // a pending request shows the badge too
    EXPECT_FALSE(u.gorunum.kes_etkin);
    // Withdrawn before the viewer connects, so the badge checked next can come only from the
    // connection.
    olay(OnayGeriCekildi{3});
    // The line break in the name must come out of the tooltip as U+FFFD, the bytes EF BF BD.
    baglan("Ayşe\nSahte satır");
    EXPECT_EQ(kare(), TepsiKipi::Serit);
    EXPECT_TRUE(u.gorunum.kes_etkin);
    EXPECT_TRUE(u.gorunum.rozet);
    // A peer's name is shown as data: no line of its own.
    EXPECT_EQ(u.gorunum.ipucu, "Norvu Vezarov · Ayşe\xEF\xBF\xBDSahte satır bağlı");
    u.ayna.bagli->ata(std::nullopt);
    EXPECT_EQ(kare(), TepsiKipi::Gizli);
    EXPECT_FALSE(u.gorunum.rozet);

    olay(YeniSurum{"2.4.1"});
    kare();
    EXPECT_EQ(u.gorunum.ac, "Norvu Vezarov'u aç · yeni sürüm hazır (2.4.1)");
}

TEST_F(TepsiTest, SessionClockStartsAtTheConnectEventOrTheFirstFrameThatSeesIt) {
    // Only the mirror changes, with no connect event, so the clock starts at the first frame that
    // sees the viewer, 5s.
    baglan("Ayşe");
    kare(5s);
    EXPECT_EQ(u.oturum_baslangici, t0 + 5s);
    // The event restarts a clock that is already running, at the time of the frame that handles
    // it. The frame at 9s then has to leave it alone, or the session time would never grow.
    olay(Bildirim{cekirdek::BaglantiKuruldu{}});
    kare(8s);
    EXPECT_EQ(u.oturum_baslangici, t0 + 8s);
    kare(9s);
    EXPECT_EQ(u.oturum_baslangici, t0 + 8s);
    u.ayna.bagli->ata(std::nullopt);
    kare(10s);
    EXPECT_FALSE(u.oturum_baslangici);
}

// Six events are handled in one frame and yield two openings and one message. Kes is sent even
// though no viewer is connected, so sending doesn't depend on kes_etkin.
TEST_F(TepsiTest, MenuChoicesAndClicks) {
    olay(Menu{MENU_AC});
    olay(Simge{1, true});
    olay(Simge{1, false});
    olay(Simge{3, true});
    olay(Menu{MENU_NUMARA});
    olay(Menu{MENU_KES});
    kare();
    EXPECT_EQ(acilan, 2);
    auto g = gidenler();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<boru::istemciden::Kes>(g[0]));
    EXPECT_FALSE(cikis);
    olay(Menu{MENU_KAPAT});
    kare();
    EXPECT_EQ(cikis, 0);
    // The earlier drain removed Kes, so the single message left must be the one for closing.
    g = gidenler();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<boru::istemciden::TepsiKapat>(g[0]));
}

TEST_F(TepsiTest, ALostChannelEndsTheTrayWithCodeZero) {
    kare();
    EXPECT_FALSE(cikis);
    u.ayna.boru_istemcisi->koptu = true;
    kare();
    EXPECT_EQ(cikis, 0);
}

// onay_yanitla acts at once, without a frame, and empties u.bekleyen. The second press therefore
// finds no request with its number and can't send a contradicting answer; the waiting request
// moves up only at the next kare().
TEST_F(TepsiTest, AnAnswerGoesOnceAndForTheShownRequestOnly) {
    olay(OnayIstegi{"Ayşe", 4});
    olay(OnayIstegi{"Mehmet", 9});
    kare();
    onay_yanitla(u, 9, true);  // not the one shown
    EXPECT_TRUE(gidenler().empty());
    onay_yanitla(u, 4, true);
    onay_yanitla(u, 4, false);  // the second press of a double click
    auto g = gidenler();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(std::get<boru::istemciden::OnayYanit>(g[0]), (boru::istemciden::OnayYanit{4, true}));
    EXPECT_FALSE(u.bekleyen);
    EXPECT_EQ(kare(), TepsiKipi::OnayPenceresi);
    EXPECT_EQ(u.bekleyen->kimlik, 9u);
}

TEST_F(TepsiTest, WithoutAChannelClientRequestsAreDropped) {
    u.ayna.boru_istemcisi.reset();
    olay(Menu{MENU_KES});
    kare();
    olay(OnayIstegi{"Ayşe", 1});
    kare();
    // The request goes all the same.
    onay_yanitla(u, 1, true);
    EXPECT_FALSE(u.bekleyen);
}

// ---- the form machine

struct YerlesimTest : TepsiTest {
    CalismaAlani alan{0, 0, 1000, 700};
    // Counts reads of the remembered place; the fraction is passed as a callback so that steady
    // frames needn't fetch it.
    int okuma = 0;
    // Share of the free width left of the strip: 0 is the left edge, 1 the right.
    double kesir = 0.5;
    Yerlesim adim(TepsiKipi kip, float genislik = 300, bool surukleniyor = false,
                  std::optional<gorsel::Dikdortgen> dis = std::nullopt, bool gorunur = false) {
        gorsel::PencereBilgisi p;
        p.dis = dis;
        p.gorunur = gorunur;
        return pencereyi_yerlestir(u, {kip, alan, genislik, surukleniyor, p, [this] {
                                           ++okuma;
                                           return kesir;
                                       }});
    }
};

using K = std::vector<gorsel::PencereKomutu>;

// Flattens commands into text so that one comparison checks kinds, values and order. A kind not
// listed becomes "? ", so an unexpected command fails the test instead of vanishing.
std::string komut_metni(const K& k) {
    std::string s;
    for (const auto& c : k) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, gorsel::Gorunur>) s += v.acik ? "goster " : "gizle ";
                else if constexpr (std::is_same_v<T, gorsel::Odakla>) s += "one ";
                else if constexpr (std::is_same_v<T, gorsel::Boyut>)
                    s += "boyut " + std::to_string(v.genislik) + "x" + std::to_string(v.yukseklik) + " ";
                else if constexpr (std::is_same_v<T, gorsel::Konum>)
                    s += "konum " + std::to_string(v.x) + "," + std::to_string(v.y) + " ";
                else s += "? ";
            },
            c);
    }
    return s;
}

// While hiding is being repeated, each frame asks for another in 150 ms, about three seconds over
// twenty frames. After that no further frame is requested, and a hide is issued only if the window
// reports itself visible.
TEST_F(YerlesimTest, TheHiddenFormHidesItsFirstTwentyFramesThenOnlyWhenShownBySomeoneElse) {
    for (int i = 0; i < 20; ++i) {
        const auto y = adim(TepsiKipi::Gizli);
        EXPECT_EQ(komut_metni(y.komutlar), "gizle ") << i;
        EXPECT_EQ(y.sonraki_kare, 150ms);
    }
    auto y = adim(TepsiKipi::Gizli);
    EXPECT_EQ(komut_metni(y.komutlar), "");
    EXPECT_FALSE(y.sonraki_kare);
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Gizli, 300, false, std::nullopt, true).komutlar), "gizle ");
}

TEST_F(YerlesimTest, FormsPlaceTheWindowOnceAndSteadyFramesGiveNoCommands) {
    u.gizleme_sayaci = 0;
    // Centred in the 1000x700 area: (1000 - 520) / 2 = 240 and (700 - 226) / 2 = 237.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::OnayPenceresi).komutlar), "boyut 520x226 konum 240,237 goster one ");
    EXPECT_EQ(komut_metni(adim(TepsiKipi::OnayPenceresi).komutlar), "");
    EXPECT_EQ(okuma, 0);
    // The strip after the approval window: at the remembered place, not brought to the front.
    kesir = 1;
    // Fraction 1 of the free width: 1 * (1000 - 300) = 700.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 300).komutlar), "boyut 300x46 konum 700,0 goster ");
    EXPECT_EQ(okuma, 1);
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 300, false, gorsel::Dikdortgen{700, 0, 300, 46}).komutlar), "");
    // A difference of exactly one point is tolerated, so tiny changes in text width don't move the
    // window.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 301, false, gorsel::Dikdortgen{700, 0, 300, 46}).komutlar), "");
    // Wider by more than a point: placed again at its current left edge, the file not read.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 340, false, gorsel::Dikdortgen{650, 0, 300, 46}).komutlar),
              "boyut 340x46 konum 650,0 goster ");
    EXPECT_EQ(okuma, 1);
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 340).komutlar), "");
    // Not while dragging.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 400, true, gorsel::Dikdortgen{650, 0, 340, 46}).komutlar), "");
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Gizli).komutlar), "gizle ");
    EXPECT_EQ(u.son_kip, TepsiKipi::Gizli);
    // Shown anew: the fraction again (the middle), whatever the old place.
    kesir = 0.5;
    // 0.5 * (1000 - 300) = 350; the outer rectangle at 650 is ignored because the strip was hidden
    // in between.
    EXPECT_EQ(komut_metni(adim(TepsiKipi::Serit, 300, false, gorsel::Dikdortgen{650, 0, 300, 46}).komutlar),
              "boyut 300x46 konum 350,0 goster ");
}

TEST_F(YerlesimTest, StripWidthFollowsItsContent) {
    // The parts add up to 56 + 18 + 40 + 9 + 40 + 14 + 42 = 219, so the minimum of 220 applies.
    EXPECT_EQ(serit_genisligi(40, 40, std::nullopt, true), 220);
    EXPECT_EQ(serit_genisligi(300, 45, std::nullopt, true), 56 + 18 + 300 + 9 + 45 + 14 + 42);
    // Compared with the 484 above, false swaps the leading 56 for 14, and the optional 120 brings
    // its own gap of 14: 484 - 42 + 134 = 576.
    EXPECT_EQ(serit_genisligi(300, 45, 120.f, false), 14 + 18 + 300 + 9 + 45 + 14 + 120 + 14 + 42);
}

}  // namespace
