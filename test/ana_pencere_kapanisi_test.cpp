// The main window's end while its host is registered with a signalling server on loopback: by
// SIGTERM (what a logout sends), by SIGINT, by its tray icon's "Kapat" (clicked over a private
// session bus) and by SIGTERM while a viewer is connected; each ends with exit code 0.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "test/destek/ana_pencere_sureci.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "sistem/test/destek/tepsi_veriyolu.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

enum class Bitis { Sigterm, Sigint, TepsidenKapat, BagliykenSigterm };

class AnaPencereKapanisi : public AnaPencereSurecOrtami, public ::testing::WithParamInterface<Bitis> {};

template <class F>
bool kosul_bekle(F kosul, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return kosul();
}

TEST_P(AnaPencereKapanisi, EndsWithCodeZeroWhileItsHostIsRegistered) {
    XVFB_GEREKLI(x, "1280x800x24");
    const Bitis bitis = GetParam();
    std::optional<tepsi_veriyolu::OzelOturumVeriYolu> veriyolu;
    std::optional<tepsi_veriyolu::SahteIzleyici> izleyici;
    if (bitis == Bitis::TepsidenKapat) {
        veriyolu.emplace();
        if (veriyolu->adres.empty()) GTEST_SKIP() << "dbus-daemon yok; tepsi sınaması atlandı";
        izleyici.emplace(veriyolu->adres);
        ASSERT_TRUE(izleyici->ad_alindi());
        ayarla("DBUS_SESSION_BUS_ADDRESS", veriyolu->adres);
    } else {
        // No tray: the window would otherwise find the developer's panel.
        ayarla("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvu-bus");
    }
    test_surec::SinyalSunucusu sunucu(kok / "sinyal.txt");
    ASSERT_NE(sunucu.sinyal.port(), 0) << sunucu.ilk;
    const std::string adres = "127.0.0.1:" + std::to_string(sunucu.sinyal.port());
    Surec kur({NORVU, "host", "--kalici-sifre-belirle", "kalici-sifre-42"}, {});
    ASSERT_EQ(kur.bitis(10s), 0);

    Surec pencere({NORVU, "--sentetik", "--sunucu", adres, "--port", "0"}, {{"NORVU_YEREL_YOK", "1"}});
    // The host writes the number the server gave it once registered.
    const fs::path numara = veri() / "numara.txt";
    ASSERT_TRUE(kosul_bekle([&] { return !oku(numara).empty(); }, 20s)) << "the window's host never registered";

    std::optional<Surec> goruntuleyici;
    if (bitis == Bitis::BagliykenSigterm) {
        goruntuleyici.emplace(std::vector<std::string>{NORVU, "baglan", oku(numara), "--sunucu", adres, "--sifre",
                                                       "kalici-sifre-42"},
                              test_surec::Ortam{{"NORVU_YEREL_YOK", "1"}});
        ASSERT_TRUE(goruntuleyici->bekle(std::regex("@baglandi .*"), 30s)) << goruntuleyici->tum_hata(1s);
    }

    switch (bitis) {
        case Bitis::Sigterm:
        case Bitis::BagliykenSigterm:
            ::kill(pencere.pid(), SIGTERM);
            break;
        case Bitis::Sigint:
            ::kill(pencere.pid(), SIGINT);
            break;
        case Bitis::TepsidenKapat: {
            auto oge = izleyici->kayit(20s);
            ASSERT_TRUE(oge) << "the window's tray icon never registered";
            ASSERT_TRUE(kosul_bekle(
                [&] { return tepsi_veriyolu::menuden_sec(izleyici->baglanti(), *oge, "Kapat"); }, 10s));
            break;
        }
    }
    EXPECT_EQ(pencere.bitis(30s), 0) << pencere.tum_hata(1s);
}

INSTANTIATE_TEST_SUITE_P(, AnaPencereKapanisi,
                         ::testing::Values(Bitis::Sigterm, Bitis::Sigint, Bitis::TepsidenKapat, Bitis::BagliykenSigterm),
                         [](const auto& i) {
                             switch (i.param) {
                                 case Bitis::Sigterm: return "Sigterm";
                                 case Bitis::Sigint: return "Sigint";
                                 case Bitis::TepsidenKapat: return "TraysKapat";
                                 case Bitis::BagliykenSigterm: return "SigtermWithAViewerConnected";
                             }
                             return "";
                         });

}  // namespace
