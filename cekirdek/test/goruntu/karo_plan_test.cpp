#include "goruntu/karo_plan.hpp"

#include <cstring>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "temel/bicim.hpp"
#include "cekirdek/test/destek/karo_kodlama.hpp"
#include "temel/ikili.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

const Zaman T0 = Zaman{} + 1000s;

using test::kare_yap;

// Text: dark strokes on white, every row different, few colours per tile (lossless palette tiles).
std::vector<std::uint32_t> metin(std::uint32_t W, std::uint32_t H, std::uint32_t tohum) {
    std::mt19937 r(tohum);
    std::vector<std::uint32_t> p(std::size_t(W) * H);
    for (auto& v : p) v = r() % 5 == 0 ? 0x202020 : 0xFFFFFF;
    return p;
}

std::vector<std::uint32_t> gurultu(std::uint32_t W, std::uint32_t H, std::uint32_t tohum) {
    std::mt19937 r(tohum);
    std::vector<std::uint32_t> p(std::size_t(W) * H);
    for (auto& v : p) v = r() & 0xFFFFFF;
    return p;
}

// The viewer's side: every update goes over the wire form and is applied to its own canvas.
struct Izleyici {
    Tuval tuval;
    void al(const KaroGuncellemesi& g) { guncelleme_uygula(tuval, coz<KaroGuncellemesi>(kodla(g))); }
};

// Plans until nothing is left, acknowledging each; returns the number of updates.
int bosalt(KaroPlanlayici& p, Izleyici& iz, std::uint32_t& numara, Zaman t, std::uint64_t butce = 1 << 20) {
    int sayi = 0;
    while (auto g = karo_plani_yap(p, ++numara, butce, t)) {
        iz.al(*g);
        karo_alindi_isle(p, numara);
        ++sayi;
    }
    return sayi;
}

TEST(KaroPlan, TileRanges) {
    struct Durum {
        std::uint32_t genislik;
        std::size_t sayi;
        std::uint32_t x, y, w, h;
        std::vector<std::uint32_t> beklenen;
    };
    for (const auto& d : std::vector<Durum>{{200, 12, 0, 0, 1, 1, {0}},
                                            {200, 12, 63, 63, 2, 2, {0, 1, 4, 5}},
                                            {200, 12, 190, 0, 100, 1, {2, 3}},   // column 4 does not exist
                                            {200, 12, 0, 150, 70, 200, {8, 9}},  // rows past the count
                                            {200, 12, 0, 0, 0, 5, {}},
                                            {200, 0, 0, 0, 5, 5, {}}}) {
        EXPECT_EQ(karo_araligi(d.genislik, d.sayi, d.x, d.y, d.w, d.h), d.beklenen) << d.x << "," << d.y;
    }
}

TEST(KaroPlan, DigestsSeeEveryPixelAndItsPlace) {
    auto p = gurultu(130, 70, 1);
    const auto ozet = karo_ozetleri(p.data(), 130, 70, 2, 1);
    for (std::size_t i : {std::size_t(64 * 130 + 128), std::size_t(69 * 130 + 129)}) {
        auto q = p;
        q[i] ^= 1;
        EXPECT_NE(karo_ozetleri(q.data(), 130, 70, 2, 1), ozet);
    }
    std::vector<std::uint32_t> a = {1, 2, 3}, b = {1, 2, 3, 0};
    EXPECT_NE(piksel_ozeti(a.data(), 3), piksel_ozeti(b.data(), 4)) << "the length is mixed in";
    EXPECT_NE(piksel_ozeti(a.data(), 2), piksel_ozeti(a.data() + 1, 2));
}

TEST(KaroPlan, TileDigestFoldsTheRowDigests) {
    // Tiles of 64 and 3 rows, 64 and 63 (odd) pixels wide.
    const std::uint32_t W = 191, H = 131;
    auto p = gurultu(W, H, 2);
    for (std::uint32_t satir = 0; satir < 3; ++satir)
        for (std::uint32_t sutun = 0; sutun < 3; ++sutun) {
            const Dikdortgen r = karo_dikdortgeni(W, H, sutun, satir);
            std::uint64_t D = 0x243f6a8885a308d3ull;
            for (std::uint32_t i = 0; i < r.yukseklik; ++i)
                D = std::rotl((D ^ piksel_ozeti(&p[(r.y + i) * W + r.x], r.genislik)) * 0x9e3779b97f4a7c15ull, 29);
            EXPECT_EQ(karo_ozetleri(p.data(), W, H, sutun, satir), D) << sutun << "," << satir;
        }
}

