#include "hizmet/eslikci.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "boru/sunucu.hpp"
#include "hizmet/gunluk.hpp"
#include "hizmet/hizmet.hpp"
#include "pano/oturumda.hpp"
#include "sistem/kullanici.hpp"
#include "temel/hata.hpp"
#include "temel/konsol_metni.hpp"

namespace fs = std::filesystem;

namespace uygulama {

void host_gunlugu_ac() {
    const fs::path k = hizmet_klasoru();
    std::error_code ec;
    fs::create_directories(k, ec);
    const fs::path yol = k / "host.log";
    gunlugu_dondur(yol, k / "host.1.log");
    gunluge_yonlendir(yol, k / "host.1.log");
}

namespace {

// How long a tray must have run for its next failure to be said again.
constexpr std::chrono::seconds CALISMIS_SAYILIR{60};

struct Tepsi {
    pid_t pid;
    uid_t kullanici;
    int hata_ucu = -1;
    std::string hata;  // the end of what it wrote on its standard error
    std::chrono::steady_clock::time_point basladi = std::chrono::steady_clock::now();

    // Takes what waits on the error pipe; only the last lines are kept.
    void hatayi_oku() {
        if (hata_ucu < 0) return;
        char t[4096];
        for (ssize_t n; (n = ::read(hata_ucu, t, sizeof t)) > 0;) {
            hata.append(t, std::size_t(n));
            if (hata.size() > 4096) hata.erase(0, hata.size() - 4096);
        }
    }
    void kapat() {
        if (hata_ucu >= 0) ::close(hata_ucu);
        hata_ucu = -1;
    }
    // Why it ended: its last line of error output, else its exit.
    std::string neden(int durum) const {
        std::string s = hata;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (const auto n = s.rfind('\n'); n != std::string::npos) s.erase(0, n + 1);
        if (!s.empty()) return cekirdek::konsol_metni(s);
        if (WIFSIGNALED(durum)) return "sinyal " + std::to_string(WTERMSIG(durum)) + " ile bitti";
        return "çıkış kodu " + std::to_string(WIFEXITED(durum) ? WEXITSTATUS(durum) : -1);
    }
};

// Ends the tray and reaps it.
void tepsiyi_bitir(const Tepsi& t) {
    ::kill(t.pid, SIGTERM);
    const auto son = std::chrono::steady_clock::now() + TEPSI_KAPANIS_SINIRI;
    while (std::chrono::steady_clock::now() < son) {
        if (::waitpid(t.pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(t.pid, SIGKILL);
    while (::waitpid(t.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

struct Uyandirma {
    std::mutex kilit;
    std::condition_variable_any cv;
    bool istendi = false;
};
Uyandirma& uyandirma() {
    static Uyandirma u;
    return u;
}

}  // namespace

void tepsi_bekcisini_uyandir() {
    auto& u = uyandirma();
    std::lock_guard l(u.kilit);
    u.istendi = true;
    u.cv.notify_all();
}

void tepsi_bekcisi(std::stop_token dur, OturumKullanicisi kullanici, TepsiBaslatici baslat,
                   std::chrono::milliseconds aralik, TepsiGunlugu gunluk) {
    std::optional<Tepsi> tepsi;
    auto& u = uyandirma();
    // Said once: a tray that fails every 5 s for the same reason fills no log.
    std::string son_soylenen;
    auto soyle = [&](const std::string& metin) {
        if (metin == son_soylenen) return;
        son_soylenen = metin;
        if (gunluk) gunluk(metin);
    };
    while (!dur.stop_requested()) {
        if (tepsi) {
            tepsi->hatayi_oku();
            int durum = 0;
            if (::waitpid(tepsi->pid, &durum, WNOHANG) != 0) {
                tepsi->hatayi_oku();
                // One that ran a while and then failed is news again; one that fails slowly
                // (a channel it cannot reach) is still the same failure.
                if (std::chrono::steady_clock::now() - tepsi->basladi >= CALISMIS_SAYILIR) son_soylenen.clear();
                if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0)
                    soyle("tepsi çalışmadı (kullanıcı " + std::to_string(tepsi->kullanici) + "): " + tepsi->neden(durum));
                tepsi->kapat();
                tepsi.reset();
            }
        }
        const auto simdiki = kullanici();
        // Another user at the session: the old tray would show them the last one's.
        if (tepsi && simdiki != tepsi->kullanici) {
            tepsiyi_bitir(*tepsi);
            tepsi->kapat();
            tepsi.reset();
        }
        if (!tepsi && simdiki && !boru::tepsi_kapatma_istendi()) {
            auto r = baslat(*simdiki);
            if (auto* s = std::get_if<TepsiSureci>(&r)) tepsi = Tepsi{s->pid, *simdiki, s->hata_ucu, std::string(), std::chrono::steady_clock::now()};
            else soyle("tepsi başlatılamadı (kullanıcı " + std::to_string(*simdiki) + "): " + std::get<std::string>(r));
        }
        std::unique_lock k(u.kilit);
        u.cv.wait_for(k, dur, aralik, [&] { return u.istendi; });
        u.istendi = false;
    }
}

void tepsi_bekcisi_baslat() {
    try {
        std::thread([] {
            tepsi_bekcisi(
                std::stop_token{}, [] { return sistem::oturum_kullanicisi(); },
                [](uid_t u) -> std::variant<TepsiSureci, std::string> {
                    // Its own words go to its "tepsi.log"; hizmet.log gets how it ended.
                    std::string neden;
                    const auto pid = kullanici_olarak_calistir({"tepsi"}, u, "tepsi.log", &neden, nullptr);
                    if (!pid) return neden.empty() ? std::string("kullanıcının hesabı okunamadı") : neden;
                    return TepsiSureci{*pid, -1};
                },
                TEPSI_ARALIGI, [](const std::string& m) { hizmet_gunlugune_yaz(m); });
        }).detach();
    } catch (const std::system_error& e) {
        cekirdek::olumcul(std::string("tepsi bekçisi başlatılamadı: ") + e.what());
    }
}

}  // namespace uygulama
