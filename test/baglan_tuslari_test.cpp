// The viewer window's keys and pointer against a real host: a terminal on the host's X server
// records the bytes it receives, the host's keyboard state is read back, and xdotool drives the
// viewer's X server as a user (or a key remapper, or an on-screen keyboard) would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sinir) {
    for (const auto son = Saat::now() + sinir; Saat::now() < son; std::this_thread::sleep_for(50ms))
        if (kosul()) return true;
    return kosul();
}

std::string gorunur(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            r += b;
        } else {
            r += char(c);
        }
    }
    return r;
}

class BaglanTuslari : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        for (const char* arac : {"/usr/bin/xdotool", "/usr/bin/setxkbmap", "/usr/bin/xterm", "/usr/bin/xev"})
            if (::access(arac, X_OK) != 0) GTEST_SKIP() << arac << " yok";
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("NORVU_EKRAN_KAYDET", std::nullopt);
        ayarla("NORVU_DOSYALAR", std::nullopt);
        ayarla("LC_ALL", "C.UTF-8");
        host_x_ = std::make_unique<sinama::Xvfb>("1280x720x24");
        izleyici_x_ = std::make_unique<sinama::Xvfb>("1600x1000x24");
        if (!host_x_->hazir() || !izleyici_x_->hazir()) GTEST_SKIP() << "no Xvfb";
        hd_ = XOpenDisplay(host_x_->ad().c_str());
        vd_ = XOpenDisplay(izleyici_x_->ad().c_str());
        ASSERT_TRUE(hd_ && vd_);
    }
    void TearDown() override {
        izleyici_.reset();
        host_.reset();
        for (auto& s : yardimcilar_) s.reset();
        if (hd_) XCloseDisplay(hd_);
        if (vd_) XCloseDisplay(vd_);
        izleyici_x_.reset();
        host_x_.reset();
        VeriOrtami::TearDown();
    }

    int arac(std::vector<std::string> argv, const std::string& ekran) {
        Surec s(std::move(argv), Ortam{{"DISPLAY", ekran}});
        return s.bitis(20s).value_or(-1);
    }
    std::string arac_ciktisi(std::vector<std::string> argv, const std::string& ekran) {
        Surec s(std::move(argv), Ortam{{"DISPLAY", ekran}});
        return s.tum_cikti(10s);
    }
    std::string ilk_satir(std::string s) { return s.substr(0, s.find('\n')); }
    void yardimci(std::vector<std::string> argv, const std::string& ekran) {
        yardimcilar_.push_back(std::make_unique<Surec>(std::move(argv), Ortam{{"DISPLAY", ekran}}, false));
    }

    // A terminal on the host that writes every byte it receives, unchanged, into `kayit_`.
    void terminal_ac() {
        kayit_ = kok / ("terminal" + std::to_string(++terminaller_) + ".bin");
        yardimci({"/usr/bin/xterm", "-geometry", "80x10+0+0", "-xrm", "XTerm*metaSendsEscape: true", "-T", "KAYIT",
                  "-e", "sh", "-c", "stty raw -echo; exec cat > '" + kayit_.string() + "'"},
                 host_x_->ad());
        terminal_ = ilk_satir(arac_ciktisi({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^KAYIT$"},
                                           host_x_->ad()));
        ASSERT_FALSE(terminal_.empty()) << "the terminal never showed";
        ASSERT_TRUE(bekle([&] { return fs::exists(kayit_); }, 20s));
    }
    // The terminal has the host's keyboard focus, asked again until the display says so.
    void terminale_odak() {
        ASSERT_TRUE(bekle(
            [&] {
                arac({"/usr/bin/xdotool", "windowfocus", terminal_}, host_x_->ad());
                return arac_ciktisi({"/usr/bin/xdotool", "getwindowfocus"}, host_x_->ad()) == terminal_ + "\n";
            },
            20s));
    }
    void duzen(const std::string& ekran, const std::string& ad) {
        ASSERT_EQ(arac({"/usr/bin/setxkbmap", ad}, ekran), 0) << ad;
    }
    // The host (real input) and the viewer window connected to it; the viewer's window id.
    void baglan() {
        host_ = std::make_unique<Surec>(std::vector<std::string>{NORVU, "host", "--port", "0", "--sunucu-yok"},
                                        Ortam{{"DISPLAY", host_x_->ad()}});
        auto a = afis_oku(*host_);
        ASSERT_TRUE(a) << host_->tum_hata(1s);
        izleyici_ = std::make_unique<Surec>(
            std::vector<std::string>{NORVU, "baglan", "127.0.0.1:" + std::to_string(a->port), "--sifre", a->sifre,
                                     "--sunucu-yok"},
            Ortam{{"DISPLAY", izleyici_x_->ad()}});
        ASSERT_TRUE(izleyici_->bekle(std::regex("@baglandi .*"), 30s)) << izleyici_->tum_hata(1s);
        // The title counts frames once pictures are drawn: the pointer then maps over one.
        pencere_ = ilk_satir(arac_ciktisi(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "kare/sn$"}, izleyici_x_->ad()));
        ASSERT_FALSE(pencere_.empty()) << izleyici_->tum_hata(1s);
    }
    // The pointer over the viewer's picture (the keys follow the pointer without a window manager).
    void isaretci_pencerede() {
        ASSERT_EQ(arac({"/usr/bin/xdotool", "mousemove", "--window", pencere_, "600", "400"}, izleyici_x_->ad()), 0);
    }
    std::string kayit() { return oku(kayit_); }
    bool kayit_olur(const std::string& beklenen) {
        return bekle([&] { return kayit() == beklenen; }, 20s);
    }
    // The keys the host's X server holds down.
    std::vector<int> host_basili() {
        char k[32];
        XQueryKeymap(hd_, k);
        std::vector<int> r;
        for (int i = 0; i < 256; ++i)
            if (k[i / 8] & (1 << (i % 8))) r.push_back(i);
        return r;
    }
    std::string tanilar() {
        return "\nviewer: " + izleyici_->tum_hata(1s) + "\nhost: " + host_->tum_hata(1s);
    }

    std::unique_ptr<sinama::Xvfb> host_x_, izleyici_x_;
    Display* hd_ = nullptr;
    Display* vd_ = nullptr;
    std::vector<std::unique_ptr<Surec>> yardimcilar_;
    std::unique_ptr<Surec> host_, izleyici_;
    fs::path kayit_;
    std::string terminal_, pencere_;
    int terminaller_ = 0;
};

