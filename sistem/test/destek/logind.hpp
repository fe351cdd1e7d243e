// The seat and session records of systemd-logind, as Debian 12's libsystemd reads them from
// /run/systemd, in a folder of the test's own that only the processes started through it see:
// a command run with `onek()` first (unshare and a bind mount), or a function run by `icinde` in
// a child with a mount namespace of its own. An empty folder is a machine without seats. The
// machine's own logind never decides a test. Needs root (the namespace); skip without it.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sinama {

struct LogindOturumu {
    uid_t uid = 0;
    std::string ekran;  // ":N"; empty for none
    std::string tur = "x11";
    std::string sinif = "user";
    bool uzak = false;
    std::string durum = "active";
    bool etkin = true;
    pid_t lider = 0;  // the session's leader process; 0 for none
};

class SahteLogind {
public:
    SahteLogind() {
        std::string s = (std::filesystem::temp_directory_path() / "norvu-logind-XXXXXX").string();
        if (::mkdtemp(s.data())) klasor = s;
        // Other users' processes read the records too.
        std::filesystem::permissions(klasor, std::filesystem::perms(0755));
        // Where the machine has none, the bind needs a place; /run is cleared at boot.
        std::error_code ec;
        std::filesystem::create_directories("/run/systemd", ec);
    }
    ~SahteLogind() {
        std::error_code ec;
        std::filesystem::remove_all(klasor, ec);
    }
    SahteLogind(const SahteLogind&) = delete;
    SahteLogind& operator=(const SahteLogind&) = delete;

    // seat0 with `etkin` as its active session (empty: none).
    void koltuk(const std::string& etkin, uid_t uid = 0) {
        std::string m = "# This is private data. Do not parse.\nIS_SEAT0=1\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\n";
        if (!etkin.empty()) m += "ACTIVE=" + etkin + "\nACTIVE_UID=" + std::to_string(uid) + "\n";
        yaz("seats", "seat0", m);
    }
    void oturum(const std::string& kimlik, const LogindOturumu& o) {
        std::string m = "# This is private data. Do not parse.\nUID=" + std::to_string(o.uid) + "\n";
        m += std::string("ACTIVE=") + (o.etkin ? "1" : "0") + "\nSTATE=" + o.durum + "\n";
        m += std::string("REMOTE=") + (o.uzak ? "1" : "0") + "\nTYPE=" + o.tur + "\nCLASS=" + o.sinif + "\n";
        if (!o.ekran.empty()) m += "DISPLAY=" + o.ekran + "\n";
        if (o.lider > 0) m += "LEADER=" + std::to_string(o.lider) + "\n";
        if (!o.uzak) m += "SEAT=seat0\n";
        yaz("sessions", kimlik, m);
    }
    void oturumu_sil(const std::string& kimlik) {
        std::error_code ec;
        std::filesystem::remove(klasor / "sessions" / kimlik, ec);
    }
    // Back to a machine without seats.
    void bosalt() {
        std::error_code ec;
        std::filesystem::remove_all(klasor / "seats", ec);
        std::filesystem::remove_all(klasor / "sessions", ec);
    }

    // Whether this machine lets the test make such a namespace (root with CAP_SYS_ADMIN); asked
    // once.
    static bool kurulabilir() {
        static const bool var = [] {
            if (::geteuid() != 0) return false;
            SahteLogind l;
            return l.icinde([] { return std::string("evet"); }) == std::optional<std::string>("evet");
        }();
        return var;
    }

    // The words that run a command with these records on /run/systemd.
    std::vector<std::string> onek() const {
        return {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                "mount --bind \"$0\" /run/systemd && exec \"$@\"", klasor.string()};
    }
    std::vector<std::string> ile(std::vector<std::string> komut) const {
        auto v = onek();
        v.insert(v.end(), komut.begin(), komut.end());
        return v;
    }

    // `f` run in a child that sees these records; its text, or none when the child failed.
    std::optional<std::string> icinde(const std::function<std::string()>& f) const {
        int boru[2];
        if (::pipe(boru) != 0) return std::nullopt;
        const pid_t p = ::fork();
        if (p == 0) {
            ::close(boru[0]);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(klasor.c_str(), "/run/systemd", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(2);
            const std::string s = f();
            for (std::size_t k = 0; k < s.size();) {
                const ssize_t w = ::write(boru[1], s.data() + k, s.size() - k);
                if (w <= 0) ::_exit(3);
                k += std::size_t(w);
            }
            ::_exit(0);
        }
        ::close(boru[1]);
        std::string s;
        char t[4096];
        for (ssize_t n; (n = ::read(boru[0], t, sizeof t)) > 0;) s.append(t, std::size_t(n));
        ::close(boru[0]);
        int d = 0;
        ::waitpid(p, &d, 0);
        if (!WIFEXITED(d) || WEXITSTATUS(d) != 0) return std::nullopt;
        return s;
    }

    std::filesystem::path klasor;

private:
    // Whole files only: the processes that read them run meanwhile.
    void yaz(const std::string& alt, const std::string& ad, const std::string& metin) {
        const auto k = klasor / alt;
        std::filesystem::create_directories(k);
        std::filesystem::permissions(k, std::filesystem::perms(0755));
        // Made beside the folder: libsystemd lists every file in it.
        const auto gecici = klasor / ("." + alt + "-" + ad + ".yeni");
        std::ofstream(gecici) << metin;
        std::filesystem::permissions(gecici, std::filesystem::perms(0644));
        std::filesystem::rename(gecici, k / ad);
    }
};

}  // namespace sinama
