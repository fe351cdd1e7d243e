#include "goruntu/kaydirma.hpp"

#include <gtest/gtest.h>

#include <random>

#include "temel/bicim.hpp"

using namespace cekirdek;

namespace {

// Every row distinct and non-uniform, like lines of text.
std::vector<std::uint32_t> sayfa(std::uint32_t W, std::uint32_t H, std::uint32_t tohum) {
    std::mt19937 r(tohum);
    std::vector<std::uint32_t> p(std::size_t(W) * H);
    for (auto& v : p) v = r() & 0xFFFFFF;
    return p;
}

// `yeni` row i = `eski` row i + d where that exists; other rows fresh.
std::vector<std::uint32_t> kaydir(const std::vector<std::uint32_t>& eski, std::uint32_t W, std::uint32_t H, int d,
                                  std::uint32_t x0 = 0, std::uint32_t x1 = 0xFFFFFFFF) {
    auto yeni = eski;
    auto taze = sayfa(W, H, 999);
    x1 = std::min(x1, W);
    for (std::uint32_t y = 0; y < H; ++y) {
        const std::int64_t k = std::int64_t(y) + d;
        for (std::uint32_t x = x0; x < x1; ++x)
            yeni[y * W + x] = k >= 0 && k < H ? eski[std::size_t(k) * W + x] : taze[y * W + x];
    }
    return yeni;
}

TEST(Kaydirma, IdenticalImagesGiveNoCopies) {
    auto p = sayfa(300, 200, 1);
    EXPECT_TRUE(kaydirma_tara(p.data(), p.data(), 300, 200).empty());
}

TEST(Kaydirma, ScrolledPageBecomesOneMergedCopy) {
    struct Durum {
        std::uint32_t W, H;
        int d;
        std::uint32_t x0, x1;
        Kopya beklenen;
    };
    for (auto d : {Durum{300, 200, 40, 0, 300, {0, 40, 300, 160, 0, 0}},       // up by 40, five bands
                   Durum{100, 120, 40, 0, 100, {0, 40, 100, 80, 0, 0}},        // bands of 64 and 36
                   Durum{200, 150, -25, 0, 200, {0, 0, 200, 125, 0, 25}},      // down by 25
                   Durum{320, 200, 40, 64, 192, {64, 40, 128, 160, 64, 0}}}) { // only two bands scroll
        auto eski = sayfa(d.W, d.H, 2);
        auto yeni = kaydir(eski, d.W, d.H, d.d, d.x0, d.x1);
        for (std::size_t isci : {1u, 2u, 8u}) {
            auto k = kaydirma_tara(eski.data(), yeni.data(), d.W, d.H, isci);
            ASSERT_EQ(k.size(), 1u) << d.W << " on " << isci;
            EXPECT_EQ(k[0], d.beklenen) << ayikla(k[0]);
        }
    }
}

// Bands searched one after another on the same thread, each with its own shift (or none), and
// the same search again: no band sees the rows or votes of another, or of the search before.
TEST(Kaydirma, EachBandFindsItsOwnShiftSearchAfterSearch) {
    const std::uint32_t W = 256, H = 200;
    auto eski = sayfa(W, H, 7);
    auto yeni = kaydir(eski, W, H, 40, 0, 64);
    yeni = kaydir(yeni, W, H, -24, 64, 128);
    yeni = kaydir(yeni, W, H, 40, 192, 256);  // the same shift as the first band, not its neighbour
    const std::vector<Kopya> beklenen = {{0, 40, 64, 160, 0, 0}, {64, 0, 64, 176, 64, 24}, {192, 40, 64, 160, 192, 0}};
    for (int tur = 0; tur < 3; ++tur) {
        EXPECT_EQ(kaydirma_tara(eski.data(), yeni.data(), W, H, 1), beklenen) << "search " << tur;
        // A search in between over other images and another height.
        auto a = sayfa(W, 90, 8 + tur);
        auto b = kaydir(a, W, 90, -30, 0, W);
        EXPECT_EQ(kaydirma_tara(a.data(), b.data(), W, 90, 1), (std::vector<Kopya>{{0, 0, W, 60, 0, 30}}));
    }
}

TEST(Kaydirma, SevenChangedRowsAreNotEnough) {
    auto eski = sayfa(64, 100, 3);
    auto yeni = eski;
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) yeni[y * 64 + x] = eski[(y + 20) * 64 + x];
    EXPECT_FALSE(kaydirma_bul(eski.data(), yeni.data(), 64, 100, 0, 64));
    for (std::uint32_t x = 0; x < 64; ++x) yeni[7 * 64 + x] = eski[27 * 64 + x];
    EXPECT_EQ(kaydirma_bul(eski.data(), yeni.data(), 64, 100, 0, 64), (BantSonucu{20, 0, 8}));
}

