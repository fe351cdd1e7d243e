// The viewer window's keys and pointer against a real host: a terminal on the host's X server
// records the bytes it receives, the host's keyboard state is read back, and xdotool drives the
// viewer's X server as a user (or a key remapper, or an on-screen keyboard) would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/bekle.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "test/destek/iki_ekran.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

using sinama::bekle;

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

class BaglanTuslari : public IkiEkranOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ekranlari_kur({"/usr/bin/xdotool", "/usr/bin/setxkbmap", "/usr/bin/xterm", "/usr/bin/xev"});
        if (IsSkipped()) return;
        hd_ = XOpenDisplay(host_ekrani_->ad().c_str());
        vd_ = XOpenDisplay(izleyici_ekrani_->ad().c_str());
        ASSERT_TRUE(hd_ && vd_);
    }
    void TearDown() override {
        izleyici_.reset();
        host_.reset();
        for (auto& s : yardimcilar_) s.reset();
        if (hd_) XCloseDisplay(hd_);
        if (vd_) XCloseDisplay(vd_);
        ekranlari_kapat();
        VeriOrtami::TearDown();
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
                 host_ekrani_->ad());
        terminal_ = ilk_satir(arac_ciktisi({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^KAYIT$"},
                                           host_ekrani_->ad()));
        ASSERT_FALSE(terminal_.empty()) << "the terminal never showed";
        ASSERT_TRUE(bekle([&] { return fs::exists(kayit_); }, 60s));
    }
    // The terminal has the host's keyboard focus, asked again until the display says so.
    void terminale_odak() {
        ASSERT_TRUE(bekle(
            [&] {
                arac({"/usr/bin/xdotool", "windowfocus", terminal_}, host_ekrani_->ad());
                return arac_ciktisi({"/usr/bin/xdotool", "getwindowfocus"}, host_ekrani_->ad()) == terminal_ + "\n";
            },
            20s));
    }
    void duzen(const std::string& ekran, const std::string& ad) {
        ASSERT_EQ(arac({"/usr/bin/setxkbmap", ad}, ekran), 0) << ad;
    }
    // The host (real input) and the viewer window connected to it; the viewer's window id.
    void baglan() {
        ASSERT_NO_FATAL_FAILURE(host_ve_izleyici_ac());
        pencere_ = ilk_satir(arac_ciktisi(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Norvu Vezarov"}, izleyici_ekrani_->ad()));
        ASSERT_FALSE(pencere_.empty()) << izleyici_->tum_hata(1s);
        // The pointer maps over a picture only: the window shows the host's middle pixel (at 1:1
        // under the 40-row bar). A still screen sends its picture once, so no frame rate comes.
        ASSERT_TRUE(bekle([&] { return resim_geldi(); }, 20s)) << izleyici_->tum_hata(1s);
    }
    static unsigned long piksel(Display* d, Window w, int x, int y) {
        XImage* i = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!i) return ~0ul;
        const unsigned long p = XGetPixel(i, 0, 0) & 0xFFFFFFul;
        XDestroyImage(i);
        return p;
    }
    bool resim_geldi() {
        Window kok;
        int x, y;
        unsigned g, h, kenar, derinlik;
        const Window w = Window(std::stoul(pencere_));
        if (!XGetGeometry(vd_, w, &kok, &x, &y, &g, &h, &kenar, &derinlik) || g < 1280 || h < 760) return false;
        const int y0 = int(h) - 720 > 40 ? 40 + (int(h) - 40 - 720) / 2 : 40;
        return piksel(vd_, w, 640, y0 + 360) == piksel(hd_, DefaultRootWindow(hd_), 640, 360);
    }
    // The pointer over the viewer's picture (the keys follow the pointer without a window manager).
    void isaretci_pencerede() {
        ASSERT_EQ(arac({"/usr/bin/xdotool", "mousemove", "--window", pencere_, "600", "400"}, izleyici_ekrani_->ad()), 0);
    }
    std::string kayit() { return oku(kayit_); }
    bool kayit_olur(const std::string& beklenen) {
        return bekle([&] { return kayit() == beklenen; }, 60s);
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
    enum class Baglama { Tek, Cift };
    // Types `metin` as a key remapper does: a key code with no keysym is bound to each letter,
    // pressed, and bound back to nothing once the host's terminal has the letter. Tek binds the
    // letter alone and holds Shift for a capital; Cift puts the letter on both levels.
    void eslemeyle_yaz(const std::string& metin, Baglama b) {
        int ilk = 0, son = 0, genislik = 0;
        XDisplayKeycodes(vd_, &ilk, &son);
        KeySym* harita = XGetKeyboardMapping(vd_, KeyCode(ilk), son - ilk + 1, &genislik);
        ASSERT_TRUE(harita);
        int bos = 0;
        for (int k = son; k >= ilk && !bos; --k) {
            bool hic = true;
            for (int i = 0; i < genislik; ++i) hic = hic && harita[(k - ilk) * genislik + i] == NoSymbol;
            if (hic) bos = k;
        }
        XFree(harita);
        ASSERT_NE(bos, 0) << "no spare key code on the viewer's display";
        const KeyCode shift = XKeysymToKeycode(vd_, XK_Shift_L);
        std::string yazilan = kayit();
        for (std::size_t i = 0; i < metin.size();) {
            const auto c = static_cast<unsigned char>(metin[i]);
            const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t kod = n == 1 ? c : c & (0x3F >> (n - 1));
            for (std::size_t j = 1; j < n; ++j) kod = (kod << 6) | (static_cast<unsigned char>(metin[i + j]) & 0x3F);
            const std::string harf = metin.substr(i, n);
            i += n;
            KeySym s[2];
            s[0] = s[1] = xkb_utf32_to_keysym(std::uint32_t(kod));
            KeySym kucuk = 0, buyuk = 0;
            XConvertCase(s[0], &kucuk, &buyuk);
            const bool shiftli = b == Baglama::Tek && s[0] == buyuk && kucuk != buyuk;
            XChangeKeyboardMapping(vd_, bos, b == Baglama::Tek ? 1 : 2, s, 1);
            XSync(vd_, False);
            if (shiftli) XTestFakeKeyEvent(vd_, shift, True, CurrentTime);
            XTestFakeKeyEvent(vd_, unsigned(bos), True, CurrentTime);
            XTestFakeKeyEvent(vd_, unsigned(bos), False, CurrentTime);
            if (shiftli) XTestFakeKeyEvent(vd_, shift, False, CurrentTime);
            XSync(vd_, False);
            yazilan += harf;
            const bool geldi = kayit_olur(yazilan);
            KeySym yok = NoSymbol;
            XChangeKeyboardMapping(vd_, bos, 1, &yok, 1);
            XSync(vd_, False);
            ASSERT_TRUE(geldi) << "after " << harf << ": " << gorunur(kayit()) << tanilar();
        }
    }
    std::string tanilar() {
        return "\nviewer: " + izleyici_->tum_hata(1s) + "\nhost: " + host_->tum_hata(1s);
    }

    Display* hd_ = nullptr;
    Display* vd_ = nullptr;
    std::vector<std::unique_ptr<Surec>> yardimcilar_;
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
        duzen(host_ekrani_->ad(), d.host);
        duzen(izleyici_ekrani_->ad(), d.izleyici);
        terminal_ac();
        terminale_odak();
        baglan();
        isaretci_pencerede();
        ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "ctrl+c", "ctrl+a", "ctrl+e", "alt+f"}, izleyici_ekrani_->ad()), 0);
        const std::string beklenen = "\x03\x01\x05\x1b" "f";
        EXPECT_TRUE(kayit_olur(beklenen)) << gorunur(kayit()) << tanilar();
        EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 30s))
            << "keys still down on the host: " << ::testing::PrintToString(host_basili()) << tanilar();
        // A key left down would have kept repeating meanwhile.
        EXPECT_EQ(gorunur(kayit()), gorunur(beklenen));
        izleyici_.reset();
        host_.reset();
        yardimcilar_.clear();
    }
}

