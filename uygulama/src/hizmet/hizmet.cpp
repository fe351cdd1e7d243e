/*
 * Derives the service's fixed paths from two environment roots, and keeps its folder and its own
 * log. The path functions only compute; the environment is read again on each call, so
 * NORVU_SISTEM_KOKU and PROGRAMDATA must be set before the first use and stay the same. Writing to
 * the log doesn't create the folder, so hizmet_klasoru_koru has to have run once before lines can
 * land.
 */
#include "hizmet/hizmet.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "hizmet/gunluk.hpp"
#include "kayit/veri.hpp"
#include "temel/hata.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

constexpr auto KURULU_ONBELLEGI = std::chrono::seconds(2);

// An unset variable and an empty one look the same to callers, so both lead to the default path.
std::string ortam(const char* ad) {
    const char* v = std::getenv(ad);
    return v ? v : "";
}

struct KuruluOnbellegi {
    std::mutex kilit;
    std::optional<std::chrono::steady_clock::time_point> zaman;
    bool cevap = false;
};

}  // namespace

fs::path sistem_koku() {
    const std::string k = ortam("NORVU_SISTEM_KOKU");
    return k.empty() ? fs::path("/") : fs::path(k);
}

fs::path kurulum_yolu() { return sistem_koku() / "opt" / "norvu-vezarov" / "norvu-connect"; }

std::optional<fs::path> kurulu_program_yolu() {
    const fs::path y = kurulum_yolu();
    struct stat st {};
    if (::stat(y.c_str(), &st) != 0) return std::nullopt;
    return y;
}

fs::path hizmet_birimi_yolu() {
    return sistem_koku() / "etc" / "systemd" / "system" / (std::string(HIZMET_ADI) + ".service");
}

fs::path kisayol_yolu() { return sistem_koku() / "usr" / "share" / "applications" / "norvu-vezarov.desktop"; }

bool hizmet_kurulu_mu() {
    static KuruluOnbellegi o;
    std::lock_guard k(o.kilit);
    const auto simdi = std::chrono::steady_clock::now();
    // A "no" is kept as long as a "yes": asked at 10.0 s, the answer stands at 11.9 s and the unit
    // file is looked up again at 12.0 s.
    if (o.zaman && simdi - *o.zaman < KURULU_ONBELLEGI) return o.cevap;
    struct stat st {};
    o.cevap = ::stat(hizmet_birimi_yolu().c_str(), &st) == 0 && S_ISREG(st.st_mode);
    o.zaman = simdi;
    return o.cevap;
}

fs::path hizmet_klasoru() {
    const std::string ortak = ortam("PROGRAMDATA");
    const fs::path taban = ortak.empty() ? fs::path("/var/lib") : fs::path(ortak);
    return taban / "Norvu" / "Vezarov" / "hizmet";
}

fs::path hizmet_klasoru_koru() {
    const fs::path k = hizmet_klasoru();
    auto koru = [&]() -> std::string {
        std::error_code ec;
        fs::create_directories(k, ec);
        if (ec) return yol_metni(k) + ": " + gc_hata_metni(ec.value());
        // Logs and the handover live here: nobody but root may even look in.
        if (::lchown(k.c_str(), 0, 0) != 0 || ::chmod(k.c_str(), 0700) != 0) return yol_metni(k) + ": " + gc_hata_metni(errno);
        struct stat st {};
        if (::lstat(k.c_str(), &st) != 0) return yol_metni(k) + ": " + gc_hata_metni(errno);
        // lstat sees a link itself, so a link in the folder's place fails here. Mode 0700 & 077
        // gives 0 and passes; 0750 leaves 050 and is refused.
        if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 077))
            return yol_metni(k) + " root'a ait, yalnız onun açabildiği bir klasör değil";
        return {};
    };
    if (const std::string sorun = koru(); !sorun.empty()) throw cekirdek::Hata("Hizmet klasörü korunamadı: " + sorun);
    return k;
}

void gunlugu_dondur(const fs::path& yol, const fs::path& onceki) {
    struct stat st {};
    // The rename replaces an earlier predecessor, which bounds the two files together.
    if (::stat(yol.c_str(), &st) == 0 && std::uintmax_t(st.st_size) > GUNLUK_SINIRI) ::rename(yol.c_str(), onceki.c_str());
}

void hizmet_gunlugune_yaz(std::string_view ileti) {
    const fs::path k = hizmet_klasoru();
    const fs::path yol = k / "hizmet.log";
    gunlugu_dondur(yol, k / "hizmet.1.log");
    // After a move O_CREAT starts the new log; a link under the log's name makes the open fail,
    // and the line is dropped.
    const int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const auto saniye = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::string satir = std::to_string(saniye < 0 ? 0 : saniye) + " " + std::string(ileti) + "\n";
    // One write, so lines of the service and of the install commands never interleave.
    [[maybe_unused]] ssize_t n = ::write(fd, satir.data(), satir.size());
    ::close(fd);
}

}  // namespace uygulama
