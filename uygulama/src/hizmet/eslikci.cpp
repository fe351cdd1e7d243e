#include "hizmet/eslikci.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "boru/sunucu.hpp"
#include "hizmet/hizmet.hpp"
#include "pano/oturumda.hpp"
#include "temel/hata.hpp"

namespace fs = std::filesystem;

namespace uygulama {

void host_gunlugu_ac() {
    const fs::path k = hizmet_klasoru();
    std::error_code ec;
    fs::create_directories(k, ec);
    const fs::path yol = k / "host.log";
    gunlugu_dondur(yol, k / "host.1.log");
    const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::fflush(nullptr);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
}

void tepsi_bekcisi(std::stop_token dur, TepsiBaslatici baslat, std::chrono::milliseconds aralik) {
    std::optional<pid_t> tepsi;
    std::mutex m;
    std::condition_variable_any cv;
    while (!dur.stop_requested()) {
        if (tepsi && ::waitpid(*tepsi, nullptr, WNOHANG) != 0) tepsi.reset();
        if (!tepsi && !boru::tepsi_kapatma_istendi()) tepsi = baslat();
        std::unique_lock k(m);
        cv.wait_for(k, dur, aralik, [] { return false; });
    }
}

void tepsi_bekcisi_baslat() {
    try {
        std::thread([] { tepsi_bekcisi(std::stop_token{}, [] { return oturumda_calistir({"tepsi"}); }); }).detach();
    } catch (const std::system_error& e) {
        cekirdek::olumcul(std::string("tepsi bekçisi başlatılamadı: ") + e.what());
    }
}

}  // namespace uygulama
