// Typing into the viewer window with the keyboard layouts of two X servers: the viewer's display
// and the host's. Differing layouts send the typed characters, equal layouts the physical keys,
// and a real host types the characters into a program on its display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "test/destek/iki_ekran.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

std::string tus(int kod, bool basili) {
    return "Tus { scancode: " + std::to_string(kod) + ", genis: false, basili: " + (basili ? "true" : "false") + " }";
}

class BaglanKlavyesi : public IkiEkranOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ekranlari_kur({"/usr/bin/xdotool", "/usr/bin/setxkbmap"});
    }
    void TearDown() override {
        ekranlari_kapat();
        VeriOrtami::TearDown();
    }

    static void duzen(const std::string& ekran, const std::string& ad) {
        ASSERT_EQ(arac({"/usr/bin/setxkbmap", ad}, ekran), 0) << ad;
    }

    std::unique_ptr<Surec> host(std::vector<std::string> ek) {
        std::vector<std::string> a{NORVU, "host", "--port", "0", "--sunucu-yok"};
        a.insert(a.end(), ek.begin(), ek.end());
        return std::make_unique<Surec>(a, Ortam{{"DISPLAY", host_ekrani_->ad()}});
    }
    std::unique_ptr<Surec> baglan(const test_surec::Afis& a) {
        return std::make_unique<Surec>(std::vector<std::string>{NORVU, "baglan", "127.0.0.1:" + std::to_string(a.port),
                                                                "--sifre", a.sifre, "--sunucu-yok"},
                                       Ortam{{"DISPLAY", izleyici_ekrani_->ad()}});
    }
    // Types into the viewer window with the pointer over it, through XTest as a keyboard would; the
    // title names the host once the window knows the host's layout.
    void yaz(const std::string& metin) {
        ASSERT_EQ(arac({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                        "^Norvu Vezarov .+ [0-9]{3} [0-9]{3} [0-9]{3}", "mousemove", "--window", "%1", "600", "400"},
                       izleyici_ekrani_->ad()),
                  0);
        ASSERT_EQ(arac({"/usr/bin/xdotool", "type", "--delay", "40", metin}, izleyici_ekrani_->ad()), 0);
    }
    // Presses and releases a key by its keysym name (xdotool types "\n" as Linefeed, a key no
    // keyboard has).
    void bas(const std::string& tus) {
        ASSERT_EQ(arac({"/usr/bin/xdotool", "key", tus}, izleyici_ekrani_->ad()), 0);
    }
    struct Oturum {
        std::unique_ptr<Surec> host, izleyici;
    };
    // Sets both layouts, starts the host with `ek` and connects the viewer window to it.
    Oturum oturum_ac(const std::string& host_duzeni, const std::string& izleyici_duzeni,
                     std::vector<std::string> ek) {
        Oturum o;
        duzen(host_ekrani_->ad(), host_duzeni);
        duzen(izleyici_ekrani_->ad(), izleyici_duzeni);
        o.host = host(std::move(ek));
        auto a = afis_oku(*o.host);
        if (!a) {
            ADD_FAILURE() << o.host->tum_hata(1s);
            return {};
        }
        o.izleyici = baglan(*a);
        if (!o.izleyici->bekle(std::regex("@baglandi .*"), 20s)) {
            ADD_FAILURE() << o.izleyici->tum_hata(1s);
            return {};
        }
        return o;
    }
    // The host's next input lines, as many as expected.
    static std::vector<std::string> girdiler(Surec& h, std::size_t adet) {
        std::vector<std::string> r;
        const std::string on = "[sınama] girdi: ";
        const auto son = std::chrono::steady_clock::now() + 10s;
        while (r.size() < adet && std::chrono::steady_clock::now() < son) {
            auto l = h.cikti_satiri(1s);
            if (l && l->starts_with(on)) r.push_back(l->substr(on.size()));
        }
        return r;
    }

};

TEST_F(BaglanKlavyesi, EqualLayoutsSendKeysAndASwitchToAnotherLayoutSendsCharacters) {
    auto o = oturum_ac("us", "us", {"--sentetik", "--sinama"});
    ASSERT_TRUE(o.izleyici);
    yaz("a");
    EXPECT_EQ(girdiler(*o.host, 2), (std::vector<std::string>{tus(30, true), tus(30, false)}));

    // The user picks the Turkish layout while the session runs: the text goes as characters, and
    // the keys that typed it send nothing on release.
    duzen(izleyici_ekrani_->ad(), "tr");
    yaz("ağıŞ");
    yaz("b");
    EXPECT_EQ(girdiler(*o.host, 7), (std::vector<std::string>{"Karakter('a')", "Karakter('ğ')", "Karakter('ı')",
                                                         tus(42, true), "Karakter('Ş')", tus(42, false),
                                                         "Karakter('b')"}));
}

