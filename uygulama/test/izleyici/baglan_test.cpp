// The viewer window process's helper threads.
#include "izleyici/baglan.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace uygulama;
using namespace std::chrono_literals;

namespace {

// An unchanged latency is not posted again: each post wakes the window's loop for nothing.
TEST(GecikmeBildirici, PostsOnlyANewValueAndEndsWhenAPostFails) {
    auto kuyruk = std::make_shared<OlayKuyrugu>();
    auto hucre = std::make_shared<std::atomic<std::uint32_t>>(12);
    std::thread is([&] { gecikme_bildirici(kuyruk, hucre, 2ms); });
    auto sonraki = [&] {
        std::optional<GoruntuleyiciOlayi> o = kuyruk->al(5s);
        EXPECT_TRUE(o && std::holds_alternative<Gecikme>(*o));
        return o && std::holds_alternative<Gecikme>(*o) ? std::get<Gecikme>(*o).ms : 0u;
    };
    EXPECT_EQ(sonraki(), 12u);
    // Many rounds of the same value: none of them posts.
    EXPECT_FALSE(kuyruk->al(60ms));
    *hucre = 30;
    EXPECT_EQ(sonraki(), 30u);
    kuyruk->kapat();
    *hucre = 31;
    is.join();
}

}  // namespace
