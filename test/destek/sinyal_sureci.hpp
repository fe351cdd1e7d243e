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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

extern char** environ;

namespace test_surec {

using asio::ip::udp;
using namespace std::chrono_literals;

// Lines of one pipe, read as they come; the last ones are kept to say what was seen.
class SatirOkuyucu {
public:
    explicit SatirOkuyucu(int fd = -1) : fd_(fd) {}
    SatirOkuyucu(const SatirOkuyucu&) = delete;
    SatirOkuyucu& operator=(const SatirOkuyucu&) = delete;
    ~SatirOkuyucu() {
        if (fd_ >= 0) ::close(fd_);
    }
    void ac(int fd) { fd_ = fd; }

    // The next line, or none after `sinir` or at the end.
    std::optional<std::string> satir(std::chrono::milliseconds sinir) {
        auto son = std::chrono::steady_clock::now() + sinir;
        for (;;) {
            if (auto n = tampon_.find('\n'); n != std::string::npos) {
                std::string s = tampon_.substr(0, n);
                tampon_.erase(0, n + 1);
                return sakla(std::move(s));
            }
            if (bitti_) {
                if (tampon_.empty()) return std::nullopt;
                return sakla(std::exchange(tampon_, {}));
            }
            auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            if (kalan <= 0ms || !oku(kalan)) return std::nullopt;
        }
    }
    // Everything up to the end of the pipe (at most `sinir`).
    std::string hepsi(std::chrono::milliseconds sinir) {
        auto son = std::chrono::steady_clock::now() + sinir;
        while (!bitti_) {
            auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            if (kalan <= 0ms || !oku(kalan)) break;
        }
        std::string r = std::exchange(tampon_, {});
        sakla(r);
        return r;
    }
    // The last lines read and what waits unread, taking in what has come without waiting.
    std::string ozet() {
        if (fd_ < 0) return "(not read)";
        while (!bitti_ && oku(0ms)) {
        }
        std::string r;
        for (const auto& l : son_) r += l + "\n";
        r += tampon_;
        if (bitti_) r += "(end)";
        return r.empty() ? "(nothing)" : r;
    }

private:
    bool oku(std::chrono::milliseconds kalan) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kalan.count())) <= 0) return false;
        char b[4096];
        auto n = ::read(fd_, b, sizeof b);
        if (n <= 0) bitti_ = true;
        else tampon_.append(b, static_cast<std::size_t>(n));
        return true;
    }
    std::string sakla(std::string s) {
        son_.push_back(s.size() > 300 ? s.substr(0, 300) + "…" : s);
        if (son_.size() > 12) son_.pop_front();
        return s;
    }
    int fd_ = -1;
    bool bitti_ = false;
    std::string tampon_;
    std::deque<std::string> son_;
};

// Environment changes of a child: a value sets the variable, none removes it.
using Ortam = std::map<std::string, std::optional<std::string>>;

