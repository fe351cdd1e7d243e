// The interface scale: the order of its sources (environment, Xft.dpi of the X resources, the
// XSETTINGS manager, the screen's physical DPI), read from real X servers set up by xrdb, by a
// settings manager of the test's own and by Xvfb's -dpi, and followed while they change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sistem/ekran_olcegi.hpp"
#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets (or, with none, removes) an environment variable for one scope.
class OrtamDegiskeni {
public:
    OrtamDegiskeni(const char* ad, std::optional<std::string> deger) : ad_(ad) {
        if (const char* e = std::getenv(ad)) eski_ = e;
        if (deger) ::setenv(ad, deger->c_str(), 1);
        else ::unsetenv(ad);
    }
    ~OrtamDegiskeni() {
        if (eski_) ::setenv(ad_, eski_->c_str(), 1);
        else ::unsetenv(ad_);
    }

private:
    const char* ad_;
    std::optional<std::string> eski_;
};

// Both overrides unset unless a case sets them.
struct Ortamsiz {
    OrtamDegiskeni norvu{"NORVU_OLCEK", std::nullopt}, gdk{"GDK_SCALE", std::nullopt};
};

// Loads (or, empty, clears) the X resources of the current display as a desktop does.
bool xrdb(const std::string& kaynaklar) {
    if (kaynaklar.empty()) return std::system("xrdb -remove >/dev/null 2>&1") == 0;
    const fs::path yol = fs::temp_directory_path() / ("ekran-olcegi-" + std::to_string(::getpid()) + ".Xresources");
    std::ofstream(yol) << kaynaklar;
    const int r = std::system(("xrdb -nocpp -load '" + yol.string() + "' >/dev/null 2>&1").c_str());
    fs::remove(yol);
    return r == 0;
}

// An _XSETTINGS_SETTINGS value: a string and a colour setting before the integers, as a desktop's
// manager writes them, in either byte order.
std::vector<std::uint8_t> xsettings(const std::vector<std::pair<std::string, std::int32_t>>& tamsayilar, bool buyuk,
                                    std::uint32_t seri = 1) {
    std::vector<std::uint8_t> v;
    auto u16 = [&](std::uint32_t x) {
        if (buyuk) v.insert(v.end(), {std::uint8_t(x >> 8), std::uint8_t(x)});
        else v.insert(v.end(), {std::uint8_t(x), std::uint8_t(x >> 8)});
    };
    auto u32 = [&](std::uint32_t x) {
        if (buyuk) v.insert(v.end(), {std::uint8_t(x >> 24), std::uint8_t(x >> 16), std::uint8_t(x >> 8), std::uint8_t(x)});
        else v.insert(v.end(), {std::uint8_t(x), std::uint8_t(x >> 8), std::uint8_t(x >> 16), std::uint8_t(x >> 24)});
    };
    auto ad = [&](std::uint8_t tur, const std::string& a) {
        v.insert(v.end(), {tur, 0});
        u16(std::uint32_t(a.size()));
        v.insert(v.end(), a.begin(), a.end());
        while (v.size() % 4) v.push_back(0);
        u32(0);  // last-change serial
    };
    v.insert(v.end(), {std::uint8_t(buyuk ? 1 : 0), 0, 0, 0});
    u32(seri);
    u32(std::uint32_t(tamsayilar.size() + 2));
    ad(1, "Net/ThemeName");
    const std::string tema = "Adwaita";
    u32(std::uint32_t(tema.size()));
    v.insert(v.end(), tema.begin(), tema.end());
    while (v.size() % 4) v.push_back(0);
    ad(2, "Gtk/Color");
    for (int i = 0; i < 4; ++i) u16(0xFFFF);
    for (const auto& [a, deger] : tamsayilar) {
        ad(0, a);
        u32(std::uint32_t(deger));
    }
    return v;
}

