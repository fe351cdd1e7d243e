// Connecting from the main window in a private X server to a real console host on loopback: the
// viewer child's command line and environment, the recent list, a wrong saved password that is
// forgotten and asked for again, and the password prompt driven by XTest.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "kayit/sifreler.hpp"
#include "sistem/test/destek/atla.hpp"
#include "test/destek/host_afisi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include "test/destek/ana_pencere_x.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

using test_ana_pencere::Renk;

const Renk BEYAZ{255, 255, 255};  // the light palette's page and dialog surface

std::string dosya(const fs::path& y) { return dosya_icerigi(y); }

std::vector<std::string> bolunmus(const std::string& s) {
    std::vector<std::string> r;
    std::size_t b = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') r.push_back(s.substr(b, i - b)), b = i + 1;
    return r;
}

// The window's children whose second argument is "baglan".
std::vector<pid_t> goruntuleyiciler(pid_t ust) {
    std::vector<pid_t> r;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string ad = e.path().filename();
        if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = dosya(e.path() / "stat");
        const auto kapa = stat.rfind(')');
        if (kapa == std::string::npos) continue;
        int pp = 0;
        char durum = 0;
        if (std::sscanf(stat.c_str() + kapa + 1, " %c %d", &durum, &pp) != 2 || pp != ust || durum == 'Z') continue;
        const auto a = bolunmus(dosya(e.path() / "cmdline"));
        if (a.size() > 1 && a[1] == "baglan") r.push_back(std::stoi(ad));
    }
    return r;
}

using sinama::bekle;

class PenceredenBaglanti : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        if (::access("/usr/bin/xdotool", X_OK) != 0) KULLANICI_TESTI_ATLA() << "xdotool yok";
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("NORVU_ORNEK", std::nullopt);
        ayarla("NORVU_ARAYUZ_KAYDET", std::nullopt);
        ayarla("NORVU_EKRAN_KAYDET", std::nullopt);
        ayarla("SDL_VIDEODRIVER", std::nullopt);
        ayarla("NORVU_TEMA", std::nullopt);
        ayarla("LC_ALL", "C.UTF-8");
    }
    void TearDown() override {
        // The viewers outlive a killed window; they go with the test.
        for (pid_t c : cocuklar) ::kill(c, SIGKILL);
        VeriOrtami::TearDown();
    }
    // A console host with a data folder of its own, its banner read; its address as a target.
    std::string host_baslat() {
        host = std::make_unique<Surec>(std::vector<std::string>{NORVU, "host", "--sentetik", "--sinama", "--port", "0", "--sunucu-yok"},
                                       test_surec::Ortam{{"LOCALAPPDATA", (kok / "host").string()}});
        auto a = test_surec::afis_oku(*host);
        if (!a || a->port == 0) return {};
        afis = *a;
        return "127.0.0.1:" + std::to_string(afis.port);
    }
    std::unique_ptr<Surec> pencere(const std::string& hedef) {
        return std::make_unique<Surec>(
            std::vector<std::string>{NORVU, "--sentetik", "--sunucu-yok", "--port", "0", "--hedef", hedef}, test_surec::Ortam{});
    }
    // The first viewer child of the window, waiting for it.
    std::optional<pid_t> cocuk_bekle(pid_t ust, std::chrono::milliseconds sinir = 60s) {
        std::optional<pid_t> yeni;
        const bool var = bekle(
            [&] {
                for (pid_t c : goruntuleyiciler(ust))
                    if (std::find(cocuklar.begin(), cocuklar.end(), c) == cocuklar.end()) yeni = c;
                return yeni.has_value();
            },
            sinir, {}, 50ms);
        if (!var) return std::nullopt;
        cocuklar.push_back(*yeni);
        return yeni;
    }
    // Held for a few frames: the GUI library reads keys and buttons as a state, and a press and
    // release handled before one frame would be lost.
    static bool tus(const std::string& ad) {
        if (xdotool({"keydown", ad}) != 0) return false;
        std::this_thread::sleep_for(250ms);
        return xdotool({"keyup", ad}) == 0;
    }
    static int xdotool(std::vector<std::string> a) {
        a.insert(a.begin(), "/usr/bin/xdotool");
        Surec s(a, {}, true);
        return s.bitis(60s).value_or(-1);
    }

    std::vector<pid_t> cocuklar;
    test_surec::Afis afis;
    std::unique_ptr<Surec> host;
};

// The main window's pixels as the X server has them.
class Pikseller : public test_ana_pencere::AnaPencereX {
public:
    ::testing::AssertionResult bul() { return pencere_bul(); }
    // The dialog's surface at the centre over a dimmed page.
    bool diyalog_acik() { return renk(415, 380) == BEYAZ && renk(100, 450) != BEYAZ; }
};

