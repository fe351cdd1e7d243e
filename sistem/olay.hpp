// Named events (set, wait, reset) between processes of one machine: a datagram socket in a
// runtime folder. Setting an event that is already set keeps it set once; a wait consumes it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace sistem {

// The folder of the background service's events.
std::string olay_klasoru();

class AdliOlay {
public:
    // Creates the event (the owning side): not set; only the given permission bits may signal it.
    // Throws Hata when it cannot be created.
    static AdliOlay olustur(const std::string& klasor, const std::string& ad, mode_t izinler = 0600);
    // Opens an existing event to signal it; nothing when no owner has it open.
    static std::optional<AdliOlay> ac(const std::string& klasor, const std::string& ad);

    AdliOlay(AdliOlay&& o) noexcept;
    AdliOlay& operator=(AdliOlay&& o) noexcept;
    AdliOlay(const AdliOlay&) = delete;
    AdliOlay& operator=(const AdliOlay&) = delete;
    ~AdliOlay();

    // Signals the event; false when the owner is gone.
    bool kur();
    // Owner only: waits at most `sure`; true when the event was set (and is now reset).
    bool bekle(std::chrono::milliseconds sure);
    // Owner only: clears a pending signal.
    void sifirla();

private:
    AdliOlay(int fd, std::string yol, bool sahip) : fd_(fd), yol_(std::move(yol)), sahip_(sahip) {}
    int fd_ = -1;
    std::string yol_;
    bool sahip_ = false;
};

}  // namespace sistem