// A tile whose rows are all alike (a window's side, a bar, a uniform area) must still be told
// from every other such tile: a window's edge moving over a black tile changes every row in
// the same way.
TEST(KaroPlan, TilesOfAlikeRowsKeepApart) {
    const std::uint32_t W = 64, H = 64;
    struct Satir {
        std::string ad;
        std::vector<std::uint32_t> p;
    };
    std::vector<Satir> satirlar;
    auto ekle = [&](std::string ad, auto renk) {
        Satir s{std::move(ad), std::vector<std::uint32_t>(W)};
        for (std::uint32_t x = 0; x < W; ++x) s.p[x] = renk(x);
        satirlar.push_back(std::move(s));
    };
    ekle("black", [](std::uint32_t) { return 0u; });
    ekle("white", [](std::uint32_t) { return 0xFFFFFFu; });
    for (std::uint32_t k = 1; k < W; ++k) {
        ekle("white from column " + std::to_string(k), [k](std::uint32_t x) { return x >= k ? 0xFFFFFFu : 0u; });
        ekle("a grey border at column " + std::to_string(k), [k](std::uint32_t x) {
            return x == k ? 0x585A5Du : x > k ? 0xFFFFFFu : 0u;
        });
    }
    std::map<std::uint64_t, std::string> gorulen;
    for (const Satir& s : satirlar) {
        std::vector<std::uint32_t> karo(std::size_t(W) * H);
        for (std::uint32_t y = 0; y < H; ++y) std::copy(s.p.begin(), s.p.end(), karo.begin() + y * W);
        const auto [it, yeni] = gorulen.emplace(karo_ozetleri(karo.data(), W, H, 0, 0), s.ad);
        EXPECT_TRUE(yeni) << "\"" << s.ad << "\" has the digest of \"" << it->second << "\"";
    }
}

// The same as the planner sees it: a window's left edge slides over a black area one column a
// frame, and every frame must reach the viewer.
TEST(KaroPlan, AnEdgeSlidingOverATileArrivesInEveryFrame) {
    const std::uint32_t W = 192, H = 128;
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    for (std::uint32_t kenar = W; kenar-- > 0;) {
        std::vector<std::uint32_t> resim(std::size_t(W) * H, 0);
        for (std::uint32_t y = 16; y < H; ++y)
            for (std::uint32_t x = kenar; x < W; ++x) resim[std::size_t(y) * W + x] = x == kenar ? 0x585A5D : 0xFFFFFF;
        const Zaman t = T0 + std::chrono::milliseconds(33 * (W - kenar));
        karo_plani_kare_yukle(p, kare_yap(resim, W, H), t);
        bosalt(p, iz, numara, t);
        ASSERT_EQ(iz.tuval.pikseller, resim) << "the edge at column " << kenar;
    }
}

TEST(KaroPlan, FirstFrameIsSentOldestFirstWithinTheBudget) {
    const std::uint32_t W = 300, H = 200;
    auto resim = metin(W, H, 2);
    KaroPlanlayici p;
    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0);
    ASSERT_EQ(p.durumlar.size(), 5u * 4u);
    for (auto& d : p.durumlar) EXPECT_TRUE(d.kirli);

    Izleyici iz;
    auto ilk = karo_plani_yap(p, 1, 3000, T0);
    ASSERT_TRUE(ilk);
    ASSERT_LT(ilk->karolar.size(), 20u) << "the budget cuts the first plan";
    for (std::size_t i = 0; i < ilk->karolar.size(); ++i)
        EXPECT_EQ(ilk->karolar[i].y * 5u + ilk->karolar[i].x, i) << "tiles in index order at equal age";
    iz.al(*ilk);
    std::uint32_t numara = 1;
    EXPECT_GT(bosalt(p, iz, numara, T0 + 10ms, 3000), 1);
    EXPECT_EQ(iz.tuval.pikseller, resim);
    EXPECT_EQ(p.ayna.pikseller, resim);

    // The same frame again: nothing to send.
    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 50ms);
    EXPECT_FALSE(karo_plani_yap(p, 99, 1 << 20, T0 + 50ms));
}

TEST(KaroPlan, TinyBudgetStillCarriesOneTile) {
    auto resim = metin(200, 130, 3);
    KaroPlanlayici p;
    karo_plani_kare_yukle(p, kare_yap(resim, 200, 130), T0);
    for (std::uint32_t n = 1; n <= 12; ++n) {
        auto g = karo_plani_yap(p, n, 1, T0);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->karolar.size(), 1u);
    }
    EXPECT_FALSE(karo_plani_yap(p, 13, 1, T0));
}