TEST_F(PenceredenBaglanti, ASavedPasswordConnectsThroughAViewerChild) {
    XVFB_GEREKLI(x, "1280x800x24");
    const std::string hedef = host_baslat();
    ASSERT_FALSE(hedef.empty());
    uygulama::kayitli_sifre_yaz(hedef, afis.sifre);
    auto p = pencere(hedef);
    const auto c = cocuk_bekle(p->pid());
    ASSERT_TRUE(c);
    // Exactly these arguments: the password never, the server choice in the environment.
    EXPECT_EQ(bolunmus(dosya("/proc/" + std::to_string(*c) + "/cmdline")),
              (std::vector<std::string>{NORVU, "baglan", hedef, "--sifre-stdin"}));
    const auto ortam = bolunmus(dosya("/proc/" + std::to_string(*c) + "/environ"));
    EXPECT_NE(std::find(ortam.begin(), ortam.end(), "NORVU_SUNUCU="), ortam.end());
    EXPECT_TRUE(host->bekle(std::regex("Bağlandı: .*"), 120s));
    const fs::path son = veri() / "son-baglantilar.json";
    EXPECT_TRUE(bekle([&] { return dosya(son).find(std::to_string(afis.numara)) != std::string::npos; }, 60s))
        << dosya(son);
    EXPECT_TRUE(p->calisiyor());
}

TEST_F(PenceredenBaglanti, AWrongSavedPasswordIsForgottenAndThePromptConnects) {
    XVFB_GEREKLI(x, "1280x800x24");
    const std::string hedef = host_baslat();
    ASSERT_FALSE(hedef.empty());
    uygulama::kayitli_sifre_yaz(hedef, std::string("yanlis-sifre"));
    auto p = pencere(hedef);
    Pikseller px;
    ASSERT_TRUE(px.bul());
    ASSERT_TRUE(cocuk_bekle(p->pid()));
    // The refused password is dropped and the prompt comes over a dimmed page.
    EXPECT_TRUE(bekle([&] { return !uygulama::kayitli_sifre_bul(hedef); }, 120s));
    ASSERT_TRUE(bekle([&] { return px.diyalog_acik(); }, 60s)) << px.renk(100, 450);
    // Typed into the prompt (the pointer gives the window the keyboard) and sent with Enter.
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(px.pencere()), "600", "380"}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool({"type", "--delay", "30", afis.sifre}), 0);
    ASSERT_TRUE(tus("Return"));
    const auto c = cocuk_bekle(p->pid());
    ASSERT_TRUE(c);
    EXPECT_EQ(bolunmus(dosya("/proc/" + std::to_string(*c) + "/cmdline")).size(), 4u);
    EXPECT_TRUE(host->bekle(std::regex("Bağlandı: .*"), 120s));
    // The viewer's own window lies over this one; once it is gone the prompt is seen closed.
    ::kill(*c, SIGTERM);
    EXPECT_TRUE(px.bekle(100, 450, BEYAZ)) << px.renk(100, 450);
}

TEST_F(PenceredenBaglanti, EscapeClosesThePromptAndStartsNothing) {
    XVFB_GEREKLI(x, "1280x800x24");
    auto p = pencere("127.0.0.1:9");
    Pikseller px;
    ASSERT_TRUE(px.bul());
    ASSERT_TRUE(bekle([&] { return px.diyalog_acik(); }, 60s)) << px.renk(100, 450);
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(px.pencere()), "600", "380"}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(tus("Escape"));
    EXPECT_TRUE(px.bekle(100, 450, BEYAZ));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(goruntuleyiciler(p->pid()).empty());
    EXPECT_TRUE(p->calisiyor());
}

TEST_F(PenceredenBaglanti, AViewerOfTheWindowsHostShowsTheBarAndItsButtonCutsIt) {
    XVFB_GEREKLI(x, "1280x800x24");
    // Stored as the window's own dialog stores it: the console command is root's alone.
    ASSERT_NO_THROW(uygulama::kalici_sifre_kaydet("kalici-sifre-42"));
    const std::uint16_t port = test_surec::bos_udp_portu();
    Surec p({NORVU, "--sentetik", "--sunucu-yok", "--port", std::to_string(port)}, {});
    Pikseller px;
    ASSERT_TRUE(px.bul()) << p.gorulen();
    // The viewer gives a host 10 s: it starts once the window's host listens.
    ASSERT_TRUE(sinama::bekle([&] { return test_surec::udp_dinleniyor(port); }, 60s, [&] { return p.gorulen(); }));
    // The viewer draws off screen (no display) and never saves its picture: it only stays connected.
    Surec izleyici({NORVU, "baglan", "127.0.0.1:" + std::to_string(port), "--sifre", "kalici-sifre-42", "--sunucu-yok"},
                   {{"DISPLAY", std::nullopt},
                    {"LOCALAPPDATA", (kok / "izleyici").string()},
                    {"NORVU_EKRAN_KAYDET", (kok / "izleyici.ppm").string()},
                    {"NORVU_EKRAN_KAYDET_KARE", "100000000"}});
    const Renk kirmizi{201, 40, 28};
    ASSERT_TRUE(px.bekle(300, 62, kirmizi));
    ASSERT_EQ(xdotool({"mousemove", "--window", std::to_string(px.pencere()), "1130", "81"}), 0);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(xdotool({"mousedown", "1"}), 0);
    std::this_thread::sleep_for(250ms);
    ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    const auto kod = izleyici.bitis(60s);
    const std::string hata = izleyici.tum_hata(2s);
    EXPECT_EQ(kod, 0) << hata;
    EXPECT_NE(hata.find("kesildi"), std::string::npos) << hata;
    EXPECT_TRUE(px.bekle(300, 62, BEYAZ));
    EXPECT_TRUE(p.calisiyor());
}

}  // namespace
