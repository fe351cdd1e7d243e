// The main window as a process in a private X server: its frame-N pictures in both themes, the
// tabs and the menu driven by XTest and read back from the server's pixels, one window per
// session with the hand-over of a second start and the wait of a restart, and a console viewer
// connecting to the host inside the window. The window's host never registers (--sunucu-yok).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "kayit/kayitlar.hpp"
#include "pano/pano.hpp"
#include "kayit/sifreler.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "test/destek/ana_pencere_sureci.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include "test/destek/ana_pencere_x.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

using test_ana_pencere::Renk;

class AnaPencereSureci : public AnaPencereSurecOrtami {
protected:
    void SetUp() override {
        AnaPencereSurecOrtami::SetUp();
    }
    static std::vector<std::string> pencere(std::vector<std::string> ek = {}) {
        std::vector<std::string> a{NORVU, "--sentetik", "--sunucu-yok", "--port", "0"};
        a.insert(a.end(), ek.begin(), ek.end());
        return a;
    }
    std::optional<sistem::RgbaResim> resim(const test_surec::Ortam& ortam) {
        const fs::path png = kok / "pencere.png";
        test_surec::Ortam o = ortam;
        o["NORVU_ARAYUZ_KAYDET"] = png.string();
        Surec s(pencere(), o);
        if (const auto kod = s.bitis(120s); kod != 0) {
            ADD_FAILURE() << "the window that saves its picture ended with " << (kod ? std::to_string(*kod) : "nothing")
                          << "; seen: " << s.gorulen();
            return std::nullopt;
        }
        std::ifstream f(png, std::ios::binary);
        const std::string b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        return uygulama::png_coz({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
    }
};

Renk piksel(const sistem::RgbaResim& r, int x, int y) {
    const auto* p = &r.pikseller[(std::size_t(y) * r.genislik + std::size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

TEST_F(AnaPencereSureci, DemoPicturesInBothThemes) {
    XVFB_GEREKLI(x, "1280x800x24");
    struct {
        const char* tema;
        Renk zemin, ayrac, iz, secili;
    } temalar[] = {
        {"acik", {255, 255, 255}, {238, 240, 244}, {238, 240, 244}, {255, 255, 255}},
        {"koyu", {11, 16, 32}, {26, 33, 54}, {20, 27, 45}, {28, 37, 65}},
    };
    for (const auto& t : temalar) {
        const auto r = resim({{"NORVU_ORNEK", ""}, {"NORVU_TEMA", t.tema}});
        ASSERT_TRUE(r) << t.tema;
        ASSERT_EQ(r->genislik, 1200u);
        ASSERT_EQ(r->yukseklik, 760u);
        SCOPED_TRACE(t.tema);
        EXPECT_EQ(piksel(*r, 300, 10), t.zemin);   // the bar
        EXPECT_EQ(piksel(*r, 300, 57), t.ayrac);   // the soft line under it
        EXPECT_EQ(piksel(*r, 5, 57), t.ayrac);     // across the margins too
        EXPECT_EQ(piksel(*r, 300, 58), t.zemin);
        EXPECT_EQ(piksel(*r, 600, 12), t.iz);      // the tab track above the tabs
        EXPECT_EQ(piksel(*r, 600, 400), t.zemin);  // the page
        // The selected tab is the first one: its fill sits left of the centre.
        int secili = 0;
        for (int x = 440; x < 760; ++x) secili += piksel(*r, x, 18) == t.secili;
        EXPECT_GT(secili, 40);
    }
    // Stored files: the demo writes no favourites and the override no theme.
    EXPECT_FALSE(fs::exists(veri() / "sik-kullanilanlar.json"));
    EXPECT_FALSE(fs::exists(veri() / "tema.txt"));
}

// The window's picture as the strips' finder reads it.
test_ana_pencere::Goruntu goruntu(const sistem::RgbaResim& r) {
    test_ana_pencere::Goruntu g{int(r.genislik), int(r.yukseklik), {}};
    for (int y = 0; y < g.yukseklik; ++y)
        for (int x = 0; x < g.genislik; ++x) g.p.push_back(piksel(r, x, y));
    return g;
}

// A file newer than the installed copy offers to update that copy with itself ("Güncelle" on the
// accent strip); with no installed copy there is no such strip.
TEST_F(AnaPencereSureci, AFileNewerThanTheInstalledCopyOffersToUpdateIt) {
    XVFB_GEREKLI(x, "1280x800x24");
    const fs::path sistem = kok / "sistem";
    const fs::path kurulu = sistem / "opt" / "norvu-vezarov" / "norvu-connect";
    yaz(veri() / "tema.txt", "acik");
    yaz(veri() / "kurulum-seridi-kapali", "");  // the install offer's strip stays away
    // No update site answers: the update strip stays away too.
    const test_surec::Ortam ortam{{"NORVU_SISTEM_KOKU", sistem.string()}, {"NORVU_SITE", "http://127.0.0.1:9"}};
    const Renk VURGU{59, 91, 253};
    for (const bool kurulu_var : {true, false}) {
        SCOPED_TRACE(kurulu_var ? "an older installed copy" : "no installed copy");
        if (kurulu_var) {
            yaz(kurulu, "#!/bin/sh\n[ \"$1\" = surum ] && echo 1795691420\n");
            fs::permissions(kurulu, fs::perms(0755), fs::perm_options::replace);
        } else {
            fs::remove(kurulu);
        }
        const auto r = resim(ortam);
        ASSERT_TRUE(r);
        EXPECT_EQ(test_ana_pencere::serit_dugmesi_bul(goruntu(*r), VURGU).has_value(), kurulu_var);
    }
}

using XIstemci = test_ana_pencere::AnaPencereX;

TEST_F(AnaPencereSureci, TabsAndMenuAnswerTheMouse) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec s(pencere(), {{"NORVU_ORNEK", ""}, {"NORVU_TEMA", "koyu"}});
    XIstemci xi;
    ASSERT_TRUE(xi.pencere_bul()) << s.gorulen();
    const Renk secili{28, 37, 65}, iz{20, 27, 45};
    // The group is centred: "Bağlan" selected left of the centre, "Ayarlar" at its right end.
    ASSERT_TRUE(xi.bekle(450, 17, secili, 20s));
    int ayarlar = 0;
    for (int x = 780; x > 600 && !ayarlar; --x)
        if (xi.renk(x, 17) == iz) ayarlar = x - 20;  // inside the last tab
    ASSERT_GT(ayarlar, 0);
    xi.tikla(ayarlar, 29);
    EXPECT_TRUE(xi.bekle(ayarlar, 17, secili));
    EXPECT_TRUE(xi.bekle(450, 17, iz));
    // "Menü" opens its menu below it, in the popup's colour.
    xi.tikla(1155, 29);
    EXPECT_TRUE(xi.bekle(1100, 90, Renk{20, 27, 45}));
    // A quick click on its first item opens a dialog; a click on the backdrop closes it again.
    xi.tikla(990, 66);
    EXPECT_TRUE(xi.bekle(600, 380, Renk{20, 27, 45}));
    // The backdrop darkens the whole page as it fades in (below the settings card, the page's own
    // colour shows once it is gone).
    EXPECT_TRUE(sinama::bekle([&] { return xi.renk(600, 700) != Renk{11, 16, 32}; }, 30s)) << "the page never dimmed";
    xi.tikla(200, 600);
    EXPECT_TRUE(xi.bekle(600, 700, Renk{11, 16, 32}));
    EXPECT_TRUE(s.calisiyor());
}

// A dialog opened from a click, with nothing else on the page moving: the backdrop fades in to the
// theme's 39 % (black at 100/255 over the page) and stays there, in both themes.
TEST_F(AnaPencereSureci, ADialogOpenedFromAClickDimsThePageToTheThemesShare) {
    XVFB_GEREKLI(x, "1280x800x24");
    struct {
        const char* tema;
        Renk sayfa, iz;  // the page, the tab track above the tabs
    } temalar[] = {{"koyu", {11, 16, 32}, {20, 27, 45}}, {"acik", {255, 255, 255}, {238, 240, 244}}};
    for (const auto& t : temalar) {
        SCOPED_TRACE(t.tema);
        Surec s(pencere(), {{"NORVU_ORNEK", ""}, {"NORVU_TEMA", t.tema}});
        XIstemci xi;
        ASSERT_TRUE(xi.pencere_bul()) << s.gorulen();
        // Left of where the dialog opens, between the strip and the lower band: the page itself.
        constexpr int X = 150, Y = 400;
        // The top bar drawn: the window takes clicks from now on.
        ASSERT_TRUE(xi.bekle(600, 12, t.iz, 20s)) << "the tab track";
        ASSERT_TRUE(xi.bekle(X, Y, t.sayfa)) << "the page";
        auto karartilmis = [](int c) { return (c * 155 + 127) / 255; };
        const Renk hedef{karartilmis(t.sayfa.r), karartilmis(t.sayfa.g), karartilmis(t.sayfa.b)};
        auto yakin = [&](Renk r) {
            return std::abs(r.r - hedef.r) <= 1 && std::abs(r.g - hedef.g) <= 1 && std::abs(r.b - hedef.b) <= 1;
        };
        // "Menü", then its first item: the dialog opens from that click alone.
        xi.tikla(1155, 29);
        // The menu is open once its theme chips show; the menu's own surface is the page's white in
        // the light theme, so it cannot tell.
        constexpr int CX = 1036, CY = 159;
        ASSERT_TRUE(sinama::bekle([&] { return xi.renk(CX, CY) != t.sayfa; }, 30s)) << "the menu did not open";
        xi.tikla(990, 66);
        Renk son{};
        EXPECT_TRUE(sinama::bekle([&] { return yakin(son = xi.renk(X, Y)); }, 30s, [&] {
            std::ostringstream o;
            o << "the page behind the dialog at " << son << ", not " << hedef;
            return o.str();
        }));
        EXPECT_TRUE(s.calisiyor());
    }
}

TEST_F(AnaPencereSureci, SecondStartHandsItsTargetOverAndEnds) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec ilk(pencere(), {});
    XIstemci xi;
    ASSERT_TRUE(xi.pencere_bul()) << ilk.gorulen();
    Surec ikinci({NORVU, "--hedef", "10.0.0.5"}, {});
    EXPECT_EQ(ikinci.bitis(120s), 0) << ikinci.gorulen();
    // The first window takes the file in its next frame: it is gone, and the target asks for a
    // password in a dialog (the placeholder dialog's surface shows at the centre).
    const fs::path dosya = veri() / "acilis-hedefi.txt";
    EXPECT_TRUE(sinama::bekle([&] { return !fs::exists(dosya); }, 30s)) << "the first window left " << dosya;
    EXPECT_TRUE(ilk.calisiyor());
    // The link entry was written for this program.
    EXPECT_NE(oku(kok / "ev" / ".local" / "share" / "applications" / "norvu-vezarov-baglanti.desktop").find(NORVU),
              std::string::npos);

    // A restart waits for the running window to let go, then opens its own.
    Surec yeniden({NORVU, "--yeniden", "--sentetik", "--sunucu-yok", "--port", "0"}, {});
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(yeniden.calisiyor());
    ilk.sonlandir();  // SIGTERM closes the window like the tray's "Kapat"
    XIstemci xi2;
    EXPECT_TRUE(xi2.pencere_bul()) << yeniden.gorulen();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(yeniden.calisiyor());
}

TEST_F(AnaPencereSureci, DemoWindowsMayRunSideBySide) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec a(pencere(), {{"NORVU_ORNEK", ""}});
    Surec b(pencere(), {{"NORVU_ORNEK", ""}});
    // Both windows on the screen: the second did not hand over to the first.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    EXPECT_TRUE(sinama::bekle([&] { return sinama::pencere_sayisi(d, "Norvu Vezarov") == 2; }, 60s,
                              [&] { return sinama::pencereler_metni(d) + "; " + a.gorulen() + "; " + b.gorulen(); }));
    XCloseDisplay(d);
    EXPECT_TRUE(a.calisiyor());
    EXPECT_TRUE(b.calisiyor());
}

