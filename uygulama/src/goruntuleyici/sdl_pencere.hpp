// The viewer window on SDL: the event loop on the main thread, its thread-safe event sender and
// the software picture presented through the window surface.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "goruntuleyici/olaylar.hpp"
#include "goruntuleyici/pencere.hpp"
#include "sistem/ekran_olcegi.hpp"

union SDL_Event;

namespace uygulama {

// Posts wait in a queue of our own and one SDL event wakes the loop for all of them. Frames that
// arrive while one still waits replace it: the window shows only the newest and never queues
// pictures it has no time to draw. Posts fail once the loop has ended.
class SdlOlayVekili final : public OlayVekili {
public:
    // `it` puts the wake-up into SDL's queue (SDL_PushEvent's contract).
    using Itici = int (*)(SDL_Event*);
    explicit SdlOlayVekili(std::uint32_t sdl_olay_turu, Itici it = nullptr);
    bool gonder(GoruntuleyiciOlayi olay) override;
    // Everything posted since the last call, in order; with each frame the arrivals it stands for.
    std::vector<std::pair<GoruntuleyiciOlayi, std::uint32_t>> al();
    // After it returns no post touches SDL any more, so SDL may quit.
    void bitir();
    std::uint32_t sdl_olay_turu() const { return tur_; }

private:
    const std::uint32_t tur_;
    const Itici it_;
    std::mutex kilit_;
    std::deque<std::pair<GoruntuleyiciOlayi, std::uint32_t>> kuyruk_;
    bool uyandirildi_ = false;
    bool bitti_ = false;
};

// SDL's video part, initialised once for the process. Without a display SDL's offscreen driver
// serves when `ekransiz` allows it (the window then exists only as its picture dump).
class SdlDongusu {
public:
    explicit SdlDongusu(bool ekransiz);
    ~SdlDongusu();
    SdlDongusu(const SdlDongusu&) = delete;
    SdlDongusu& operator=(const SdlDongusu&) = delete;

    std::shared_ptr<SdlOlayVekili> vekil() const { return vekil_; }
    bool ekransiz_mi() const { return ekransiz_; }

private:
    std::shared_ptr<SdlOlayVekili> vekil_;
    bool ekransiz_ = false;
};

// The scale of a DPI: steps of 25 %, never below 1.
using sistem::dpi_olcegi;

// Creates the window (hidden, 1280 × 760 logical pixels at the program's interface scale, kept
// on the screen; the chrome follows a change of that scale), writes the preferred display size into
// `yerel_ekran_alani` and runs the loop until the window closes. Failures to create the window or
// its surface throw texts naming "pencere" or "yüzey"; a failing loop throws its text.
void goruntuleyiciyi_calistir(GoruntuleyiciPenceresi& p, SdlDongusu& d, std::atomic<std::uint64_t>& yerel_ekran_alani,
                              std::ostream& hata_akisi);

}  // namespace uygulama