TEST(EkranOlcegi, SourcesGiveTheirScaleInQuarterStepsAndTheFirstOneWins) {
    using K = sistem::OlcekKaynaklari;
    struct {
        const char* ad;
        K k;
        double beklenen;
    } durumlar[] = {
        {"nothing known", {}, 1.0},
        {"the screen's 192 DPI", {std::nullopt, std::nullopt, std::nullopt, 192.0}, 2.0},
        {"the screen's 100 DPI (Xvfb's own)", {std::nullopt, std::nullopt, std::nullopt, 100.0}, 1.0},
        {"a screen of 72 DPI is never below 1", {std::nullopt, std::nullopt, std::nullopt, 72.0}, 1.0},
        {"157 DPI is 1.64: 1.75", {std::nullopt, std::nullopt, std::nullopt, 157.0}, 1.75},
        {"XSETTINGS before the screen", {std::nullopt, std::nullopt, 120.0, 192.0}, 1.25},
        {"Xft.dpi before XSETTINGS", {std::nullopt, 144.0, 120.0, 192.0}, 1.5},
        {"the environment before all", {2.5, 144.0, 120.0, 192.0}, 2.5},
        {"an absurd DPI is held at the largest step", {std::nullopt, 9600.0, std::nullopt, std::nullopt}, 4.0},
    };
    for (const auto& d : durumlar) EXPECT_EQ(sistem::olcek_sec(d.k), d.beklenen) << d.ad;

    struct {
        const char* norvu;
        const char* gdk;
        std::optional<double> beklenen;
    } ortamlar[] = {
        {nullptr, nullptr, std::nullopt}, {"1.5", nullptr, 1.5},     {"1,5", nullptr, 1.5},
        {nullptr, "2", 2.0},              {"1.25", "2", 1.25},        {"iki", "2", 2.0},
        {"", nullptr, std::nullopt},      {"0", nullptr, std::nullopt}, {"-2", nullptr, std::nullopt},
        {"1.6", nullptr, 1.5},            {" 2 ", nullptr, 2.0},      {"nan", nullptr, std::nullopt},
    };
    for (const auto& o : ortamlar)
        EXPECT_EQ(sistem::ortam_olcegi(o.norvu, o.gdk), o.beklenen)
            << "NORVU_OLCEK=" << (o.norvu ? o.norvu : "(none)") << " GDK_SCALE=" << (o.gdk ? o.gdk : "(none)");

    struct {
        const char* kaynaklar;
        std::optional<double> beklenen;
    } kaynaklar[] = {
        {"", std::nullopt},
        {"Xft.dpi:\t192\n", 192.0},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0},
        {"Xft.dpi: 96\nXft.dpi: 120\n", 120.0},  // merged later: the last one counts
        {"*Xft.dpi:\t168", 168.0},
        {"Xft.dpi:\tçok\n", std::nullopt},
        {"Xft.dpix:\t192\nXterm.dpi:\t192\n", std::nullopt},
    };
    for (const auto& k : kaynaklar) EXPECT_EQ(sistem::kaynaklardaki_dpi(k.kaynaklar), k.beklenen) << k.kaynaklar;
}

TEST(EkranOlcegi, XsettingsDpiIsFoundPastOtherSettingsInEitherByteOrder) {
    for (const bool buyuk : {false, true}) {
        SCOPED_TRACE(buyuk ? "most significant byte first" : "least significant byte first");
        EXPECT_EQ(sistem::xsettings_dpi(xsettings({{"Xft/Antialias", 1}, {"Xft/DPI", 144 * 1024}}, buyuk)), 144.0);
        EXPECT_EQ(sistem::xsettings_dpi(xsettings({{"Xft/Hinting", 1}}, buyuk)), std::nullopt);
        // Cut anywhere, a value is read from what is whole or not at all; never past the end.
        const auto tam = xsettings({{"Xft/DPI", 120 * 1024}}, buyuk);
        for (std::size_t n = 0; n < tam.size(); ++n) {
            const std::vector<std::uint8_t> kesik(tam.begin(), tam.begin() + std::ptrdiff_t(n));
            EXPECT_EQ(sistem::xsettings_dpi(kesik), std::nullopt) << "cut at " << n;
        }
    }
    // A string setting whose length runs past the value ends the reading.
    auto bozuk = xsettings({{"Xft/DPI", 96 * 1024}}, false);
    bozuk[12 + 4 + 16 + 4] = 0xFF, bozuk[12 + 4 + 16 + 5] = 0xFF;
    EXPECT_EQ(sistem::xsettings_dpi(bozuk), std::nullopt);
}