TEST_F(AnaPencereSureci, ConsoleViewerReachesTheWindowsHostWithThePermanentPassword) {
    XVFB_GEREKLI(x, "1280x800x24");
    // Stored as the window's own dialog stores it: the console command is root's alone.
    ASSERT_NO_THROW(uygulama::kalici_sifre_kaydet("kalici-sifre-42"));
    const std::uint16_t port = test_surec::bos_udp_portu();
    Surec p({NORVU, "--sentetik", "--sunucu-yok", "--port", std::to_string(port)}, {});
    XIstemci xi;
    ASSERT_TRUE(xi.pencere_bul()) << p.gorulen();
    // The viewer gives a host 10 s: it starts once the window's host listens.
    ASSERT_TRUE(sinama::bekle([&] { return test_surec::udp_dinleniyor(port); }, 60s, [&] { return p.gorulen(); }));
    Surec sina({NORVU, "sina", "127.0.0.1:" + std::to_string(port), "--sifre", "kalici-sifre-42", "--betik", "yok",
                "--cikti", (kok / "sina.ppm").string()},
               {});
    EXPECT_EQ(sina.bitis(120s), 0) << sina.tum_hata(1s);
    EXPECT_TRUE(fs::exists(kok / "sina.ppm"));
    EXPECT_TRUE(p.calisiyor());
}

}  // namespace
