// A private Xvfb for tests that need an X display: started on a free display number, DISPLAY set
// to it, stopped at the end. Tests skip when no Xvfb is installed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sistem/test/destek/atla.hpp"

extern char** environ;

namespace sinama {

class Xvfb {
public:
    // Starts one; empty display name when it could not be started. With an authority file (see
    // cerez_yaz) only clients holding its cookie get in. `ek`: more of the server's options ("-dpi").
    explicit Xvfb(const std::string& ekran = "1280x720x24", const std::string& yetki_dosyasi = "",
                  const std::vector<std::string>& ek = {}) {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int boru[2];
        if (::pipe(boru) != 0) return;
        // -noreset: the server would otherwise regenerate when its last client goes, and a test
        // opening its next connection during that moment would find no display.
        std::vector<std::string> a{"Xvfb", "-displayfd", std::to_string(boru[1]), "-screen", "0", ekran,
                                   "-nolisten", "tcp", "-nocursor", "-noreset"};
        if (!yetki_dosyasi.empty()) {
            a.push_back("-auth");
            a.push_back(yetki_dosyasi);
        }
        a.insert(a.end(), ek.begin(), ek.end());
        std::vector<char*> argv;
        for (auto& x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, boru[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawn(&pid_, "/usr/bin/Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(boru[1]);
        if (r != 0) {
            ::close(boru[0]);
            pid_ = -1;
            return;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string no;
        char c;
        while (::read(boru[0], &c, 1) == 1 && c != '\n') no += c;
        ::close(boru[0]);
        if (no.empty()) return;
        ad_ = ":" + no;
        const char* eski = std::getenv("DISPLAY");
        if (eski) eski_ = eski;
        ::setenv("DISPLAY", ad_.c_str(), 1);
    }
    ~Xvfb() {
        if (eski_)
            ::setenv("DISPLAY", eski_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Writes an authority file holding one random MIT-MAGIC-COOKIE-1 for every display of this
    // machine (family FamilyWild, no display number), for the server and its clients alike.
    static bool cerez_yaz(const std::string& yol) {
        std::ifstream rastgele("/dev/urandom", std::ios::binary);
        char cerez[16];
        if (!rastgele.read(cerez, sizeof cerez)) return false;
        std::string k;
        auto alan = [&k](std::string_view v) {
            k += static_cast<char>(v.size() >> 8);
            k += static_cast<char>(v.size() & 0xff);
            k += v;
        };
        k += "\xff\xff";
        alan("");
        alan("");
        alan("MIT-MAGIC-COOKIE-1");
        alan(std::string_view(cerez, sizeof cerez));
        std::ofstream f(yol, std::ios::binary | std::ios::trunc);
        return static_cast<bool>(f << k);
    }

    bool hazir() const { return !ad_.empty(); }
    const std::string& ad() const { return ad_; }

private:
    pid_t pid_ = -1;
    std::string ad_;
    std::optional<std::string> eski_;
};

}  // namespace sinama

// Starts a private Xvfb for the current test, or skips the test.
#define XVFB_GEREKLI(degisken, ...)                                  \
    sinama::Xvfb degisken{__VA_ARGS__};                              \
    if (!degisken.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok; X11 sınaması atlandı"