// xdotool key presses and releases within a few milliseconds; every press must have its release
// on the host, or the letter stays down and repeats into the terminal.
TEST_F(BaglanTuslari, QuickCtrlAndAltChordsLeaveNoKeyDownOnTheHost) {
    struct Durum {
        const char* host;
        const char* izleyici;
    } durumlar[] = {{"us", "tr"}, {"us", "us"}};
    for (const auto& d : durumlar) {
        SCOPED_TRACE(std::string(d.izleyici) + " → " + d.host);
        duzen(host_x_->ad(), d.host);
        duzen(izleyici_x_->ad(), d.izleyici);
        terminal_ac();
        terminale_odak();
        baglan();
        isaretci_pencerede();
        ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "ctrl+c", "ctrl+a", "ctrl+e", "alt+f"}, izleyici_x_->ad()), 0);
        const std::string beklenen = "\x03\x01\x05\x1b" "f";
        EXPECT_TRUE(kayit_olur(beklenen)) << gorunur(kayit()) << tanilar();
        EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 10s))
            << "keys still down on the host: " << ::testing::PrintToString(host_basili()) << tanilar();
        // A key left down would have kept repeating meanwhile.
        EXPECT_EQ(gorunur(kayit()), gorunur(beklenen));
        izleyici_.reset();
        host_.reset();
        yardimcilar_.clear();
    }
}

// xdotool types a letter missing from the layout by remapping a spare key code for a moment and
// back; the key's text is the one it had at its event.
TEST_F(BaglanTuslari, LettersMissingFromTheViewersLayoutArriveWhole) {
    duzen(host_x_->ad(), "us");
    duzen(izleyici_x_->ad(), "us");
    terminal_ac();
    terminale_odak();
    baglan();
    isaretci_pencerede();
    ASSERT_EQ(arac({"/usr/bin/xdotool", "type", "ğüşıöç İĞÜŞÖÇ"}, izleyici_x_->ad()), 0);
    ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "Return"}, izleyici_x_->ad()), 0);
    EXPECT_TRUE(kayit_olur("ğüşıöç İĞÜŞÖÇ\r")) << gorunur(kayit()) << tanilar();
    EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 10s)) << tanilar();
}

// The line typed at once after the viewer's layout changes: its keys follow the new mapping.
TEST_F(BaglanTuslari, TheFirstLineAfterALayoutChangeArrivesWhole) {
    duzen(host_x_->ad(), "us");
    duzen(izleyici_x_->ad(), "us");
    terminal_ac();
    terminale_odak();
    baglan();
    isaretci_pencerede();
    ASSERT_EQ(arac({"/bin/sh", "-c", "setxkbmap tr && xdotool type '~1 3<ü' && xdotool key Return"},
                   izleyici_x_->ad()),
              0);
    EXPECT_TRUE(kayit_olur("~1 3<ü\r")) << gorunur(kayit()) << tanilar();
}