// setxkbmap loads the keymap first and names the layout on the root window after it. The keys
// follow the keymap in force, whatever the root window still calls it: a Turkish keymap under
// the name "us" types unlike the host's US layout, so even its "a" goes as a character.
TEST_F(BaglanKlavyesi, TheKeysFollowTheKeymapInForceWhateverItIsNamed) {
    auto o = oturum_ac("us", "us", {"--sentetik", "--sinama"});
    ASSERT_TRUE(o.izleyici);
    yaz("a");
    EXPECT_EQ(girdiler(*o.host, 2), (std::vector<std::string>{tus(30, true), tus(30, false)}));
    ASSERT_EQ(arac({"/bin/sh", "-c", "setxkbmap -print -layout tr | xkbcomp -w 0 - \"$DISPLAY\""},
                   izleyici_ekrani_->ad()),
              0);
    yaz("aği");
    EXPECT_EQ(girdiler(*o.host, 3), (std::vector<std::string>{"Karakter('a')", "Karakter('ğ')", "Karakter('i')"}));
}

// AltGr (the right Alt key of a Turkish keyboard, ISO_Level3_Shift) chords are the characters they
// make on the viewer's keyboard; a US host makes them with other keys, so they go as characters.
TEST_F(BaglanKlavyesi, AltGrChordsOfATurkishKeyboardGoAsTheirCharacters) {
    auto o = oturum_ac("us", "tr", {"--sentetik", "--sinama"});
    ASSERT_TRUE(o.izleyici);
    ASSERT_EQ(arac({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                    "^Norvu Vezarov .+ [0-9]{3} [0-9]{3} [0-9]{3}", "mousemove", "--window", "%1", "600", "400"},
                   izleyici_ekrani_->ad()),
              0);
    // Key code 108 is the right Alt key, as a keyboard presses it.
    ASSERT_EQ(arac({"/usr/bin/xdotool", "keydown", "108", "key", "q", "key", "3", "key", "minus", "keyup", "108"},
                   izleyici_ekrani_->ad()),
              0);
    const std::string altgr = "Tus { scancode: 56, genis: true, basili: ";
    EXPECT_EQ(girdiler(*o.host, 5), (std::vector<std::string>{altgr + "true }", "Karakter('@')", "Karakter('#')",
                                                         "Karakter('|')", altgr + "false }"}));
}

TEST_F(BaglanKlavyesi, ATurkishKeyboardToATurkishHostSendsThePhysicalKey) {
    auto o = oturum_ac("tr", "tr", {"--sentetik", "--sinama"});
    ASSERT_TRUE(o.izleyici);
    yaz("ğı");
    EXPECT_EQ(girdiler(*o.host, 4), (std::vector<std::string>{tus(0x1A, true), tus(0x1A, false), tus(0x17, true),
                                                         tus(0x17, false)}));
}

