// The desktop's open dialog in a private X server, answered by keys sent with XTest: a typed path
// is chosen, Escape chooses nothing, and no display means no dialog.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"
#include "sistem/dosya_secici.hpp"

// Last: X11's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "sistem/test/destek/x_pencere.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string BASLIK = "Karşıya yüklenecek dosyalar";

// Finds the dialog and gives it the keyboard.
bool odakla(Display* d, const std::string& baslik, std::chrono::milliseconds sinir) {
    const auto w = sinama::pencere_bul(d, [&](const std::string& b) { return b == baslik; }, sinir);
    if (!w) return false;
    XSetInputFocus(d, *w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    return true;
}

void tus(Display* d, KeySym k) {
    const KeyCode c = XKeysymToKeycode(d, k);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    XSync(d, False);
}

// Lower-case letters, digits, '/', '.' and '-' only: no shift needed.
void yaz(Display* d, const std::string& metin) {
    for (char ch : metin) {
        KeySym k = ch == '/' ? XK_slash : ch == '.' ? XK_period : ch == '-' ? XK_minus : KeySym(ch);
        tus(d, k);
        std::this_thread::sleep_for(40ms);
    }
}

// The dialog runs in a child process: GTK ends a process whose display goes away, and the test's X
// server goes at the end of the test. The child writes the chosen paths, one per line.
class Cocuk {
public:
    Cocuk() {
        int b[2];
        if (::pipe(b) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(b[0]);
            // A GTK thread started before the fork does not exist here: never hang on it.
            ::alarm(300);
            std::string cikti;
            for (const auto& y : sistem::dosyalari_sec(BASLIK)) cikti += y.string() + "\n";
            cikti += "bitti\n";
            (void)!::write(b[1], cikti.data(), cikti.size());
            ::_exit(0);
        }
        ::close(b[1]);
        fd_ = b[0];
    }
    ~Cocuk() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // The child's lines up to "bitti"; none when it did not answer within `sinir`.
    std::optional<std::vector<fs::path>> sonuc(std::chrono::milliseconds sinir) {
        std::string t;
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (t.find("bitti\n") == std::string::npos) {
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (kalan <= 0ms || ::poll(&p, 1, int(kalan.count())) <= 0) return std::nullopt;
            char c[512];
            const auto n = ::read(fd_, c, sizeof c);
            if (n <= 0) return std::nullopt;
            t.append(c, std::size_t(n));
        }
        std::vector<fs::path> r;
        std::size_t bas = 0;
        for (std::size_t n; (n = t.find('\n', bas)) != std::string::npos; bas = n + 1) {
            const std::string l = t.substr(bas, n - bas);
            if (l != "bitti") r.emplace_back(l);
        }
        return r;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

TEST(DosyaSecici, ATypedPathIsChosenAndEscapeChoosesNothing) {
    sinama::Xvfb x;
    if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    const fs::path klasor = "/tmp/nvsecici" + std::to_string(::getpid());
    fs::create_directories(klasor);
    const fs::path dosya = klasor / "dosya1.txt";
    std::ofstream(dosya) << "x";

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);

    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // Keys typed while GTK is still building the dialog can be lost on a busy machine: a dialog
    // that did not take the whole path is closed and opened again.
    std::optional<std::vector<fs::path>> secilen;
    for (int deneme = 0; deneme < 3 && !secilen; ++deneme) {
        auto secim = std::make_unique<Cocuk>();
        ASSERT_TRUE(odakla(d, BASLIK, 60s)) << "the dialog did not open";
        // GTK fills the dialog's list after mapping it.
        std::this_thread::sleep_for(1500ms);
        // A path typed into the dialog opens its location field.
        yaz(d, dosya.string());
        std::this_thread::sleep_for(1000ms);
        tus(d, XK_Return);
        secilen = secim->sonuc(30s);
    }
    EXPECT_EQ(secilen, std::vector<fs::path>{dosya});

    auto iptal = std::make_unique<Cocuk>();
    ASSERT_TRUE(odakla(d, BASLIK, 60s));
    std::this_thread::sleep_for(500ms);
    tus(d, XK_Escape);
    EXPECT_EQ(iptal->sonuc(60s), std::vector<fs::path>{});
    iptal.reset();

    XCloseDisplay(d);
    fs::remove_all(klasor);
}

}  // namespace

namespace {

TEST(DosyaSecici, NoDisplayGivesNoFiles) {
    const char* eski = std::getenv("DISPLAY");
    const std::optional<std::string> sakla = eski ? std::optional<std::string>(eski) : std::nullopt;
    ::unsetenv("DISPLAY");
    Cocuk c;
    EXPECT_EQ(c.sonuc(60s), std::vector<fs::path>{});
    if (sakla) ::setenv("DISPLAY", sakla->c_str(), 1);
}

}  // namespace

namespace {

// GTK's own dialog and the portal's both match the filter's plain glob patterns.
TEST(DosyaSecici, ExtensionPatternsMatchAnyLetterCase) {
    const std::string csv = sistem::uzanti_deseni("csv"), txt = sistem::uzanti_deseni("TXT");
    struct Durum {
        const char* ad;
        bool uyar;
    } durumlar[] = {{"liste.csv", true}, {"A.CSV", true}, {"b.Txt", true}, {"c.tsv", false},
                    {"csv", false},      {"x.csv.bak", false}, {".csv", true}};
    for (const auto& d : durumlar)
        EXPECT_EQ(::fnmatch(csv.c_str(), d.ad, 0) == 0 || ::fnmatch(txt.c_str(), d.ad, 0) == 0, d.uyar) << d.ad;
    EXPECT_EQ(sistem::uzanti_deseni("a*1"), "*.[aA][*]1");
}

}  // namespace

