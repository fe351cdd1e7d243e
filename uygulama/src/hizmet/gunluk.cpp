#include "hizmet/gunluk.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace uygulama {

namespace {

// A line longer than this is written in pieces of it.
constexpr std::size_t SATIR_SINIRI = 16384;

// The logging process runs only async-signal-safe calls and static memory: it was forked from a
// process that may have had other threads.
struct Yazici {
    int dosya = -1;
    const char* yol = nullptr;
    const char* onceki = nullptr;
    TekrarSuzgeci suzgec;

    static std::int64_t simdi_ms() {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    }

    // Past the limit the file becomes the predecessor; a file that another writer already moved
    // is followed to the new one instead.
    void dondur() {
        struct stat ac {}, yolda {};
        if (::fstat(dosya, &ac) != 0 || std::uintmax_t(ac.st_size) <= GUNLUK_SINIRI) return;
        const bool ayni = ::lstat(yol, &yolda) == 0 && yolda.st_dev == ac.st_dev && yolda.st_ino == ac.st_ino;
        if (ayni && ::rename(yol, onceki) != 0) return;
        const int yeni = ::open(yol, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (yeni < 0) return;
        ::close(dosya);
        dosya = yeni;
    }

    void yaz(std::string_view s, std::uint64_t kez) {
        dondur();
        char ek[40];
        iovec v[3] = {{const_cast<char*>(s.data()), s.size()}, {ek, kez ? tekrar_eki(kez, ek) : 0}, {const_cast<char*>("\n"), 1}};
        // One write per line, so lines of several writers never interleave.
        while (::writev(dosya, v, 3) < 0 && errno == EINTR) {
        }
    }

    void satir(std::string_view s) {
        suzgec.satir(s, simdi_ms(), [this](std::string_view l, std::uint64_t kez) { yaz(l, kez); });
    }

    [[noreturn]] void calis(int boru) {
        static char tampon[65536];
        static char birikim[SATIR_SINIRI];
        std::size_t n = 0;
        for (;;) {
            const ssize_t r = ::read(boru, tampon, sizeof tampon);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            for (ssize_t k = 0; k < r; ++k) {
                if (tampon[k] == '\n') {
                    satir(std::string_view(birikim, n));
                    n = 0;
                    continue;
                }
                if (n == sizeof birikim) {
                    satir(std::string_view(birikim, n));
                    n = 0;
                }
                birikim[n++] = tampon[k];
            }
        }
        if (n) satir(std::string_view(birikim, n));
        suzgec.bitir([this](std::string_view l, std::uint64_t kez) { yaz(l, kez); });
        ::_exit(0);
    }
};

Yazici yazici;

[[noreturn]] void gunluk_surecinde(int dosya, int okunan, int yazilan, const char* yol, const char* onceki) {
    ::close(yazilan);
    // Ctrl+C in a terminal reaches the whole group; this process goes at the end of its input.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t bos;
    sigemptyset(&bos);
    ::sigprocmask(SIG_SETMASK, &bos, nullptr);
    ::prctl(PR_SET_NAME, "norvu-gunluk");
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // Nothing else of the parent stays open here: its locks and sockets are not ours to hold.
    yazici.dosya = ::fcntl(dosya, F_DUPFD_CLOEXEC, 3);
    const int boru = ::fcntl(okunan, F_DUPFD_CLOEXEC, 3);
    const int ust = yazici.dosya > boru ? yazici.dosya : boru;
    for (int fd = 3; fd < ust; ++fd)
        if (fd != yazici.dosya && fd != boru) ::close(fd);
    ::close_range(unsigned(ust) + 1, ~0U, 0);
    yazici.yol = yol;
    yazici.onceki = onceki;
    yazici.calis(boru);
}

}  // namespace

std::size_t tekrar_eki(std::uint64_t n, char (&tampon)[40]) {
    static constexpr char ON[] = " … ";
    static constexpr char SON[] = " kez daha";
    std::size_t u = 0;
    for (char c : std::string_view(ON)) tampon[u++] = c;
    char rakam[20];
    std::size_t r = 0;
    do {
        rakam[r++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (r) tampon[u++] = rakam[--r];
    for (char c : std::string_view(SON)) tampon[u++] = c;
    return u;
}

bool gunluge_yonlendir(const std::filesystem::path& yol, const std::filesystem::path& onceki) {
    const int dosya = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (dosya < 0) return false;
    // Made before the fork: the child may not allocate.
    static std::string yol_metni, onceki_metni;
    yol_metni = yol.string();
    onceki_metni = onceki.string();
    std::fflush(nullptr);
    int boru[2] = {-1, -1};
    pid_t pid = -1;
    if (::pipe2(boru, O_CLOEXEC) == 0) {
        pid = ::fork();
        if (pid == 0) gunluk_surecinde(dosya, boru[0], boru[1], yol_metni.c_str(), onceki_metni.c_str());
        ::close(boru[0]);
        if (pid < 0) ::close(boru[1]);
    }
    const int hedef = pid > 0 ? boru[1] : dosya;
    // A logging process that someone ended costs this one its log, not its life. The programs
    // it starts get SIGPIPE back (sistem/surec.hpp).
    if (pid > 0) ::signal(SIGPIPE, SIG_IGN);
    ::dup2(hedef, 1);
    ::dup2(hedef, 2);
    if (pid > 0) ::close(boru[1]);
    ::close(dosya);
    return true;
}

}  // namespace uygulama