TEST(EkranOlcegi, ReadFromTheServersSettings) {
    if (::access("/usr/bin/xrdb", X_OK) != 0) KULLANICI_TESTI_ATLA() << "xrdb yok";
    struct {
        const char* ad;
        const char* ekran;
        std::vector<std::string> secenekler;
        const char* kaynaklar;
        std::optional<std::string> norvu, gdk;
        double beklenen;
    } durumlar[] = {
        {"Xvfb's own 100 DPI", "1280x800x24", {}, "", std::nullopt, std::nullopt, 1.0},
        {"a 2560x1440 screen at 192 DPI", "2560x1440x24", {"-dpi", "192"}, "", std::nullopt, std::nullopt, 2.0},
        {"a 1920x1080 screen at 144 DPI", "1920x1080x24", {"-dpi", "144"}, "", std::nullopt, std::nullopt, 1.5},
        {"Xft.dpi over the screen's DPI", "2560x1440x24", {"-dpi", "192"}, "Xft.dpi:\t120\n", std::nullopt, std::nullopt,
         1.25},
        {"Xft.dpi on a plain screen", "1280x800x24", {}, "Xft.dpi:\t192\n", std::nullopt, std::nullopt, 2.0},
        {"GDK_SCALE over Xft.dpi", "1280x800x24", {}, "Xft.dpi:\t192\n", std::nullopt, "1", 1.0},
        {"NORVU_OLCEK over GDK_SCALE", "2560x1440x24", {"-dpi", "192"}, "", "1.75", "1", 1.75},
    };
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.ad);
        sinama::Xvfb x(d.ekran, "", d.secenekler);
        if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok; X11 sınaması atlandı";
        ASSERT_TRUE(xrdb(d.kaynaklar));
        OrtamDegiskeni n("NORVU_OLCEK", d.norvu), g("GDK_SCALE", d.gdk);
        EXPECT_EQ(sistem::arayuz_olcegi(), d.beklenen);
        double izlenen = 0;
        {
            sistem::OlcekIzleyici iz([](double) {});
            izlenen = iz.ilk();
        }
        EXPECT_EQ(izlenen, d.beklenen) << "the watcher's first value";
    }
    Ortamsiz o;
    OrtamDegiskeni ekransiz("DISPLAY", std::nullopt);
    EXPECT_EQ(sistem::arayuz_olcegi(), 1.0) << "without a display";
}