// A click on the viewer's picture (shown at 1:1) lands on the host pixel shown there, edges too.
TEST_F(BaglanTuslari, AClickLandsOnTheHostPixelUnderThePointer) {
    yardimci({"/usr/bin/xev", "-geometry", "1280x720+0+0", "-event", "button"}, host_x_->ad());
    Surec* xev = yardimcilar_.back().get();
    ASSERT_TRUE(bekle(
        [&] { return !arac_ciktisi({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Event Tester"},
                                  host_x_->ad()).empty(); },
        20s));
    baglan();
    // Where the picture starts in the window: the frame fits 1280 × 720 under the 40-row bar.
    Window kok;
    int x, y;
    unsigned g, h, kenar, derinlik;
    ASSERT_TRUE(XGetGeometry(vd_, Window(std::stoul(pencere_)), &kok, &x, &y, &g, &h, &kenar, &derinlik));
    ASSERT_EQ(g, 1280u) << "the window is not at its first size";
    const int y0 = int(h) - 720 > 40 ? 40 + (int(h) - 40 - 720) / 2 : 40;
    struct Nokta {
        int x, y;
    } noktalar[] = {{1000, 150}, {1, 2}, {0, 0}, {1279, 719}, {641, 359}};
    for (const auto& n : noktalar) {
        ASSERT_EQ(arac({"/usr/bin/xdotool", "mousemove", "--window", pencere_, std::to_string(n.x),
                        std::to_string(y0 + n.y), "click", "1"},
                       izleyici_x_->ad()),
                  0);
        auto m = xev->bekle(std::regex(R"(.*root:\((-?\d+),(-?\d+)\).*)"), 20s);
        ASSERT_TRUE(m) << "no click reached the host" << tanilar();
        EXPECT_EQ(std::pair(std::stoi((*m)[1]), std::stoi((*m)[2])), std::pair(n.x, n.y));
        // The release's line.
        ASSERT_TRUE(xev->bekle(std::regex(R"(.*root:\((-?\d+),(-?\d+)\).*)"), 20s));
    }
}

// The viewer window holds the keyboard while it has the focus: Alt+Tab switches the host's
// windows, and this computer's window manager never sees it.
TEST_F(BaglanTuslari, AltTabThroughTheViewerSwitchesTheHostsWindowAndTheViewerKeepsTheFocus) {
    if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox yok";
    auto yonetici = [&](const std::string& ekran, Display* d) {
        yardimci({"/bin/sh", "-c", "exec openbox 2>/dev/null"}, ekran);
        const Atom denetim = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        return bekle(
            [&] {
                Atom tur;
                int bicim;
                unsigned long adet = 0, kalan;
                unsigned char* v = nullptr;
                const bool var = XGetWindowProperty(d, DefaultRootWindow(d), denetim, 0, 1, False, AnyPropertyType,
                                                    &tur, &bicim, &adet, &kalan, &v) == Success &&
                                 adet > 0;
                if (v) XFree(v);
                return var;
            },
            20s);
    };
    auto etkin = [&](Display* d) {
        const Atom a = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        Atom tur;
        int bicim;
        unsigned long adet = 0, kalan;
        unsigned char* v = nullptr;
        unsigned long w = 0;
        if (XGetWindowProperty(d, DefaultRootWindow(d), a, 0, 1, False, XA_WINDOW, &tur, &bicim, &adet, &kalan, &v) ==
                Success &&
            adet == 1)
            w = *reinterpret_cast<unsigned long*>(v);
        if (v) XFree(v);
        return w;
    };
    ASSERT_TRUE(yonetici(host_x_->ad(), hd_)) << "openbox never took the host's screen";
    ASSERT_TRUE(yonetici(izleyici_x_->ad(), vd_)) << "openbox never took the viewer's screen";
    for (const char* ad : {"BIR", "IKI"})
        yardimci({"/usr/bin/xterm", "-T", ad, "-e", "sleep", "1000000"}, host_x_->ad());
    for (const char* ad : {"^BIR$", "^IKI$"})
        ASSERT_FALSE(arac_ciktisi({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", ad},
                                  host_x_->ad())
                         .empty());
    ASSERT_TRUE(bekle([&] { return etkin(hd_) != 0; }, 20s)) << "the host has no active window";
    baglan();
    ASSERT_EQ(arac({"/usr/bin/xdotool", "windowactivate", "--sync", pencere_}, izleyici_x_->ad()), 0);
    const unsigned long izleyici_penceresi = std::stoul(pencere_);
    // The window takes the keyboard once it has the focus: nobody else can grab it then.
    ASSERT_TRUE(bekle(
        [&] {
            const int r = XGrabKeyboard(vd_, DefaultRootWindow(vd_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (r == GrabSuccess) XUngrabKeyboard(vd_, CurrentTime);
            XSync(vd_, False);
            return r == AlreadyGrabbed;
        },
        20s))
        << "the viewer window never held the keyboard" << tanilar();
    const unsigned long onceki = etkin(hd_);
    ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "alt+Tab"}, izleyici_x_->ad()), 0);
    EXPECT_TRUE(bekle([&] { return etkin(hd_) != onceki && etkin(hd_) != 0; }, 20s))
        << "the host's active window stayed " << onceki << tanilar();
    EXPECT_EQ(etkin(vd_), izleyici_penceresi) << "the viewer's window manager switched windows";
    EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 10s)) << "Alt or Tab left down on the host";
}

}  // namespace
