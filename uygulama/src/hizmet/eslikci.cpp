#include "hizmet/eslikci.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "boru/sunucu.hpp"
#include "hizmet/gunluk.hpp"
#include "hizmet/hizmet.hpp"
#include "pano/oturumda.hpp"
#include "sistem/kullanici.hpp"
#include "temel/hata.hpp"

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

struct Tepsi {
    pid_t pid;
    uid_t kullanici;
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

}  // namespace

void tepsi_bekcisi(std::stop_token dur, OturumKullanicisi kullanici, TepsiBaslatici baslat,
                   std::chrono::milliseconds aralik) {
    std::optional<Tepsi> tepsi;
    std::mutex m;
    std::condition_variable_any cv;
    while (!dur.stop_requested()) {
        if (tepsi && ::waitpid(tepsi->pid, nullptr, WNOHANG) != 0) tepsi.reset();
        const auto simdiki = kullanici();
        // Another user at the session: the old tray would show them the last one's.
        if (tepsi && simdiki != tepsi->kullanici) {
            tepsiyi_bitir(*tepsi);
            tepsi.reset();
        }
        if (!tepsi && simdiki && !boru::tepsi_kapatma_istendi())
            if (const auto pid = baslat(*simdiki)) tepsi = Tepsi{*pid, *simdiki};
        std::unique_lock k(m);
        cv.wait_for(k, dur, aralik, [] { return false; });
    }
}

void tepsi_bekcisi_baslat() {
    try {
        std::thread([] {
            tepsi_bekcisi(std::stop_token{}, [] { return cekirdek::oturum_kullanicisi(); },
                          [](uid_t u) { return kullanici_olarak_calistir({"tepsi"}, u, "tepsi.log"); });
        }).detach();
    } catch (const std::system_error& e) {
        cekirdek::olumcul(std::string("tepsi bekçisi başlatılamadı: ") + e.what());
    }
}

}  // namespace uygulama