// What the watcher reported, for a test thread to wait on.
class Gozlemci {
public:
    std::function<void(double)> bildir() {
        return [this](double s) {
            std::lock_guard l(k_);
            degerler_.push_back(s);
        };
    }
    // Waits until the last report is `s`; what was reported, for the message.
    bool bekle(double s, std::string& gorulen) {
        const auto son = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < son) {
            {
                std::lock_guard l(k_);
                if (!degerler_.empty() && degerler_.back() == s) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::lock_guard l(k_);
        gorulen.clear();
        for (double d : degerler_) gorulen += std::to_string(d) + " ";
        return false;
    }

private:
    std::mutex k_;
    std::vector<double> degerler_;
};

TEST(EkranOlcegi, TheWatcherFollowsXftDpiAndTheSettingsManager) {
    if (::access("/usr/bin/xrdb", X_OK) != 0) KULLANICI_TESTI_ATLA() << "xrdb yok";
    Ortamsiz o;
    // -noreset: the server keeps its resources when xrdb, its last client for a moment, goes.
    XVFB_GEREKLI(x, "2560x1440x24", "", {"-dpi", "192"});
    ASSERT_TRUE(xrdb(""));
    Gozlemci g;
    sistem::OlcekIzleyici iz(g.bildir());
    ASSERT_EQ(iz.ilk(), 2.0);
    std::string gorulen;

    ASSERT_TRUE(xrdb("Xft.dpi:\t144\n"));
    EXPECT_TRUE(g.bekle(1.5, gorulen)) << "after xrdb set Xft.dpi to 144 the watcher reported: " << gorulen;
    ASSERT_TRUE(xrdb(""));
    EXPECT_TRUE(g.bekle(2.0, gorulen)) << "after the resources were cleared: " << gorulen;

    // A settings manager of our own comes (the desktop's, started after the window).
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window kok = DefaultRootWindow(d);
    const Window sahip = XCreateSimpleWindow(d, kok, 0, 0, 1, 1, 0, 0, 0);
    const Atom secim = XInternAtom(d, ("_XSETTINGS_S" + std::to_string(DefaultScreen(d))).c_str(), False);
    const Atom ayarlar = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    auto ayarla = [&](std::int32_t dpi1024, std::uint32_t seri) {
        const auto v = xsettings({{"Xft/DPI", dpi1024}}, false, seri);
        XChangeProperty(d, sahip, ayarlar, ayarlar, 8, PropModeReplace, v.data(), int(v.size()));
        XFlush(d);
    };
    ayarla(120 * 1024, 1);
    XSetSelectionOwner(d, secim, sahip, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = kok;
    e.xclient.message_type = XInternAtom(d, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = long(secim);
    e.xclient.data.l[2] = long(sahip);
    XSendEvent(d, kok, False, StructureNotifyMask, &e);
    XFlush(d);
    EXPECT_TRUE(g.bekle(1.25, gorulen)) << "after a settings manager with Xft/DPI 120 came: " << gorulen;
    ayarla(168 * 1024, 2);
    EXPECT_TRUE(g.bekle(1.75, gorulen)) << "after the manager changed Xft/DPI to 168: " << gorulen;
    // Xft.dpi of the resources stands before the manager.
    ASSERT_TRUE(xrdb("Xft.dpi:\t96\n"));
    EXPECT_TRUE(g.bekle(1.0, gorulen)) << "after xrdb set Xft.dpi to 96: " << gorulen;
    ASSERT_TRUE(xrdb(""));
    EXPECT_TRUE(g.bekle(1.75, gorulen)) << "after the resources were cleared again: " << gorulen;
    // The manager goes: the screen's DPI is left.
    XDestroyWindow(d, sahip);
    XCloseDisplay(d);
    EXPECT_TRUE(g.bekle(2.0, gorulen)) << "after the manager went: " << gorulen;
}

TEST(EkranOlcegi, AChangeOfXftDpiRightAfterAnotherRootPropertyIsSeen) {
    Ortamsiz o;
    XVFB_GEREKLI(x, "1280x800x24", "", {"-dpi", "96"});
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window kok = DefaultRootWindow(d);
    const Atom kaynaklar = XInternAtom(d, "RESOURCE_MANAGER", False);
    const Atom baska = XInternAtom(d, "_NORVU_BASKA_OZELLIK", False);
    XDeleteProperty(d, kok, kaynaklar);
    XSync(d, False);
    Gozlemci g;
    sistem::OlcekIzleyici iz(g.bildir());
    ASSERT_EQ(iz.ilk(), 1.0);
    // The first change wakes the watcher, which reads the sources while the second arrives: it
    // must not sleep with that one already read from the socket.
    for (int tur = 0; tur < 40; ++tur) {
        const bool iki = tur % 2 == 0;
        const std::string deger = std::string("Xft.dpi:\t") + (iki ? "192" : "96") + "\n";
        const long sayi = tur;
        XChangeProperty(d, kok, baska, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&sayi), 1);
        XChangeProperty(d, kok, kaynaklar, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(deger.data()), int(deger.size()));
        XFlush(d);
        std::string gorulen;
        ASSERT_TRUE(g.bekle(iki ? 2.0 : 1.0, gorulen)) << "round " << tur << ": " << gorulen;
    }
    XCloseDisplay(d);
}

TEST(EkranOlcegi, AnOverrideInTheEnvironmentIsNotWatched) {
    if (::access("/usr/bin/xrdb", X_OK) != 0) KULLANICI_TESTI_ATLA() << "xrdb yok";
    OrtamDegiskeni n("NORVU_OLCEK", "1.5"), gdk("GDK_SCALE", std::nullopt);
    XVFB_GEREKLI(x, "1280x800x24");
    std::atomic<int> bildirim{0};
    sistem::OlcekIzleyici iz([&](double) { ++bildirim; });
    EXPECT_EQ(iz.ilk(), 1.5);
    ASSERT_TRUE(xrdb("Xft.dpi:\t192\n"));
    // The resources changed (another client sees them); the override still stands and nothing is reported.
    EXPECT_EQ(sistem::olcek_kaynaklarini_oku().kaynak_dpi, 192.0);
    EXPECT_EQ(bildirim.load(), 0);
}

}  // namespace