TEST(KaroPlan, LossyTileIsRefinedOnceAfterItSettles) {
    const std::uint32_t W = 128, H = 64;
    auto resim = metin(W, H, 4);
    auto foto = gurultu(64, 64, 5);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) resim[y * W + 64 + x] = foto[y * 64 + x];
    KaroPlanlayici p;
    Izleyici iz;
    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0);
    auto g = karo_plani_yap(p, 1, 1 << 20, T0);
    ASSERT_TRUE(g);
    iz.al(*g);
    ASSERT_EQ(g->karolar.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<Jpeg>(g->karolar[1].tur));
    EXPECT_EQ(p.durumlar[1].kalite, 1);
    EXPECT_EQ(iz.tuval.pikseller, p.ayna.pikseller) << "the mirror holds what the viewer decodes";

    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 299ms);
    EXPECT_FALSE(karo_plani_yap(p, 2, 1 << 20, T0 + 299ms));
    // A round with nothing to send knows when the next one will have something.
    EXPECT_EQ(karo_plani_sonraki_is(p, T0 + 299ms), T0 + 300ms);
    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 300ms);
    auto inceltme = karo_plani_yap(p, 2, 1 << 20, T0 + 300ms);
    ASSERT_TRUE(inceltme);
    ASSERT_EQ(inceltme->karolar.size(), 1u);
    EXPECT_EQ(inceltme->karolar[0].x, 1);
    EXPECT_EQ(inceltme->seritler.size(), 1u);
    EXPECT_EQ(p.durumlar[1].kalite, 2);
    iz.al(*inceltme);
    EXPECT_EQ(iz.tuval.pikseller, p.ayna.pikseller);
    karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 900ms);
    EXPECT_FALSE(karo_plani_yap(p, 3, 1 << 20, T0 + 900ms)) << "refined once only";
    EXPECT_EQ(karo_plani_sonraki_is(p, T0 + 900ms), T0 + 1s) << "the first tile's re-send";
}

// A tile goes once more from the frame, whatever the mirror believes, only when the update that
// last changed it on the viewer has had no answer for a second (a unit late or lost without a
// report yet). A receipt is trusted: what it acknowledges is not sent again, so a still screen
// after answered updates sends nothing.
TEST(KaroPlan, ATileIsSentOnceMoreOnlyWhenItsUpdateWentUnanswered) {
    const std::uint32_t W = 256, H = 192;
    auto resim = metin(W, H, 6);
    auto foto = gurultu(64, 64, 7);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) resim[(64 + y) * W + 128 + x] = foto[y * 64 + x];
    auto ikinci = resim;
    for (std::uint32_t x = 0; x < 50; ++x) ikinci[(10 * W) + x] = 0x00FF00;  // in tile (0, 0)
    struct Durum {
        const char* ad;
        bool ulasti;    // the viewer got the second update
        bool yanitlandi;  // ... and its receipt came back
    };
    const std::vector<Durum> durumlar = {
        {"a unit that never arrived, with no report yet", false, false},
        {"a unit applied whose receipt is late", true, false},
        {"a unit applied and acknowledged", true, true},
    };
    for (const Durum& d : durumlar) {
        KaroPlanlayici p;
        Izleyici iz;
        std::uint32_t numara = 0;
        karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0);
        bosalt(p, iz, numara, T0);
        karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 300ms);
        bosalt(p, iz, numara, T0 + 300ms);  // the refinement of the JPEG tile
        karo_plani_kare_yukle(p, kare_yap(resim, W, H), T0 + 2s);
        EXPECT_FALSE(karo_plani_yap(p, numara + 1, 1 << 20, T0 + 2s)) << d.ad << ": all answered, nothing to re-send";
        EXPECT_EQ(karo_plani_sonraki_is(p, T0 + 2s), std::nullopt) << d.ad;

        const Zaman t = T0 + 3s;
        karo_plani_kare_yukle(p, kare_yap(ikinci, W, H), t);
        auto g = karo_plani_yap(p, ++numara, 1 << 20, t);
        ASSERT_TRUE(g) << d.ad;
        ASSERT_EQ(g->karolar.size(), 1u) << d.ad;
        if (d.ulasti) iz.al(*g);
        if (d.yanitlandi) karo_alindi_isle(p, numara);

        karo_plani_kare_yukle(p, kare_yap(ikinci, W, H), t + 999ms);
        EXPECT_FALSE(karo_plani_yap(p, numara + 1, 1 << 20, t + 999ms)) << d.ad << ": not before a second";
        if (d.yanitlandi) {
            EXPECT_EQ(karo_plani_sonraki_is(p, t + 999ms), std::nullopt) << d.ad;
            karo_plani_kare_yukle(p, kare_yap(ikinci, W, H), t + 5s);
            EXPECT_FALSE(karo_plani_yap(p, numara + 1, 1 << 20, t + 5s)) << d.ad;
            continue;
        }
        EXPECT_EQ(karo_plani_sonraki_is(p, t + 999ms), t + 1s) << d.ad;
        karo_plani_kare_yukle(p, kare_yap(ikinci, W, H), t + 1s);
        auto yeniden = karo_plani_yap(p, ++numara, 1 << 20, t + 1s);
        ASSERT_TRUE(yeniden) << d.ad;
        EXPECT_EQ(yeniden->karolar.size(), 1u) << d.ad << ": only the unanswered tile";
        iz.al(*yeniden);
        karo_alindi_isle(p, numara);
        EXPECT_EQ(iz.tuval.pikseller, p.ayna.pikseller) << d.ad;
        for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(iz.tuval.pikseller[i], ikinci[i]) << d.ad;
        // Settled: nothing more, and nothing to wake for; the later receipt of the first send
        // changes nothing.
        karo_alindi_isle(p, numara - 1);
        karo_plani_kare_yukle(p, kare_yap(ikinci, W, H), t + 5s);
        EXPECT_FALSE(karo_plani_yap(p, numara + 1, 1 << 20, t + 5s)) << d.ad;
        EXPECT_EQ(karo_plani_sonraki_is(p, t + 5s), std::nullopt) << d.ad;
    }
}

