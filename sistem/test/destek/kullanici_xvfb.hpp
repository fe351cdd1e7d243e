// An Xvfb run as a given user (through setpriv), as a login session of that user looks; on a
// display it picks itself. pid -1 when it could not start.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sistem/test/destek/deneme_kullanicisi.hpp"

namespace sinama {

struct KullaniciXvfb {
    KullaniciXvfb(const KullaniciXvfb&) = delete;
    KullaniciXvfb& operator=(const KullaniciXvfb&) = delete;
    pid_t pid = -1;
    std::uint32_t numara = 0;
    // `ek`: further server arguments.
    explicit KullaniciXvfb(std::optional<DenemeKullanicisi> kimlik, const std::vector<std::string>& ek = {}) {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int boru[2];
        if (::pipe(boru) != 0) return;
        std::vector<std::string> a;
        if (kimlik)
            a = {"setpriv", "--reuid=" + std::to_string(kimlik->uid), "--regid=" + std::to_string(kimlik->gid),
                 "--clear-groups"};
        for (const char* s : {"/usr/bin/Xvfb", "-displayfd"}) a.emplace_back(s);
        a.push_back(std::to_string(boru[1]));
        for (const char* s : {"-nolisten", "tcp", "-noreset", "-screen", "0", "64x64x24"}) a.emplace_back(s);
        a.insert(a.end(), ek.begin(), ek.end());
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, boru[0]);
        // Not the test's own output: a server left behind would hold it open.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int r = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(boru[1]);
        std::string no;
        char c;
        if (r == 0)
            while (::read(boru[0], &c, 1) == 1 && c != '\n') no += c;
        ::close(boru[0]);
        if (r != 0 || no.empty()) {
            if (r == 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
            pid = -1;
            return;
        }
        numara = static_cast<std::uint32_t>(std::stoul(no));
    }
    ~KullaniciXvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace sinama
