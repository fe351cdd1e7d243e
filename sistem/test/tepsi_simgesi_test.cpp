// The tray icon on a private session bus: a small StatusNotifierWatcher of the test's own takes the
// item's registration, then the item's title, icon and menu (labels, enabled states, separators) are
// read over the bus, before and after the icon's owner changes them. The icon lives in a child
// process forked before any GLib thread exists here.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sistem/tepsi_simgesi.hpp"
#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/tepsi_veriyolu.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tepsi_veriyolu;

// The icon's owner: makes the icon, waits for a byte, changes labels, state, icon and title.
class SimgeCocugu {
public:
    SimgeCocugu(fs::path a, fs::path b) {
        int p[2], s[2];
        if (::pipe(p) != 0 || ::pipe(s) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[1]);
            ::close(s[0]);
            ::alarm(30);
            char c;
            if (::read(p[0], &c, 1) != 1) ::_exit(1);
            // A choice says its name on the second pipe.
            auto secim = [fd = s[1]](const char* ad) {
                return [fd, ad] { (void)!::write(fd, ad, std::strlen(ad)); };
            };
            std::vector<sistem::TepsiOgesi> menu(4);
            menu[0] = {"Aç", secim("ac\n")};
            menu[1].ayrac = true;
            menu[2] = {"Numara", secim("numara\n"), false};
            menu[3] = {"Bağlantıyı kes", secim("kes\n"), false};
            auto s = sistem::TepsiSimgesi::olustur("norvu-deneme-simge", "İlk ipucu", a, std::move(menu));
            if (!s) ::_exit(2);
            if (::read(p[0], &c, 1) != 1) ::_exit(0);
            s->etiket_koy(2, "Numara: 123 456 789");
            s->etkin_koy(3, true);
            s->simge_koy(b);
            s->ipucu_koy("Norvu Vezarov · Ayşe bağlı");
            if (::read(p[0], &c, 1) != 1) ::_exit(0);
            ::_exit(0);
        }
        ::close(p[0]);
        ::close(s[1]);
        fd_ = p[1];
        secimler_ = s[0];
    }
    ~SimgeCocugu() {
        if (fd_ >= 0) ::close(fd_);
        if (secimler_ >= 0) ::close(secimler_);
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    void ilerle() { (void)!::write(fd_, "x", 1); }
    // The next choice the icon's owner was told of; none within `sinir`.
    std::optional<std::string> secim(std::chrono::milliseconds sinir) {
        std::string l;
        const auto son = std::chrono::steady_clock::now() + sinir;
        for (char c = 0; c != '\n';) {
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            pollfd p{secimler_, POLLIN, 0};
            if (kalan <= 0ms || ::poll(&p, 1, int(kalan.count())) <= 0 || ::read(secimler_, &c, 1) != 1) return std::nullopt;
            if (c != '\n') l += c;
        }
        return l;
    }
    // The exit code once it ended within `sinir`.
    std::optional<int> bitis(std::chrono::milliseconds sinir) {
        ::close(std::exchange(fd_, -1));
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            int d = 0;
            if (::waitpid(pid_, &d, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(d) ? WEXITSTATUS(d) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1, secimler_ = -1;
};

template <class F>
bool bekle(F kosul, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return kosul();
}

fs::path png_yaz(const fs::path& yol) {
    // The library takes the file as it is; the test only follows its name.
    static const unsigned char bos[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    FILE* f = std::fopen(yol.c_str(), "wb");
    if (f) std::fwrite(bos, 1, sizeof bos, f), std::fclose(f);
    return yol;
}

TEST(TepsiSimgesi, RegistersWithTheWatcherAndShowsItsMenuTitleAndIconChanges) {
    sinama::Xvfb x;
    if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    OzelOturumVeriYolu yol;
    if (yol.adres.empty()) KULLANICI_TESTI_ATLA() << "dbus-daemon yok";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", yol.adres.c_str(), 1);
    const fs::path klasor = fs::temp_directory_path() / ("nvsimge" + std::to_string(::getpid()));
    fs::create_directories(klasor);
    const fs::path a = png_yaz(klasor / "simge-a.png"), b = png_yaz(klasor / "simge-b.png");
    SimgeCocugu cocuk(a, b);  // before any GLib thread of this process

    SahteIzleyici izleyici(yol.adres);
    ASSERT_TRUE(izleyici.ad_alindi());
    cocuk.ilerle();
    // Under load the item may miss the watcher's first appearance; it answers a later one.
    auto oge = izleyici.kayit(5s);
    for (int k = 0; k < 2 && !oge; ++k) {
        izleyici.yeniden_duyur();
        oge = izleyici.kayit(5s);
    }
    ASSERT_TRUE(oge) << "the item did not register; its owner's exit code: " << cocuk.bitis(100ms).value_or(-99);
    GDBusConnection* c = izleyici.baglanti();
    EXPECT_EQ(metin_ozelligi(c, *oge, "Title"), "İlk ipucu");
    EXPECT_NE(metin_ozelligi(c, *oge, "IconName").value_or("").find("simge-a"), std::string::npos);
    EXPECT_EQ(menu_oku(c, *oge), (std::vector<Oge>{{"Aç"}, {"", true, true}, {"Numara", false}, {"Bağlantıyı kes", false}}));

    cocuk.ilerle();
    const std::vector<Oge> yeni{{"Aç"}, {"", true, true}, {"Numara: 123 456 789", false}, {"Bağlantıyı kes", true}};
    EXPECT_TRUE(bekle([&] { return menu_oku(c, *oge) == yeni; }, 5s)) << ::testing::PrintToString(menu_oku(c, *oge));
    EXPECT_TRUE(bekle([&] { return metin_ozelligi(c, *oge, "Title") == "Norvu Vezarov · Ayşe bağlı"; }, 5s));
    EXPECT_TRUE(bekle([&] { return metin_ozelligi(c, *oge, "IconName").value_or("").find("simge-b") != std::string::npos; }, 5s));

    // The middle click (the only plain click such trays report) chooses the first entry; a click
    // in the menu reaches its entry's handler.
    if (GVariant* r = cagir(c, oge->first, oge->second, "org.kde.StatusNotifierItem", "SecondaryActivate",
                            g_variant_new("(ii)", 0, 0)))
        g_variant_unref(r);
    EXPECT_EQ(cocuk.secim(60s), "ac");
    const auto menu = menu_oku(c, *oge);
    ASSERT_EQ(menu.size(), 4u);
    const auto yol_ = metin_ozelligi(c, *oge, "Menu");
    ASSERT_TRUE(yol_);
    if (GVariant* r = cagir(c, oge->first, *yol_, "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", menu[3].kimlik, "clicked", g_variant_new_int32(0), 0u)))
        g_variant_unref(r);
    EXPECT_EQ(cocuk.secim(60s), "kes");
    EXPECT_EQ(cocuk.bitis(60s), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::remove_all(klasor);
}

TEST(TepsiSimgesi, ABusThatIsNotThereNeitherHangsNorCrashes) {
    sinama::Xvfb x;
    if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvu-bus", 1);
    const fs::path klasor = fs::temp_directory_path() / ("nvsimge" + std::to_string(::getpid()));
    fs::create_directories(klasor);
    SimgeCocugu cocuk(png_yaz(klasor / "simge-a.png"), png_yaz(klasor / "simge-b.png"));
    cocuk.ilerle();
    cocuk.ilerle();
    cocuk.ilerle();
    EXPECT_EQ(cocuk.bitis(60s), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::remove_all(klasor);
}

}  // namespace