// A receipt answers for the tiles its own update changed last: a tile changed again by a later
// update still waits for that one's.
TEST(KaroPlan, AReceiptClearsOnlyWhatItsUpdateChangedLast) {
    const std::uint32_t W = 128, H = 64;
    auto a = metin(W, H, 9), b = a, c = a;
    b[5] = 0x00FF00;
    c[6] = 0x0000FF;
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(a, W, H), T0);
    bosalt(p, iz, numara, T0);
    karo_plani_kare_yukle(p, kare_yap(b, W, H), T0 + 1s);
    ASSERT_TRUE(karo_plani_yap(p, 10, 1 << 20, T0 + 1s));
    karo_plani_kare_yukle(p, kare_yap(c, W, H), T0 + 1200ms);
    ASSERT_TRUE(karo_plani_yap(p, 11, 1 << 20, T0 + 1200ms));
    karo_alindi_isle(p, 10);
    EXPECT_EQ(karo_plani_sonraki_is(p, T0 + 1200ms), T0 + 2200ms) << "update 11 is unanswered";
    karo_alindi_isle(p, 11);
    EXPECT_EQ(karo_plani_sonraki_is(p, T0 + 1200ms), std::nullopt);
}

// The tiles a scroll copy lands on wait for its receipt like the tiles an update carries: the
// copy may have moved what the viewer had wrong at its source.
TEST(KaroPlan, TilesUnderAnUnansweredCopyAreSentOnceMore) {
    const std::uint32_t W = 256, H = 256;
    std::vector<std::uint32_t> sayfa(std::size_t(W) * 400);
    {
        std::mt19937 r(8);
        for (std::uint32_t y = 0; y < 400; ++y)
            for (std::uint32_t x = 0; x < W; ++x) sayfa[std::size_t(y) * W + x] = (y % 9 < 6 && r() % 3 == 0) ? 0x202020 : 0xFFFFFF;
    }
    auto pencere = [&](std::uint32_t ust) {
        return std::vector<std::uint32_t>(sayfa.begin() + std::ptrdiff_t(ust) * W, sayfa.begin() + std::ptrdiff_t(ust + H) * W);
    };
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(pencere(0), W, H), T0);
    bosalt(p, iz, numara, T0);
    // The viewer's canvas differs where the copy will read from.
    iz.tuval.pikseller[std::size_t(200) * W + 77] = 0x00FF00;
    karo_plani_kare_yukle(p, kare_yap(pencere(40), W, H), T0 + 2s);
    auto g = karo_plani_yap(p, ++numara, 1 << 20, T0 + 2s);
    ASSERT_TRUE(g);
    ASSERT_FALSE(g->kopyalar.empty()) << "a scroll";
    iz.al(*g);  // applied, its receipt still on the way
    bosalt(p, iz, numara, T0 + 2s);
    EXPECT_NE(iz.tuval.pikseller, pencere(40)) << "the copy carried the difference";
    karo_plani_kare_yukle(p, kare_yap(pencere(40), W, H), T0 + 3s);
    bosalt(p, iz, numara, T0 + 3s);
    EXPECT_EQ(iz.tuval.pikseller, pencere(40));
}

TEST(KaroPlan, TileChangingEveryFrameIsNeverRefined) {
    KaroPlanlayici p;
    for (int i = 0; i < 20; ++i) {
        const Zaman t = T0 + i * 100ms;
        karo_plani_kare_yukle(p, kare_yap(gurultu(64, 64, 10 + i), 64, 64), t);
        auto g = karo_plani_yap(p, std::uint32_t(i + 1), 1 << 20, t);
        ASSERT_TRUE(g) << i;
        ASSERT_EQ(g->karolar.size(), 1u);
        EXPECT_EQ(p.durumlar[0].kalite, 1) << "always resent at quality 70, never refined";
    }
}

