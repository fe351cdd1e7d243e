// X connections opened on one thread while GTK opens its display on another: GTK holds the
// server grabbed while it opens, and Xlib's process-wide lock, taken by every connection being
// opened, must not be held meanwhile by a thread that waits for that grabbed server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>

#include "sistem/masaustu_panosu.hpp"
#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"
#include "sistem/x11.hpp"

namespace {

using namespace std::chrono_literals;

TEST(X11Baglantisi, ConnectionsOpenedWhileTheClipboardOpensItsDisplayDoNotLockEachOther) {
    std::optional<sinama::Xvfb> x(std::in_place);
    if (!x->hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok; X11 sınaması atlandı";
    std::atomic<bool> dur{false};
    std::atomic<int> acilan{0};
    auto baglanan = std::async(std::launch::async, [&] {
        while (!dur) {
            sistem::XBaglantisi b;
            if (b) ++acilan;
        }
    });
    // Each clipboard of a display nobody else uses opens it again (and closes it at its end).
    int tur = 0;
    for (; tur < 40; ++tur) {
        sistem::MasaustuPanosu p;
        if (!p.bagli()) break;
    }
    dur = true;
    const int acilan_once = acilan.load();
    // A thread stuck opening a connection is let go only by the end of its server.
    if (baglanan.wait_for(10s) != std::future_status::ready) x.reset();
    baglanan.get();
    EXPECT_EQ(tur, 40) << "the clipboard's display did not open at its " << tur + 1
                       << ". time while another thread opened " << acilan_once << " X connections";
}

}  // namespace