// A real host on a US display with a terminal writing what it receives into a file; the viewer's
// display has the Turkish layout. Letters the host's layout lacks come through its spare keys.
TEST_F(BaglanKlavyesi, TurkishTextTypedInTheViewerArrivesInAProgramOnTheHost) {
    if (::access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm yok";
    const fs::path dosya = kok / "yazilan.txt", hazir = kok / "terminal-hazir.txt";
    // The shell in the terminal writes its window's id (xterm's WINDOWID) once xterm has made the
    // window and started it: the terminal's own sign of life, which the test waits for. A font
    // that is there (DejaVu, an outline font): xterm's default bitmap font is not on Xvfb's path.
    Surec terminal({"/usr/bin/xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry", "80x10+0+0", "-e", "sh",
                    "-c",
                    "echo \"$WINDOWID\" > '" + hazir.string() + ".yeni' && mv '" + hazir.string() + ".yeni' '" +
                        hazir.string() + "' && exec cat > '" + dosya.string() + "'"},
                   Ortam{{"DISPLAY", host_ekrani_->ad()}});
    auto o = oturum_ac("us", "tr", {});
    ASSERT_TRUE(o.izleyici);
    const auto h = host_ekrani_->ad();
    Display* hx = XOpenDisplay(h.c_str());
    ASSERT_NE(hx, nullptr) << h;
    // A terminal that ends meanwhile leaves its id stale: such errors are what the wait sees.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Kapat {
        Display* d;
        ~Kapat() { XCloseDisplay(d); }
    } kapat{hx};
    // Then its top-level window, once the server shows it (mapped, on a display without a window
    // manager at once, on a loaded machine later).
    std::string wid, gorulen;
    Window ust = 0;
    for (const auto son = std::chrono::steady_clock::now() + 60s; !ust && std::chrono::steady_clock::now() < son;) {
        if (!terminal.calisiyor()) {
            gorulen = "the terminal ended (" + (wid.empty() ? std::string("no window id written") : "window " + wid) + ")";
            break;
        }
        if (wid.empty()) {
            wid = oku(hazir);
            if (!wid.empty() && wid.back() == '\n') wid.pop_back();
            gorulen = "the terminal has not written its window id";
        }
        if (!wid.empty()) {
            Window w = std::strtoul(wid.c_str(), nullptr, 10), kokp = 0, ebeveyn = 0, *cocuklar = nullptr;
            unsigned n = 0;
            // Up to the child of the root: the window that has the terminal's class and takes focus.
            while (w && XQueryTree(hx, w, &kokp, &ebeveyn, &cocuklar, &n) && ebeveyn != kokp) {
                if (cocuklar) XFree(cocuklar), cocuklar = nullptr;
                w = ebeveyn;
            }
            if (cocuklar) XFree(cocuklar);
            XWindowAttributes a{};
            if (w && XGetWindowAttributes(hx, w, &a) && a.map_state == IsViewable) ust = w;
            else gorulen = "window " + wid + ": top-level " + std::to_string(w) + ", map state " + std::to_string(a.map_state);
        }
        if (!ust) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(ust, 0u) << gorulen << "\nxterm: " << terminal.tum_hata(1s)
                       << "\n" << arac_ciktisi({"/usr/bin/xwininfo", "-root", "-tree"}, h);
    const std::string xw = std::to_string(ust);
    // Focused just before the typing, and asked again until the display says so: a terminal that
    // maps late on a loaded machine can lose a focus given while it was still coming up, and
    // xdotool's own wait for the focus gives up silently.
    std::string odak;
    for (int k = 0; k < 100; ++k) {
        arac({"/usr/bin/xdotool", "windowfocus", xw}, h);
        odak = arac_ciktisi({"/usr/bin/xdotool", "getwindowfocus"}, h);
        if (odak == xw + "\n") break;
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(odak, xw + "\n") << arac_ciktisi({"/usr/bin/xwininfo", "-root", "-tree"}, h);
    // What reaches the terminal and the viewer's window, for a failure's message.
    Surec xev_host({"/usr/bin/xev", "-id", xw, "-event", "keyboard"}, Ortam{{"DISPLAY", h}});
    std::string vw = arac_ciktisi({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Norvu Vezarov"},
                                  izleyici_ekrani_->ad());
    vw = vw.substr(0, vw.find('\n'));
    Surec xev_izleyici({"/usr/bin/xev", "-id", vw, "-event", "keyboard"}, Ortam{{"DISPLAY", izleyici_ekrani_->ad()}});
    std::this_thread::sleep_for(300ms);
    yaz("ağıŞ çöü");
    bas("Return");
    std::string gelen;
    const auto son = std::chrono::steady_clock::now() + 20s;
    while (gelen != "ağıŞ çöü\n" && std::chrono::steady_clock::now() < son) {
        std::this_thread::sleep_for(100ms);
        gelen = oku(dosya);
    }
    EXPECT_EQ(gelen, "ağıŞ çöü\n")
        << "viewer: " << o.izleyici->tum_hata(1s) << "\nhost: " << o.host->tum_hata(1s) << "\nhost's focus: "
        << arac_ciktisi({"/usr/bin/xdotool", "getwindowfocus", "getwindowname"}, host_ekrani_->ad())
        << "viewer's pointer: " << arac_ciktisi({"/usr/bin/xdotool", "getmouselocation"}, izleyici_ekrani_->ad())
        << "\nthe terminal's key events:\n" << xev_host.tum_cikti(1s) << "\nthe viewer window's key events:\n"
        << xev_izleyici.tum_cikti(1s);
}

}  // namespace
