/*
 * Checks how a GirdiSirasi holds input events back while its bounded channel is full. Two tests
 * offer more events than fit, drain both places through bosalt and compare the printed events, so
 * arrival order counts as well as content. Waiting moves and wheel steps merge with a neighbour of
 * their kind, and a full wait still takes releases. The last test drops the receiver and expects
 * nothing to stay waiting.
 */
#include "goruntuleyici/girdi_sirasi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "temel/bicim.hpp"

using namespace uygulama;
using cekirdek::GirdiOlayi;

namespace {

std::vector<std::string> al(cekirdek::KanalAlici<GirdiOlayi>& a) {
    std::vector<std::string> r;
    while (auto g = a.hemen_al()) r.push_back(cekirdek::ayikla(*g));
    return r;
}

// Takes from the channel and offers what waits again until nothing waits, as the window does.
std::vector<std::string> bosalt(GirdiSirasi& s, cekirdek::KanalAlici<GirdiOlayi>& a) {
    std::vector<std::string> r;
    // The bound turns a queue that never empties into a failed comparison instead of a hang.
    for (int i = 0; i < 100; ++i) {
        auto p = al(a);
        r.insert(r.end(), p.begin(), p.end());
        if (!s.bekleyen_var()) break;
        s.ilerlet();
    }
    // Matters only when the loop ran into its bound: the last ilerlet may have sent something.
    auto p = al(a);
    r.insert(r.end(), p.begin(), p.end());
    return r;
}

GirdiOlayi fare(std::uint16_t x) { return cekirdek::FareKonum{x, 7}; }
GirdiOlayi tus(bool basili) { return cekirdek::Tus{0x2E, false, basili}; }

}  // namespace

TEST(GirdiSirasi, WhileTheChannelIsFullMovesMergeAndEverythingElseKeepsItsPlace) {
    asio::io_context io;
    auto [gonderen, alan] = cekirdek::sinirli_kanal<GirdiOlayi>(io.get_executor(), 2);
    GirdiSirasi s(gonderen, 8);
    s.gonder(fare(1));
    s.gonder(fare(2));  // the channel is full from here on
    s.gonder(tus(true));
    s.gonder(fare(3));
    // Replaces the waiting fare(3). fare(2) is already in the channel, out of reach of merging, so
    // it still arrives.
    s.gonder(fare(4));
    s.gonder(cekirdek::Teker{0, 120});
    // Adds to the waiting step: 120 + 120 arrives as one dy of 240.
    s.gonder(cekirdek::Teker{0, 120});
    s.gonder(cekirdek::FareTus{0, false});
    s.gonder(tus(false));
    EXPECT_TRUE(s.bekleyen_var());
    const auto gelen = bosalt(s, alan);
    EXPECT_EQ(gelen, (std::vector<std::string>{
                         cekirdek::ayikla(fare(1)), cekirdek::ayikla(fare(2)), cekirdek::ayikla(tus(true)),
                         cekirdek::ayikla(fare(4)), "Teker { dx: 0, dy: 240 }", "FareTus { tus: 0, basili: false }",
                         cekirdek::ayikla(tus(false))}));
    EXPECT_FALSE(s.bekleyen_var());
}

TEST(GirdiSirasi, AtItsLimitPressesAndMovesAreDroppedButReleasesNever) {
    asio::io_context io;
    auto [gonderen, alan] = cekirdek::sinirli_kanal<GirdiOlayi>(io.get_executor(), 1);
    GirdiSirasi s(gonderen, 2);
    s.gonder(fare(1));  // fills the channel
    s.gonder(tus(true));
    s.gonder(cekirdek::Karakter{U'ğ'});  // the wait holds two now
    s.gonder(cekirdek::Karakter{U'ü'});  // dropped
    s.gonder(cekirdek::FareTus{1, true});  // dropped
    // Releases may exceed the limit of 2, since a lost one would leave the key held at the
    // receiver.
    s.gonder(tus(false));                   // kept
    s.gonder(cekirdek::FareTus{1, false});  // kept
    const auto gelen = bosalt(s, alan);
    EXPECT_EQ(gelen, (std::vector<std::string>{cekirdek::ayikla(fare(1)), cekirdek::ayikla(tus(true)),
                                              "Karakter('ğ')", cekirdek::ayikla(tus(false)),
                                              "FareTus { tus: 1, basili: false }"}));
}

TEST(GirdiSirasi, WithNoReceiverLeftNothingWaits) {
    asio::io_context io;
    auto k = cekirdek::sinirli_kanal<GirdiOlayi>(io.get_executor(), 1);
    GirdiSirasi s(k.first, 4);
    s.gonder(fare(1));
    s.gonder(tus(false));
    EXPECT_TRUE(s.bekleyen_var());
    k.second.birak();
    EXPECT_TRUE(s.ilerlet());
    s.gonder(tus(false));
    EXPECT_FALSE(s.bekleyen_var());
}