TEST(KaroPlan, ScrolledPageBecomesCopies) {
    const std::uint32_t W = 320, H = 256;
    auto sayfa = metin(W, H + 40, 6);
    std::vector<std::uint32_t> ilk(sayfa.begin(), sayfa.begin() + W * H);
    std::vector<std::uint32_t> sonra(sayfa.begin() + W * 40, sayfa.begin() + W * (H + 40));
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(ilk, W, H), T0);
    bosalt(p, iz, numara, T0);

    karo_plani_kare_yukle(p, kare_yap(sonra, W, H), T0 + 40ms);
    auto g = karo_plani_yap(p, ++numara, 1 << 20, T0 + 40ms);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->kopyalar.size(), 1u);
    EXPECT_EQ(g->kopyalar[0], (Kopya{0, 40, W, H - 40, 0, 0}));
    // Only the tiles the copy left stale are sent: the last tile row plus the row the seam crosses.
    EXPECT_LE(g->karolar.size(), 10u);
    iz.al(*g);
    EXPECT_EQ(iz.tuval.pikseller, sonra);
}

// A terminal printing a line or a few at a time scrolls by multiples of its line height: the
// frames after the first scroll take the rows the scroll brought with their records instead of
// hashing them, and the scroll copy without a vote. Whatever the shift (the guessed one, a
// multiple, or another), the records are those of the frame and the viewer ends with the frame.
TEST(KaroPlan, ASteadyScrollKeepsTheRecordsOfTheRowsItMoves) {
    const std::uint32_t W = 320, H = 256, SATIR = 13;
    std::vector<std::uint32_t> sayfa(std::size_t(W) * (H + 600), 0xFFFFFF);
    {
        std::mt19937 r(31);
        // Lines of "glyphs" 13 rows high with blank rows above and below, as a terminal's.
        for (std::uint32_t y = 0; y < H + 600; ++y)
            for (std::uint32_t x = 0; x < W; ++x)
                if (y % SATIR >= 2 && y % SATIR < 11 && r() % 4 == 0) sayfa[std::size_t(y) * W + x] = 0x101010;
    }
    const std::vector<std::uint32_t> kaymalar = {13, 13, 26, 13, 39, 13, 7, 13, 13, 0, 26};
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    std::uint32_t ust = 0;
    auto yukle = [&](Zaman t) {
        std::vector<std::uint32_t> resim(sayfa.begin() + std::ptrdiff_t(ust) * W, sayfa.begin() + std::ptrdiff_t(ust + H) * W);
        Kare k = kare_yap(resim, W, H);
        for (std::size_t i = 3; i < k.baytlar.size(); i += 4) k.baytlar[i] = std::uint8_t(i * 13 + ust);  // alpha: noise
        karo_plani_kare_yukle(p, k, t);
        return resim;
    };
    yukle(T0);
    bosalt(p, iz, numara, T0);
    Zaman t = T0;
    for (std::uint32_t d : kaymalar) {
        ust += d;
        t += 25ms;
        const auto resim = yukle(t);
        std::vector<SatirKaydi> taze;
        satir_kayitlari_hesapla(p.kare.data(), W, H, taze, 1);
        ASSERT_EQ(taze.size(), p.kare_satirlari.size());
        for (std::size_t i = 0; i < taze.size(); ++i) {
            ASSERT_EQ(taze[i].ozet, p.kare_satirlari[i].ozet) << "shift " << d << ", record " << i;
            ASSERT_EQ(taze[i].tekduze, p.kare_satirlari[i].tekduze) << "shift " << d << ", record " << i;
        }
        bool kopya = false;
        while (auto g = karo_plani_yap(p, ++numara, 1 << 20, t)) {
            kopya = kopya || !g->kopyalar.empty();
            iz.al(*g);
            karo_alindi_isle(p, numara);
        }
        if (d != 0) {
            EXPECT_TRUE(kopya) << "shift " << d;
        }
        ASSERT_EQ(iz.tuval.pikseller, resim) << "shift " << d;
    }
}

TEST(KaroPlan, ScrollDetectionNeedsSixChangedTiles) {
    for (std::uint32_t karolar : {5u, 6u}) {
        const std::uint32_t H = 64 * karolar;
        auto sayfa = metin(64, H + 8, 7);
        std::vector<std::uint32_t> ilk(sayfa.begin(), sayfa.begin() + 64 * H);
        std::vector<std::uint32_t> sonra(sayfa.begin() + 64 * 8, sayfa.end());
        KaroPlanlayici p;
        Izleyici iz;
        std::uint32_t numara = 0;
        karo_plani_kare_yukle(p, kare_yap(ilk, 64, H), T0);
        bosalt(p, iz, numara, T0);
        karo_plani_kare_yukle(p, kare_yap(sonra, 64, H), T0 + 1s);
        EXPECT_EQ(p.bekleyen_kopyalar.size(), karolar == 6 ? 1u : 0u) << karolar;
    }
}

