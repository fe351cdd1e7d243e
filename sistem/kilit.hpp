// Named mutexes of one user (a single main window, a single tray): `flock` on a lock file in the
// user's runtime folder (kullanici_calisma_klasoru, dosya/dosya.hpp). The lock goes with the process; no child inherits it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sistem {

class AdliKilit {
public:
    // Takes the lock "<ad>.lock" in `klasor` without waiting; none while another process holds it.
    // Throws Hata when the lock file cannot be opened.
    static std::optional<AdliKilit> al(const std::filesystem::path& klasor, const std::string& ad);
    // Whether some process holds that lock now (the file is only probed).
    static bool tutuluyor_mu(const std::filesystem::path& klasor, const std::string& ad);

    AdliKilit(AdliKilit&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    AdliKilit& operator=(AdliKilit&& o) noexcept;
    AdliKilit(const AdliKilit&) = delete;
    AdliKilit& operator=(const AdliKilit&) = delete;
    ~AdliKilit();

private:
    explicit AdliKilit(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace sistem
