// Login users for tests that need other people on this computer: made once with useradd and kept,
// so parallel tests and later runs share them. None when the test does not run as root.
#pragma once

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace sinama {

struct DenemeKullanicisi {
    uid_t uid;
    gid_t gid;
};

inline std::optional<DenemeKullanicisi> deneme_kullanicisi(const std::string& ad) {
    for (int deneme = 0; deneme < 20; ++deneme) {
        if (const passwd* p = ::getpwnam(ad.c_str())) return DenemeKullanicisi{p->pw_uid, p->pw_gid};
        if (::geteuid() != 0) return std::nullopt;
        std::string a0 = "useradd", a1 = "-M", a2 = "-s", a3 = "/usr/sbin/nologin", a4 = ad;
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawnp(&pid, "useradd", nullptr, nullptr, argv, environ) != 0) return std::nullopt;
        int durum = 0;
        ::waitpid(pid, &durum, 0);
        // Another test may hold the password file's lock for a moment.
        if (!::getpwnam(ad.c_str())) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace sinama