// Letters missing from the viewer's layout, typed by binding a spare key code to each for a moment
// and back, as key remappers and on-screen keyboards do; the key's text is the one it had at its
// event. xdotool binds the letter alone and presses no Shift; X reads a lone cased letter as its
// lower case without Shift (the server stores [Ü] as [ü, Ü]), so this xdotool's Ü, Ö, Ç reach every
// program on the viewer's display as ü, ö, ç: its row holds the capitals X keeps (its Ğ, Ş, İ are
// Unicode keysyms, which the server leaves uncased). It binds the key back a fraction of its delay
// after the press, and X keeps no past mapping: every program on the display must read the binding
// within that time, so the row gives it a long delay. The test's own remapper types all the letters,
// binding each back once the host has it: the letter alone with Shift for a capital, or the letter
// on both levels.
TEST_F(BaglanTuslari, LettersMissingFromTheViewersLayoutArriveWhole) {
    struct Satir {
        const char* ad;
        std::optional<Baglama> baglama;  // none: xdotool type
        const char* metin;
    } satirlar[] = {
        {"xdotool type", std::nullopt, "ğüşıöç İĞŞ"},
        {"the letter alone, Shift for capitals", Baglama::Tek, "ğüşıöç İĞÜŞÖÇ"},
        {"the letter on both levels", Baglama::Cift, "ğüşıöç İĞÜŞÖÇ"},
    };
    duzen(host_ekrani_->ad(), "us");
    duzen(izleyici_ekrani_->ad(), "us");
    for (const auto& s : satirlar) {
        SCOPED_TRACE(s.ad);
        terminal_ac();
        terminale_odak();
        baglan();
        isaretci_pencerede();
        if (s.baglama)
            eslemeyle_yaz(s.metin, *s.baglama);
        else
            ASSERT_EQ(arac({"/usr/bin/xdotool", "type", "--delay", "200", s.metin}, izleyici_ekrani_->ad()), 0);
        ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "Return"}, izleyici_ekrani_->ad()), 0);
        EXPECT_TRUE(kayit_olur(std::string(s.metin) + "\r")) << gorunur(kayit()) << tanilar();
        EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 30s)) << tanilar();
        izleyici_.reset();
        host_.reset();
        yardimcilar_.clear();
    }
}

