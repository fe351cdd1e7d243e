// Test helpers: a child process with its output read line by line, and the signalling server
// started on loopback with system-chosen ports.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/udp.hpp>

extern char** environ;

namespace test_surec {

using asio::ip::udp;
using namespace std::chrono_literals;

// A child process with its standard output read through a pipe; killed when it goes.
class Surec {
public:
    explicit Surec(std::vector<std::string> argumanlar) {
        int boru[2];
        if (::pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, boru[1], 1);
        std::vector<char*> argv;
        for (auto& a : argumanlar) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(boru[1]);
        okuma_ = boru[0];
    }
    ~Surec() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(okuma_);
    }
    // The next line of output, or empty after `sinir` or at the end.
    std::string satir(std::chrono::milliseconds sinir = 5000ms) {
        auto son = std::chrono::steady_clock::now() + sinir;
        for (;;) {
            if (auto n = tampon_.find('\n'); n != std::string::npos) {
                std::string s = tampon_.substr(0, n);
                tampon_.erase(0, n + 1);
                return s;
            }
            auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            if (kalan <= 0ms) return {};
            pollfd p{okuma_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return {};
            char b[4096];
            auto n = ::read(okuma_, b, sizeof b);
            if (n <= 0) return std::exchange(tampon_, {});
            tampon_.append(b, static_cast<std::size_t>(n));
        }
    }
    // The exit code, waiting for the end.
    int bitis() {
        int d = 0;
        ::waitpid(pid_, &d, 0);
        pid_ = -1;
        return WIFEXITED(d) ? WEXITSTATUS(d) : -1;
    }

private:
    pid_t pid_ = -1;
    int okuma_ = -1;
    std::string tampon_;
};

inline const std::string PROGRAM = NORVU_SINYAL_SUNUCUSU;

// The server on loopback with chosen ports, and the ports read from its first line.
struct SinyalSunucusu {
    explicit SinyalSunucusu(const std::filesystem::path& veri)
        : surec({PROGRAM, "--adres", "127.0.0.1", "--port", "0", "--aktarici-port", "0", "--veri", veri.string()}) {
        std::smatch m;
        ilk = surec.satir();
        static const std::regex dinleniyor(R"(dinleniyor: sinyal 127\.0\.0\.1:(\d+), aktarıcı 127\.0\.0\.1:(\d+), veri .*)");
        if (std::regex_match(ilk, m, dinleniyor)) {
            sinyal = udp::endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(std::stoi(m[1])));
            aktarici = udp::endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(std::stoi(m[2])));
        }
    }
    Surec surec;
    std::string ilk;
    udp::endpoint sinyal, aktarici;
};

}  // namespace test_surec
