// A private Xvfb for tests that need an X display: started on a free display number, DISPLAY set
// to it, stopped at the end. Tests skip when no Xvfb is installed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

extern char** environ;

namespace sinama {

class Xvfb {
public:
    // Starts one; empty display name when it could not be started.
    explicit Xvfb(const std::string& ekran = "1280x720x24") {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int boru[2];
        if (::pipe(boru) != 0) return;
        const std::string fd = std::to_string(boru[1]);
        std::string a0 = "Xvfb", a1 = "-displayfd", a3 = "-screen", a4 = "0", a6 = "-nolisten", a7 = "tcp",
                    a8 = "-nocursor", a9 = "-noreset";
        std::string a5 = ekran, a2 = fd;
        // -noreset: the server would otherwise regenerate when its last client goes, and a test
        // opening its next connection during that moment would find no display.
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(),
                        a6.data(), a7.data(), a8.data(), a9.data(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, boru[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int r = posix_spawn(&pid_, "/usr/bin/Xvfb", &fa, nullptr, argv, environ);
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
    if (!degisken.hazir()) GTEST_SKIP() << "Xvfb yok; X11 sınaması atlandı"
