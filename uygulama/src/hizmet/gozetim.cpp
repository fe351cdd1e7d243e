/*
 * Keeps one host process running for the current session, in a loop that goes on until its stop
 * flag is set. hizmet_olarak_calis checks how the process was started, prepares the environment
 * and the signal handlers, and enters hizmet_ana, which takes the identity handover before it
 * starts a first host. Each pass picks the session, reaps or replaces the host, starts one if the
 * waiting time is over, and then pauses on the Ctrl+Alt+Del event. A host that keeps failing is
 * restarted at growing intervals, while one that ended to apply saved settings may return at once.
 */
#include "hizmet/gozetim.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "boru/sunucu.hpp"
#include "calisma/secenekler.hpp"
#include "goruntu/masaustu.hpp"
#include "hizmet/devir.hpp"
#include "hizmet/hizmet.hpp"
#include "kayit/veri.hpp"
#include "sistem/olay.hpp"
#include "sistem/oturum.hpp"
#include "sistem/surec.hpp"
#include "temel/hata.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace uygulama {

namespace {

using Saat = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto TEMIZLEME_SURESI = 120s;
constexpr auto BASLATMA_HATASI_BEKLEMESI = 5s;
constexpr auto KAPANIS_SINIRI = 2000ms;
// Also the longest a stop request or a change of session goes unnoticed while the loop is pausing.
constexpr auto TUR_BEKLEMESI = 1000ms;

// The host's start-up environment: the service's own, with the session's display and the
// authority file its X server was started with.
std::vector<std::string> host_ortami(std::uint32_t oturum) {
    std::vector<std::string> o;
    for (char** e = environ; *e; ++e) {
        const std::string_view s(*e);
        // The inherited entries are dropped, not just followed by new ones: a lookup takes the
        // first match, so the old value would win.
        if (s.starts_with("DISPLAY=") || s.starts_with("XAUTHORITY=")) continue;
        o.emplace_back(s);
    }
    // Session numbers are one above the display number: session 1 gives ":0", session 3 gives
    // ":2". `oturum` must be at least 1, as 0 would wrap around.
    o.push_back("DISPLAY=:" + std::to_string(oturum - 1));
    if (auto y = sistem::oturum_yetki_dosyasi(oturum)) o.push_back("XAUTHORITY=" + y->string());
    return o;
}

// A child that has not been reaped yet. hizmet_ana drops its Host as soon as the process is
// reaped, so `pid` cannot have passed to another process when it is signalled.
struct Host {
    pid_t pid = -1;
    std::uint32_t oturum = 0;
};

// Ends and reaps the host.
void oldur(const Host& h) {
    ::kill(h.pid, SIGKILL);
    // A signal such as SIGTERM can interrupt the wait; giving up then would leave a zombie.
    while (::waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// True once the host has ended within `sinir` (it is then reaped).
bool bitisini_bekle(const Host& h, std::chrono::milliseconds sinir) {
    // A pidfd becomes readable when the process ends, so poll wakes at once. Where the call fails,
    // fd is negative and the loop looks every 20 ms instead.
    const int fd = int(::syscall(SYS_pidfd_open, h.pid, 0));
    const auto son = Saat::now() + sinir;
    for (;;) {
        // Checked before the time left, so a host that ends right at the limit is still reaped and
        // reported as ended. After false it is still unreaped, and the caller must go on to oldur.
        if (::waitpid(h.pid, nullptr, WNOHANG) == h.pid) {
            if (fd >= 0) ::close(fd);
            return true;
        }
        const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
        if (kalan <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (fd >= 0) ::poll(&p, 1, int(kalan));
        else std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(kalan), 20ms));
    }
    if (fd >= 0) ::close(fd);
    return false;
}

std::optional<Host> host_baslat(std::uint32_t oturum) {
    std::error_code ec;
    // The host is this same program, started again with other arguments.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        hizmet_gunlugune_yaz("host başlatılamadı: " + gc_hata_metni(ec.value()));
        return std::nullopt;
    }
    sistem::CocukIstegi istek;
    istek.argumanlar = {exe.string(), "host", "--hizmet"};
    istek.ortam = host_ortami(oturum);
    // Where no service manager holds them together, the host goes with the service all the same.
    istek.ebeveynle_bitsin = true;
    std::string neden;
    const auto pid = sistem::cocuk_baslat(istek, std::nullopt, &neden);
    if (!pid) {
        hizmet_gunlugune_yaz("host başlatılamadı: " + exe.string() + " çalıştırılamadı: " + neden);
        return std::nullopt;
    }
    hizmet_gunlugune_yaz("host oturum " + std::to_string(oturum) + " için başlatıldı");
    return Host{*pid, oturum};
}

// None is no obstacle to the service: hizmet_ana then merely sleeps between passes and takes no
// Ctrl+Alt+Del requests.
std::optional<sistem::AdliOlay> sas_olayi() {
    try {
        boru::kanal_klasoru_hazirla(sistem::olay_klasoru());
        return sistem::AdliOlay::olustur(sistem::olay_klasoru(), cekirdek::SAS_OLAYI, 0600);
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
}

// The host owns its quit event; a host that never made it is ended after the wait all the same.
void kapan_iste() {
    if (auto o = sistem::AdliOlay::ac(sistem::olay_klasoru(), std::string(HOST_KAPAN_OLAYI))) o->kur();
}

std::atomic<bool> durdur_istendi{false};

// Does nothing but set the flag, since little else is allowed inside a signal handler; hizmet_ana
// sees it at the top of its next pass.
void durdur_isareti(int) { durdur_istendi = true; }

void ortam_ayarla(const char* ad, const std::optional<std::string>& deger) {
    if (deger) ::setenv(ad, deger->c_str(), 1);
    else ::unsetenv(ad);
}

}  // namespace

// The wait doubles with each end and stops at a minute: n = 1 gives 4 s, 2 gives 8, 3 gives 16, 4
// gives 32, and 5 or more gives 64 cut to 60. Limiting n to 5 first keeps the shift from
// overflowing.
std::chrono::seconds yeniden_baslatma_gecikmesi(std::uint32_t n) {
    const std::uint32_t us = std::min<std::uint32_t>(n, 5);
    return std::chrono::seconds(std::min<std::uint32_t>(2u << us, 60));
}

// `izin` is when the last start was allowed, not when the host ended. After a first failure at 0 s
// it is 4 s, so the count is cleared once 124 s have passed.
bool sayac_temizlenir(Saat::time_point izin, Saat::time_point simdi) { return izin + TEMIZLEME_SURESI < simdi; }

// Needs a normal exit with the settings code; death by a signal does not qualify. A second such
// exit within HEMEN_BASLATMA_ARALIGI is treated as a failure, so a host that keeps leaving with
// this code cannot spin.
bool hemen_yeniden_baslar(int durum, const std::optional<Saat::time_point>& son_hemen, Saat::time_point simdi) {
    if (!WIFEXITED(durum) || WEXITSTATUS(durum) != AYAR_SONRASI_CIKIS_KODU) return false;
    return !son_hemen || simdi - *son_hemen >= HEMEN_BASLATMA_ARALIGI;
}

void hizmet_ana(const std::atomic<bool>& dur) {
    try {
        hizmet_klasoru_koru();
    } catch (const cekirdek::Hata&) {
        // A folder that cannot be made root's alone still takes the log.
        std::error_code ec;
        fs::create_directories(hizmet_klasoru(), ec);
    }
    hizmet_gunlugune_yaz("hizmet başladı (" + std::string(SURUM) + ")");
    // Before the loop, so that the first host already finds the identity in the data folder.
    hizmet_devrini_al(hizmet_klasoru());
    auto sas = sas_olayi();

    std::optional<Host> host;
    // `n` counts the ends since the last quiet period, and `izin` is the earliest moment a host
    // may be started.
    std::uint32_t n = 0;
    auto izin = Saat::now();
    std::optional<Saat::time_point> son_hemen;
    std::string son_not;
    while (!dur) {
        const auto secim = sistem::oturum_sec();
        const std::uint32_t s = secim.kimlik;
        // Said once when it comes up, not on every pass.
        if (secim.not_ != son_not && !secim.not_.empty()) hizmet_gunlugune_yaz(secim.not_);
        // Stored even when empty, so a note that goes away and comes back is logged again.
        son_not = secim.not_;
        if (host) {
            int durum = 0;
            // -1 counts as ended too: there is then no child left to wait for, and `durum` stays
            // 0.
            const bool bitti = ::waitpid(host->pid, &durum, WNOHANG) != 0;
            if (!bitti && host->oturum != s) {
                // Asked to quit first and killed only after the limit. `n` and `izin` are
                // untouched, so the new session's host can start in this same pass; with no
                // session, none is started.
                kapan_iste();
                if (!bitisini_bekle(*host, KAPANIS_SINIRI)) oldur(*host);
                hizmet_gunlugune_yaz("oturum değişti (" + std::to_string(host->oturum) + " → " + std::to_string(s) +
                                     "); host yenileniyor");
                host.reset();
            } else if (bitti && hemen_yeniden_baslar(durum, son_hemen, Saat::now())) {
                // A save, not a crash: the new settings take effect now.
                hizmet_gunlugune_yaz("host süreci bitti: ayarlar kaydedildi, hemen yeniden başlatılıyor");
                son_hemen = izin = Saat::now();
                host.reset();
            } else if (bitti) {
                hizmet_gunlugune_yaz("host süreci bitti");
                ++n;
                izin = Saat::now() + yeniden_baslatma_gecikmesi(n);
                host.reset();
            }
        }
        if (!host && s != sistem::OTURUM_YOK && Saat::now() >= izin) {
            host = host_baslat(s);
            // A failed start does not raise `n`; it is simply retried after a fixed 5 s.
            if (!host) izin = Saat::now() + BASLATMA_HATASI_BEKLEMESI;
        }
        if (host && n > 0 && sayac_temizlenir(izin, Saat::now())) n = 0;
        if (sas) {
            // The wait doubles as the pause of the pass, and a request ends it early.
            if (sas->bekle(TUR_BEKLEMESI))
                hizmet_gunlugune_yaz(std::string("Ctrl+Alt+Del gönderildi (") + (cekirdek::sas_gonder() ? "true" : "false") +
                                     ")");
        } else {
            std::this_thread::sleep_for(TUR_BEKLEMESI);
        }
    }
    // On stopping, the host is killed directly, without the quit event and its wait.
    if (host) oldur(*host);
    hizmet_gunlugune_yaz("hizmet durdu");
}

// True for "hizmet" alone or with an unknown second word; the four words below are commands of
// their own, so {"hizmet", "kur"} gives false.
bool hizmet_kelimeleri_mi(const std::vector<std::string>& a) {
    if (a.empty() || a[0] != "hizmet") return false;
    const std::string ikinci = a.size() > 1 ? a[1] : "";
    return ikinci != "kur" && ikinci != "kaldir" && ikinci != "yenile" && ikinci != "durum";
}

void hizmet_ortamini_kur() {
    const char* yonetici = std::getenv("NORVU_HIZMET_YONETICISI");
    if (!yonetici || !*yonetici || ::geteuid() != 0) return;
    // The service's data folder and sealing key are its own, below its folder; its host inherits that.
    ortam_ayarla("HOME", (hizmet_klasoru() / "profil").string());
    // By the XDG convention these take precedence over HOME, so one left set could lead away from
    // the folder chosen above.
    for (const char* ad : {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ortam_ayarla(ad, std::nullopt);
}

void hizmet_olarak_calis() {
    const char* yonetici = std::getenv("NORVU_HIZMET_YONETICISI");
    std::string neden;
    if (!yonetici || !*yonetici) neden = "NORVU_HIZMET_YONETICISI tanımlı değil";
    else if (::geteuid() != 0) neden = "yönetici (root) olarak çalışmıyor";
    if (!neden.empty()) throw cekirdek::Hata("Hizmet olarak başlatılamadı (hizmet yöneticisinden çalışmalı): " + neden);
    // Must come before hizmet_ana, whose handover already writes into the data folder.
    hizmet_ortamini_kur();

    struct sigaction sa {};
    // No SA_RESTART is set, so blocking calls can return EINTR, which the wait in oldur allows
    // for.
    sa.sa_handler = durdur_isareti;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    hizmet_ana(durdur_istendi);
}

}  // namespace uygulama