TEST(Kaydirma, WinnerNeedsAQuarterOfTheCandidates) {
    // N candidate rows of which V are old rows moved up by 50; the others are fresh.
    struct Durum {
        std::uint32_t N, V;
        bool bulunur;
    };
    for (auto d : {Durum{40, 10, true}, Durum{40, 9, false}, Durum{35, 8, true}, Durum{36, 8, false}}) {
        auto eski = sayfa(64, 100, 4);
        auto taze = sayfa(64, 100, 5);
        auto yeni = eski;
        for (std::uint32_t y = 0; y < d.N; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) yeni[y * 64 + x] = y < d.V ? eski[(y + 50) * 64 + x] : taze[y * 64 + x];
        auto s = kaydirma_bul(eski.data(), yeni.data(), 64, 100, 0, 64);
        EXPECT_EQ(s.has_value(), d.bulunur) << d.N << "/" << d.V;
        if (s) {
            EXPECT_EQ(*s, (BantSonucu{50, 0, d.V}));
        }
    }
}

TEST(Kaydirma, UniformOrAlreadyEqualRowsCountNothing) {
    // Every row a single colour: the scrolled rows are uniform, so no candidates.
    std::vector<std::uint32_t> eski(64 * 100);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) eski[y * 64 + x] = y * 1000;
    auto yeni = kaydir(eski, 64, 100, 10);
    for (std::uint32_t y = 90; y < 100; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) yeni[y * 64 + x] = y * 1000;
    EXPECT_FALSE(kaydirma_bul(eski.data(), yeni.data(), 64, 100, 0, 64));

    // A pattern repeating every 8 rows, moved by 8: each moved row equals the old row in its place.
    auto kisa = sayfa(64, 8, 6);
    std::vector<std::uint32_t> desen(64 * 100);
    for (std::size_t i = 0; i < desen.size(); ++i) desen[i] = kisa[i % kisa.size()];
    auto kaymis = kaydir(desen, 64, 100, 8);
    EXPECT_FALSE(kaydirma_bul(desen.data(), kaymis.data(), 64, 100, 0, 64));
}

TEST(Kaydirma, EqualRunsKeepTheEarlierOne) {
    auto eski = sayfa(64, 120, 7);
    auto taze = sayfa(64, 120, 8);
    auto yeni = eski;
    for (std::uint32_t y = 0; y < 19; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) yeni[y * 64 + x] = y == 9 ? taze[y * 64 + x] : eski[(y + 30) * 64 + x];
    EXPECT_EQ(kaydirma_bul(eski.data(), yeni.data(), 64, 120, 0, 64), (BantSonucu{30, 0, 9}));
}

TEST(Kaydirma, VoteWinner) {
    using Tablo = std::unordered_map<std::int64_t, std::uint32_t>;
    struct Durum {
        Tablo oylar;
        std::optional<std::int64_t> kazanan;
    };
    for (const auto& d : {Durum{{{0, 100}, {5, 1}}, 5}, Durum{{{0, 100}}, std::nullopt}, Durum{{}, std::nullopt},
                          Durum{{{3, 5}, {-7, 5}}, -7}, Durum{{{4, 5}, {-4, 5}}, 4}, Durum{{{-4, 5}, {4, 5}}, 4},
                          Durum{{{2, 6}, {-9, 5}}, 2}}) {
        auto o = en_cok_oy(d.oylar);
        ASSERT_EQ(o.has_value(), d.kazanan.has_value());
        if (o) {
            EXPECT_EQ(o->kayma, *d.kazanan);
        }
    }
}

}  // namespace