// A child process with its standard output (and, when asked, its standard error) read through
// pipes; killed when it goes.
class Surec {
public:
    explicit Surec(std::vector<std::string> argumanlar) : Surec(std::move(argumanlar), {}, false) {}
    Surec(std::vector<std::string> argumanlar, const Ortam& ortam, bool hata_da = true)
        : argv0_(argumanlar.empty() ? "" : std::filesystem::path(argumanlar[0]).filename().string()) {
        int cikti[2], hata[2] = {-1, -1};
        if (::pipe2(cikti, O_CLOEXEC) != 0 || (hata_da && ::pipe2(hata, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, cikti[1], 1);
        if (hata_da) posix_spawn_file_actions_adddup2(&fa, hata[1], 2);
        std::vector<char*> argv;
        for (auto& a : argumanlar) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> ortam_metni = ortam_kur(ortam);
        std::vector<char*> envp;
        for (auto& e : ortam_metni) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(cikti[1]);
        cikti_.ac(cikti[0]);
        if (hata_da) {
            ::close(hata[1]);
            hata_.ac(hata[0]);
        }
    }
    ~Surec() { sonlandir(); }

    // The next line of output, or empty after `sinir` or at the end.
    std::string satir(std::chrono::milliseconds sinir = 30s) { return cikti_.satir(sinir).value_or(""); }
    std::optional<std::string> cikti_satiri(std::chrono::milliseconds sinir = 30s) { return cikti_.satir(sinir); }
    std::optional<std::string> hata_satiri(std::chrono::milliseconds sinir = 30s) { return hata_.satir(sinir); }
    // The next output line that matches, skipping the others; none after `sinir`.
    std::optional<std::smatch> bekle(const std::regex& r, std::chrono::milliseconds sinir = 60s) {
        auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            auto s = cikti_.satir(kalan);
            if (!s) break;
            satirlar_.push_back(*s);
            std::smatch m;
            if (std::regex_match(satirlar_.back(), m, r)) return m;
        }
        // Said here, so that every caller's failure shows what came instead.
        std::fprintf(stderr, "no matching line within %.1f s: %s\n", double(sinir.count()) / 1000, gorulen().c_str());
        return std::nullopt;
    }
    // What the process has shown: whether it runs, its last lines of output and of errors.
    std::string gorulen() {
        std::string r = argv0_ + (calisiyor() ? " runs" : kod_ ? " ended with " + std::to_string(*kod_) : " ended");
        r += "; its output:\n" + cikti_.ozet() + "\nits errors:\n" + hata_.ozet();
        return r;
    }
    // The output lines that bekle() has read so far.
    const std::deque<std::string>& okunanlar() const { return satirlar_; }
    std::string tum_cikti(std::chrono::milliseconds sinir = 60s) { return cikti_.hepsi(sinir); }
    std::string tum_hata(std::chrono::milliseconds sinir = 60s) { return hata_.hepsi(sinir); }

    // The exit code, waiting for the end.
    int bitis() {
        if (kod_) return *kod_;
        int d = 0;
        ::waitpid(pid_, &d, 0);
        pid_ = -1;
        kod_ = WIFEXITED(d) ? WEXITSTATUS(d) : -1;
        return *kod_;
    }
    // True while the process runs; once it has ended, bitis gives its code.
    bool calisiyor() {
        if (pid_ <= 0) return false;
        int d = 0;
        if (::waitpid(pid_, &d, WNOHANG) != pid_) return true;
        pid_ = -1;
        kod_ = WIFEXITED(d) ? WEXITSTATUS(d) : -1;
        return false;
    }
    // The exit code once the process has ended within `sinir`; none (and the process killed) after it.
    std::optional<int> bitis(std::chrono::milliseconds sinir) {
        if (kod_) return kod_;
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (pid_ > 0) {
            int d = 0;
            if (::waitpid(pid_, &d, WNOHANG) == pid_) {
                pid_ = -1;
                kod_ = WIFEXITED(d) ? WEXITSTATUS(d) : -1;
                return kod_;
            }
            if (std::chrono::steady_clock::now() >= son) break;
            std::this_thread::sleep_for(20ms);
        }
        sonlandir();
        return std::nullopt;
    }
    void sonlandir() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    static std::vector<std::string> ortam_kur(const Ortam& degisen) {
        std::map<std::string, std::string> v;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            auto n = s.find('=');
            if (n != std::string::npos) v[s.substr(0, n)] = s.substr(n + 1);
        }
        for (const auto& [ad, deger] : degisen) {
            if (deger) v[ad] = *deger;
            else v.erase(ad);
        }
        std::vector<std::string> r;
        for (const auto& [ad, deger] : v) r.push_back(ad + "=" + deger);
        return r;
    }

    std::string argv0_;
    std::optional<int> kod_;
    pid_t pid_ = -1;
    SatirOkuyucu cikti_, hata_;
    // A deque: the matches bekle() returned keep pointing into their lines.
    std::deque<std::string> satirlar_;
};

// A UDP port the system gave out a moment ago and took back: free for a process started next.
inline std::uint16_t bos_udp_portu() {
    asio::io_context io;
    udp::socket s(io, udp::endpoint(udp::v4(), 0));
    return s.local_endpoint().port();
}

// The inodes of the sockets of this machine bound to the UDP port.
inline std::vector<unsigned long> udp_soketleri(std::uint16_t port) {
    char aranan[8];
    std::snprintf(aranan, sizeof aranan, ":%04X", unsigned(port));
    std::vector<unsigned long> r;
    for (const char* tablo : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::FILE* f = std::fopen(tablo, "r");
        if (!f) continue;
        char satir[512];
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        while (std::fgets(satir, sizeof satir, f)) {
            char yerel[64] = {};
            unsigned long inode = 0;
            if (std::sscanf(satir, "%*s %63s %*s %*s %*s %*s %*s %*s %*s %lu", yerel, &inode) == 2 &&
                std::string_view(yerel).ends_with(aranan))
                r.push_back(inode);
        }
        std::fclose(f);
    }
    return r;
}

// Whether some socket of this machine is bound to the UDP port (a host that has begun to listen).
inline bool udp_dinleniyor(std::uint16_t port) { return !udp_soketleri(port).empty(); }

// Whether the process holds a socket bound to the UDP port.
inline bool udp_portu_surecte(pid_t pid, std::uint16_t port) {
    const auto soketler = udp_soketleri(port);
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string hedef = std::filesystem::read_symlink(fd.path(), ec).string();
        for (unsigned long i : soketler)
            if (hedef == "socket:[" + std::to_string(i) + "]") return true;
    }
    return false;
}

inline const std::string PROGRAM = NORVU_SINYAL_SUNUCUSU;

// The server on loopback with chosen ports (0: the system chooses), and the ports read from its
// first line.
struct SinyalSunucusu {
    explicit SinyalSunucusu(const std::filesystem::path& veri, std::uint16_t sinyal_portu = 0,
                            std::uint16_t aktarici_portu = 0)
        : surec({PROGRAM, "--adres", "127.0.0.1", "--port", std::to_string(sinyal_portu), "--aktarici-port",
                 std::to_string(aktarici_portu), "--veri", veri.string()}) {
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
