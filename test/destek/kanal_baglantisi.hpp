// A client of the service's local channel as a given user: a child takes the user's ids, connects
// and relays bytes between the socket and a socket pair, so the server sees that user as its
// peer; lines are read with a time limit.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>

namespace test_surec {

using namespace std::chrono_literals;

// A connection to a Unix socket made by a child with the given ids; the child relays bytes
// between it and the returned descriptor, so the server sees that user as its peer.
class Baglanti {
public:
    Baglanti(const std::filesystem::path& yol, uid_t uid, gid_t gid) {
        int cift[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, cift) != 0) return;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, yol.c_str(), sizeof a.sun_path - 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::close(cift[0]);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
                ::_exit(2);
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
            pollfd p[2] = {{cift[1], POLLIN, 0}, {s, POLLIN, 0}};
            static char t[65536];
            for (;;) {
                if (::poll(p, 2, -1) < 0) ::_exit(4);
                for (int k = 0; k < 2; ++k) {
                    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(p[k].fd, t, sizeof t);
                    if (n <= 0) ::_exit(0);
                    for (ssize_t yazilan = 0; yazilan < n;) {
                        const ssize_t w = ::write(p[1 - k].fd, t + yazilan, static_cast<size_t>(n - yazilan));
                        if (w <= 0) ::_exit(0);
                        yazilan += w;
                    }
                }
            }
        }
        ::close(cift[1]);
        fd_ = cift[0];
    }
    Baglanti(Baglanti&& o) noexcept
        : pid_(std::exchange(o.pid_, -1)), fd_(std::exchange(o.fd_, -1)), birikim_(std::move(o.birikim_)) {}
    ~Baglanti() {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void yaz(const std::string& s) {
        for (std::size_t k = 0; k < s.size();) {
            // A server that has closed must not end the test process with SIGPIPE.
            const ssize_t w = ::send(fd_, s.data() + k, s.size() - k, MSG_NOSIGNAL);
            if (w <= 0) return;
            k += static_cast<std::size_t>(w);
        }
    }
    // The next line; none at the end or after `sinir`.
    std::optional<std::string> satir(std::chrono::milliseconds sinir = 5s) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        for (;;) {
            if (auto n = birikim_.find('\n'); n != std::string::npos) {
                std::string l = birikim_.substr(0, n);
                birikim_.erase(0, n + 1);
                return l;
            }
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            if (kalan.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return std::nullopt;
            char t[8192];
            const ssize_t n = ::read(fd_, t, sizeof t);
            if (n <= 0) return std::nullopt;
            birikim_.append(t, static_cast<std::size_t>(n));
        }
    }
    // The next line whose "tur" is `tur`, skipping the others.
    std::optional<std::string> bekle(const std::string& tur, std::chrono::milliseconds sinir = 5s) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            auto l = satir(std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now()));
            if (!l) return std::nullopt;
            if (l->starts_with("{\"tur\":\"" + tur + "\"")) return l;
        }
        return std::nullopt;
    }
    // True when the server closed this connection within `sinir`.
    bool kapandi(std::chrono::milliseconds sinir = 5s) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char t[8192];
                if (::read(fd_, t, sizeof t) <= 0) return true;
            }
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string birikim_;
};

// The raw JSON value of a key in one line.
inline std::string alan(const std::string& satir, const std::string& ad) {
    std::smatch m;
    if (std::regex_search(satir, m, std::regex("\"" + ad + "\":(\"[^\"]*\"|[^,}]*)"))) return m[1];
    return "";
}

}  // namespace test_surec