// The line typed at once after the viewer's layout changes: its keys follow the new mapping.
TEST_F(BaglanTuslari, TheFirstLineAfterALayoutChangeArrivesWhole) {
    duzen(host_ekrani_->ad(), "us");
    duzen(izleyici_ekrani_->ad(), "us");
    terminal_ac();
    terminale_odak();
    baglan();
    isaretci_pencerede();
    ASSERT_EQ(arac({"/bin/sh", "-c", "setxkbmap tr && xdotool type '~1 3<ü' && xdotool key Return"},
                   izleyici_ekrani_->ad()),
              0);
    EXPECT_TRUE(kayit_olur("~1 3<ü\r")) << gorunur(kayit()) << tanilar();
}

// A click on the viewer's picture (shown at 1:1) lands on the host pixel shown there, edges too.
TEST_F(BaglanTuslari, AClickLandsOnTheHostPixelUnderThePointer) {
    yardimci({"/usr/bin/xev", "-geometry", "1280x720+0+0", "-event", "button"}, host_ekrani_->ad());
    Surec* xev = yardimcilar_.back().get();
    ASSERT_TRUE(bekle(
        [&] { return !arac_ciktisi({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "Event Tester"},
                                  host_ekrani_->ad()).empty(); },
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
                       izleyici_ekrani_->ad()),
                  0);
        auto m = xev->bekle(std::regex(R"(.*root:\((-?\d+),(-?\d+)\).*)"), 60s);
        ASSERT_TRUE(m) << "no click reached the host" << tanilar();
        EXPECT_EQ(std::pair(std::stoi((*m)[1]), std::stoi((*m)[2])), std::pair(n.x, n.y));
        // The release's line.
        ASSERT_TRUE(xev->bekle(std::regex(R"(.*root:\((-?\d+),(-?\d+)\).*)"), 60s));
    }
}

// The viewer window holds the keyboard while it has the focus: Alt+Tab switches the host's
// windows, and this computer's window manager never sees it.
TEST_F(BaglanTuslari, AltTabThroughTheViewerSwitchesTheHostsWindowAndTheViewerKeepsTheFocus) {
    if (::access("/usr/bin/openbox", X_OK) != 0) KULLANICI_TESTI_ATLA() << "openbox yok";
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
    ASSERT_TRUE(yonetici(host_ekrani_->ad(), hd_)) << "openbox never took the host's screen";
    ASSERT_TRUE(yonetici(izleyici_ekrani_->ad(), vd_)) << "openbox never took the viewer's screen";
    for (const char* ad : {"BIR", "IKI"})
        yardimci({"/usr/bin/xterm", "-T", ad, "-e", "sleep", "1000000"}, host_ekrani_->ad());
    for (const char* ad : {"^BIR$", "^IKI$"})
        ASSERT_FALSE(arac_ciktisi({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", ad},
                                  host_ekrani_->ad())
                         .empty());
    ASSERT_TRUE(bekle([&] { return etkin(hd_) != 0; }, 60s)) << "the host has no active window";
    baglan();
    ASSERT_EQ(arac({"/usr/bin/xdotool", "windowactivate", "--sync", pencere_}, izleyici_ekrani_->ad()), 0);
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
    ASSERT_EQ(arac({"/usr/bin/xdotool", "key", "alt+Tab"}, izleyici_ekrani_->ad()), 0);
    EXPECT_TRUE(bekle([&] { return etkin(hd_) != onceki && etkin(hd_) != 0; }, 60s))
        << "the host's active window stayed " << onceki << tanilar();
    EXPECT_EQ(etkin(vd_), izleyici_penceresi) << "the viewer's window manager switched windows";
    EXPECT_TRUE(bekle([&] { return host_basili().empty(); }, 30s)) << "Alt or Tab left down on the host";
}

}  // namespace
