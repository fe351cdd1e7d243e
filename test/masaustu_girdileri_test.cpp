// The desktop entries as the desktop's own tools read them: desktop-file-validate on the link,
// autostart and menu entries, GIO's list of the scheme's handlers, and xdg-open of a norvu:// link
// in a session where xdg-open detects no desktop (its generic path runs the Exec line itself).
#include <gtest/gtest.h>

#include <fstream>

#include "hizmet/kurulum.hpp"
#include "kayit/ayarlar.hpp"
#include "test/destek/ana_pencere_sureci.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

class MasaustuGirdileri : public AnaPencereSurecOrtami {
protected:
    void SetUp() override {
        AnaPencereSurecOrtami::SetUp();
        // A session without a detected desktop, as openbox and i3 give.
        for (const char* ad : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                               "XDG_SESSION_DESKTOP", "BROWSER"})
            ayarla(ad, std::nullopt);
        ayarla("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvu-bus");
    }
    fs::path uygulamalar() const { return kok / "ev" / ".local" / "share" / "applications"; }
    // The window once, drawn off screen and saved: every start registers the link.
    bool pencere_bir_kez(const fs::path& png, std::vector<std::string> on = {}) {
        test_surec::Ortam o{{"NORVU_ARAYUZ_KAYDET", png.string()}, {"NORVU_YEREL_YOK", "1"}};
        std::vector<std::string> a = on.empty() ? std::vector<std::string>{NORVU, "--sentetik", "--sunucu-yok", "--port", "0"} : on;
        Surec s(a, o);
        return s.bitis(30s) == 0 && fs::exists(png);
    }
};

std::string dogrula(const fs::path& girdi) {
    Surec s({"/usr/bin/desktop-file-validate", girdi.string()}, {});
    std::string cikti = s.tum_cikti(10s) + s.tum_hata(1s);
    if (s.bitis(10s) != 0) cikti += "(exit code not 0)";
    return cikti;
}

TEST_F(MasaustuGirdileri, TheEntriesAreValidAndGioListsTheLinkHandler) {
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0) GTEST_SKIP() << "desktop-file-validate yok; atlandı";
    XVFB_GEREKLI(x, "1280x800x24");
    ASSERT_TRUE(pencere_bir_kez(kok / "ilk.png"));
    const fs::path baglanti = uygulamalar() / "norvu-vezarov-baglanti.desktop";
    EXPECT_EQ(dogrula(baglanti), "") << oku(baglanti);
    uygulama::otomatik_baslatma(true);
    EXPECT_EQ(dogrula(uygulama::otomatik_baslatma_yolu()), "") << oku(uygulama::otomatik_baslatma_yolu());
    const fs::path menu = kok / "menu.desktop";
    yaz(menu, uygulama::kisayol_metni("/opt/norvu-vezarov/norvu-connect"));
    EXPECT_EQ(dogrula(menu), "") << oku(menu);
    // The icon the entries name stands in the user's icon theme.
    EXPECT_TRUE(oku(kok / "ev" / ".local" / "share" / "icons" / "hicolor" / "256x256" / "apps" / "norvu-vezarov.png")
                    .starts_with("\x89PNG"));
    if (::access("/usr/bin/gio", X_OK) == 0) {
        Surec gio({"/usr/bin/gio", "mime", "x-scheme-handler/norvu"}, {});
        const std::string c = gio.tum_cikti(10s);
        EXPECT_NE(c.find("Registered applications:\n\tnorvu-vezarov-baglanti.desktop"), std::string::npos) << c;
    }
}

TEST_F(MasaustuGirdileri, XdgOpenOfALinkStartsTheWindowWhereNoDesktopIsDetected) {
    if (::access("/usr/bin/xdg-open", X_OK) != 0) GTEST_SKIP() << "xdg-open yok; atlandı";
    XVFB_GEREKLI(x, "1280x800x24");
    ASSERT_TRUE(pencere_bir_kez(kok / "ilk.png"));
    // The link's window saves its picture and ends: it was started through the entry.
    const fs::path png = kok / "baglanti.png";
    Surec ac({"/usr/bin/xdg-open", "norvu://123456789"}, {{"NORVU_ARAYUZ_KAYDET", png.string()}, {"NORVU_YEREL_YOK", "1"}});
    // The generic path runs the program in the foreground: xdg-open ends with it.
    EXPECT_EQ(ac.bitis(60s), 0) << ac.tum_hata(1s);
    EXPECT_TRUE(fs::exists(png));
}

}  // namespace