TEST(KaroPlan, QueueKeepsAtMost512Records) {
    KaroPlanlayici p;
    for (std::uint32_t n = 1; n <= 513; ++n) {
        auto resim = metin(64, 64, n);
        karo_plani_kare_yukle(p, kare_yap(resim, 64, 64), T0);
        ASSERT_TRUE(karo_plani_yap(p, n, 1 << 20, T0));
    }
    EXPECT_EQ(p.gonderilenler.size(), 512u);
    EXPECT_EQ(p.gonderilenler.front().numara, 2u);
}

TEST(KaroPlan, AcknowledgementsRetireFromTheFront) {
    KaroPlanlayici p;
    auto resim = metin(128, 64, 8);
    karo_plani_kare_yukle(p, kare_yap(resim, 128, 64), T0);
    ASSERT_TRUE(karo_plani_yap(p, 2, 1, T0));
    ASSERT_TRUE(karo_plani_yap(p, 3, 1, T0));
    karo_alindi_isle(p, 3);
    EXPECT_EQ(p.gonderilenler.size(), 2u);
    karo_alindi_isle(p, 77);
    EXPECT_EQ(p.gonderilenler.size(), 2u);
    karo_alindi_isle(p, 2);
    EXPECT_TRUE(p.gonderilenler.empty());
}

TEST(KaroPlan, LossResendsTheTilesAndEverythingCopiedOverThem) {
    const std::uint32_t W = 256, H = 384;  // 4 x 6 tiles
    auto sayfa = metin(W, H + 128, 9);
    auto parca = [&](std::uint32_t kayma) {
        return std::vector<std::uint32_t>(sayfa.begin() + W * kayma, sayfa.begin() + W * (kayma + H));
    };
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(parca(0), W, H), T0);
    bosalt(p, iz, numara, T0);

    // Update A changes tile 0 only; update B scrolls the page and is received; A is then lost.
    auto a_resmi = parca(0);
    a_resmi[5] ^= 0x0F0F0F;
    karo_plani_kare_yukle(p, kare_yap(a_resmi, W, H), T0 + 10ms);
    auto a = karo_plani_yap(p, 100, 1 << 20, T0 + 10ms);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->karolar.size(), 1u);
    auto b_resmi = parca(64);
    karo_plani_kare_yukle(p, kare_yap(b_resmi, W, H), T0 + 20ms);
    ASSERT_FALSE(p.bekleyen_kopyalar.empty());
    auto b = karo_plani_yap(p, 101, 1 << 20, T0 + 20ms);
    ASSERT_TRUE(b);
    ASSERT_FALSE(b->kopyalar.empty());
    iz.al(*b);  // the viewer never saw A
    karo_alindi_isle(p, 101);

    karo_onayi_isle(p, 100, T0 + 30ms);
    EXPECT_TRUE(p.gonderilenler.empty()) << "the lost record goes, then the acknowledged one behind it";
    EXPECT_TRUE(p.durumlar[0].kirli);
    const Kopya& k = b->kopyalar[0];
    for (std::uint32_t i : karo_araligi(W, p.durumlar.size(), k.hedef_x, k.hedef_y, k.genislik, k.yukseklik))
        EXPECT_TRUE(p.durumlar[i].kirli) << i;

    auto onarim = karo_plani_yap(p, 102, 1 << 20, T0 + 30ms);
    ASSERT_TRUE(onarim);
    iz.al(*onarim);
    EXPECT_EQ(iz.tuval.pikseller, b_resmi) << "the viewer's picture is whole again";
    karo_onayi_isle(p, 100, T0 + 40ms);  // a second report of the same loss changes nothing
    EXPECT_FALSE(p.durumlar[0].kirli);
}

// A terminal whose every line says the same: line n of strokes at rows 12n .. 12n + 7.
std::vector<std::uint32_t> ayni_satirlar(std::uint32_t W, std::uint32_t H, std::uint32_t satir_sayisi) {
    std::vector<std::uint32_t> p(std::size_t(W) * H, 0xFFFFFF);
    for (std::uint32_t n = 0; n < satir_sayisi; ++n) {
        std::mt19937 r(5);
        for (std::uint32_t i = 0; i < 8; ++i)
            for (std::uint32_t x = 0; x < W; ++x)
                if (r() % 3 == 0) p[std::size_t(12 * n + i) * W + x] = 0x202020;
    }
    return p;
}

// The new line stands in the viewer's picture one line up: it travels as one copy across the
// bands, and the tiles it fills are not sent at all. A source the viewer may not hold as the
// mirror does (its update was lost) is never copied from.
TEST(KaroPlan, RowsTheViewerShowsElsewhereBecomeACopy) {
    const std::uint32_t W = 256, H = 128;
    const auto once = ayni_satirlar(W, H, 9), sonra = ayni_satirlar(W, H, 10);
    for (bool kayip : {false, true}) {
        KaroPlanlayici p;
        Izleyici iz;
        std::uint32_t numara = 0;
        karo_plani_kare_yukle(p, kare_yap(once, W, H), T0);
        if (kayip) {
            ASSERT_TRUE(karo_plani_yap(p, ++numara, 1 << 20, T0));
            karo_onayi_isle(p, numara, T0 + 5ms);
        } else {
            bosalt(p, iz, numara, T0);
        }
        karo_plani_kare_yukle(p, kare_yap(sonra, W, H), T0 + 40ms);
        auto g = karo_plani_yap(p, ++numara, 1 << 20, T0 + 40ms);
        ASSERT_TRUE(g);
        if (kayip) {
            EXPECT_TRUE(g->kopyalar.empty()) << "the source was lost on its way";
        } else {
            ASSERT_EQ(g->kopyalar.size(), 1u);
            EXPECT_EQ(g->kopyalar[0].genislik, W) << "the bands' copies join";
            EXPECT_EQ(std::int64_t(g->kopyalar[0].kaynak_y) - g->kopyalar[0].hedef_y, -12) << "from the line above";
            EXPECT_TRUE(g->karolar.empty());
        }
        iz.al(*g);
        karo_alindi_isle(p, numara);
        bosalt(p, iz, numara, T0 + 40ms);
        EXPECT_EQ(iz.tuval.pikseller, sonra) << kayip;
        EXPECT_EQ(p.ayna.pikseller, sonra) << kayip;
    }
}

// Rows that match only by their records, not by their pixels, are never a copy's source.
TEST(KaroPlan, ACopyIsCheckedPixelByPixel) {
    const std::uint32_t W = 64, H = 128;
    const auto once = ayni_satirlar(W, H, 9), sonra = ayni_satirlar(W, H, 10);
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(once, W, H), T0);
    bosalt(p, iz, numara, T0);
    // Lines 7 and 8 of the mirror lose a pixel behind the back of its row records.
    for (std::uint32_t satir : {84u, 96u}) p.ayna.pikseller[std::size_t(satir) * W + 3] ^= 0x010101;
    karo_plani_kare_yukle(p, kare_yap(sonra, W, H), T0 + 40ms);
    for (const Kopya& k : p.bekleyen_kopyalar)
        for (std::uint32_t satir : {84u, 96u})
            EXPECT_FALSE(k.kaynak_y <= satir && satir < k.kaynak_y + k.yukseklik) << "copied from row " << satir;
    bosalt(p, iz, numara, T0 + 40ms);
    EXPECT_EQ(iz.tuval.pikseller, sonra);
}

// Loaded from a frame or from a view of a source's memory (rows further apart than their pixels,
// with bytes between them and in the alpha byte that are no picture), on any number of workers:
// the same updates.
TEST(KaroPlan, SameUpdatesWithAnyWorkerCountAndFromAView) {
    const std::uint32_t W = 400, H = 300;
    const std::size_t ADIM = std::size_t(W) * 4 + 36;
    auto sayfa = metin(W, H + 100, 11);
    std::vector<Baytlar> ilk_dizi;
    for (auto [isci, gorunum] : {std::pair{1u, false}, {2u, false}, {8u, false}, {1u, true}, {8u, true}}) {
        KaroPlanlayici p;
        p.islemci = isci;
        std::vector<Baytlar> dizi;
        for (std::uint32_t adim = 0; adim < 4; ++adim) {
            std::vector<std::uint32_t> resim(sayfa.begin() + W * 25 * adim, sayfa.begin() + W * (25 * adim + H));
            const Kare k = kare_yap(resim, W, H);
            if (gorunum) {
                std::vector<std::uint8_t> bellek(ADIM * H, std::uint8_t(0xA5 + adim));
                for (std::uint32_t y = 0; y < H; ++y)
                    for (std::uint32_t x = 0; x < W; ++x) {
                        std::memcpy(&bellek[y * ADIM + 4 * x], &k.baytlar[(std::size_t(y) * W + x) * 4], 3);
                        bellek[y * ADIM + 4 * x + 3] = std::uint8_t(x * 7 + adim);
                    }
                karo_plani_kare_yukle(p, KareGorunumu{bellek.data(), ADIM, W, H}, T0 + adim * 50ms);
            } else {
                karo_plani_kare_yukle(p, k, T0 + adim * 50ms);
            }
            while (auto g = karo_plani_yap(p, adim, 6000, T0 + adim * 50ms)) dizi.push_back(kodla(*g));
        }
        if (ilk_dizi.empty())
            ilk_dizi = dizi;
        else
            EXPECT_EQ(dizi, ilk_dizi) << isci << " workers" << (gorunum ? ", from a view" : "");
    }
}

// A view that names the rows changed since the view before it is trusted only when that view is
// the one the planner loaded last; otherwise (a frame loaded in between, a view of another chain,
// one following an older view) every row is looked at. In those cases the last image differs
// from the one loaded before it outside the named rows: the viewer must still end up with it.
TEST(KaroPlan, AViewNamingItsChangedRowsIsTrustedOnlyAfterTheViewItFollows) {
    const std::uint32_t W = 192, H = 192;
    const auto a = metin(W, H, 21), b = metin(W, H, 22);
    auto a_ust = a;  // `a` with its top 64 rows changed
    std::copy(b.begin(), b.begin() + W * 64, a_ust.begin());
    struct Adim {
        const std::vector<std::uint32_t>* resim;
        enum { GORUNUM, KARE } nasil;
        int onceki;  // the step whose view this one follows (its kimlik), -1: none, -2: unknown
        std::uint32_t bas, son;
    };
    struct Durum {
        const char* ad;
        std::vector<Adim> adimlar;
    };
    const std::vector<Durum> durumlar = {
        {"a view following the one loaded last", {{&a, Adim::GORUNUM, -1, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 64}}},
        {"rows named beyond the screen", {{&a, Adim::GORUNUM, -1, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 10 * H}}},
        {"a view following it, then the next",
         {{&a, Adim::GORUNUM, -1, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 64}, {&a, Adim::GORUNUM, 1, 0, 64}}},
        {"a frame loaded in between",
         {{&a, Adim::GORUNUM, -1, 0, H}, {&b, Adim::KARE, -1, 0, 0}, {&a_ust, Adim::GORUNUM, 0, 0, 64}}},
        {"a view of another chain in between",
         {{&a, Adim::GORUNUM, -1, 0, H}, {&b, Adim::GORUNUM, -2, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 64}}},
        {"a view in between that followed no other",
         {{&a, Adim::GORUNUM, -1, 0, H}, {&b, Adim::GORUNUM, -1, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 64}}},
        {"a view following an older one",
         {{&a, Adim::GORUNUM, -1, 0, H}, {&b, Adim::GORUNUM, 0, 0, H}, {&a_ust, Adim::GORUNUM, 0, 0, 64}}},
    };
    for (const Durum& d : durumlar) {
        KaroPlanlayici p;
        Izleyici iz;
        std::uint32_t numara = 0;
        std::vector<std::uint64_t> kimlikler;
        for (std::size_t i = 0; i < d.adimlar.size(); ++i) {
            const Adim& s = d.adimlar[i];
            const Kare k = kare_yap(*s.resim, W, H);
            const Zaman t = T0 + std::int64_t(i) * 100ms;
            if (s.nasil == Adim::KARE) {
                karo_plani_kare_yukle(p, k, t);
                kimlikler.push_back(0);
            } else {
                KareGorunumu g = kare_gorunumu(k);
                g.kimlik = gorunum_kimligi_yeni();
                g.onceki = s.onceki >= 0 ? kimlikler[std::size_t(s.onceki)] : s.onceki == -2 ? gorunum_kimligi_yeni() : 0;
                g.degisen_bas = s.bas;
                g.degisen_son = s.son;
                karo_plani_kare_yukle(p, g, t);
                kimlikler.push_back(g.kimlik);
            }
            bosalt(p, iz, numara, t);
        }
        EXPECT_EQ(p.kare, *d.adimlar.back().resim) << d.ad;
        EXPECT_EQ(iz.tuval.pikseller, *d.adimlar.back().resim) << d.ad;
    }
    // A trusted name is taken at its word: a change outside it is not seen (the source promises
    // there is none), which is what saves the work.
    KaroPlanlayici p;
    const Kare ka = kare_yap(a, W, H);
    KareGorunumu g = kare_gorunumu(ka);
    g.kimlik = gorunum_kimligi_yeni();
    karo_plani_kare_yukle(p, g, T0);
    const Kare k = kare_yap(b, W, H);
    KareGorunumu h = kare_gorunumu(k);
    h.kimlik = gorunum_kimligi_yeni();
    h.onceki = g.kimlik;
    h.degisen_bas = 0;
    h.degisen_son = 64;
    karo_plani_kare_yukle(p, h, T0 + 100ms);
    EXPECT_TRUE(std::equal(p.kare.begin(), p.kare.begin() + W * 64, b.begin()));
    EXPECT_TRUE(std::equal(p.kare.begin() + W * 64, p.kare.end(), a.begin() + W * 64));
}

TEST(KaroPlan, NewSizeResetsEverything) {
    KaroPlanlayici p;
    Izleyici iz;
    std::uint32_t numara = 0;
    karo_plani_kare_yukle(p, kare_yap(metin(128, 64, 12), 128, 64), T0);
    ASSERT_TRUE(karo_plani_yap(p, ++numara, 1, T0));
    karo_plani_kare_yukle(p, kare_yap(metin(64, 128, 13), 64, 128), T0 + 1s);
    EXPECT_TRUE(p.gonderilenler.empty());
    EXPECT_EQ(p.durumlar.size(), 2u);
    bosalt(p, iz, numara, T0 + 1s);
    EXPECT_EQ(iz.tuval.pikseller, metin(64, 128, 13));
}

}  // namespace
