// The viewer's screen-update lanes and the pass that decodes, applies and acknowledges.
#include "oturum/birim_sirasi.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

// Test times are offsets from this fixed instant and are handed to the lanes as arguments, so
// nothing here sleeps or reads the real clock.
const SiraSaati T0 = SiraSaati() + 1h;
// A gap is given up once a unit has waited longer than this, not at the limit itself: the
// scenarios below still hold at 100ms and give up at 101ms.
constexpr auto BEKLEME = 100ms;

// A lane's output as text: released units by number (tile numbers relative to the top bit),
// "K" for a key-frame request, "L<n>" for a lost tile update.
std::vector<std::string> metin(const std::vector<SiraCiktisi>& v, std::uint32_t taban) {
    // `taban` is 0 for video and KARO_BITI for tiles, so tile KARO_BITI + 3 prints as "3" and a
    // loss of KARO_BITI + 1 as "L1". The order of the output is kept, since the tests compare it
    // too.
    std::vector<std::string> s;
    for (const auto& c : v) {
        if (auto* b = std::get_if<SiradanCikan>(&c)) s.push_back(std::to_string(b->baslik.numara - taban));
        else if (std::holds_alternative<AnahtarKareIsareti>(c)) s.push_back("K");
        else s.push_back("L" + std::to_string(std::get<KayipIsareti>(c).numara - taban));
    }
    return s;
}

// One step of a lane scenario: take a copy in, or run a pass and expect its output.
struct Adim {
    // Ekle steps use `n` and `anahtar`, Al steps use `beklenen`; both use `an`.
    enum Tur { Ekle, Al } tur;
    std::uint32_t n = 0;  // Ekle: the unit number (relative for tiles)
    bool anahtar = false;
    std::chrono::milliseconds an{0};  // when, after T0
    std::vector<std::string> beklenen{};
};
Adim ekle(std::uint32_t n, std::chrono::milliseconds an, bool anahtar = false) { return {Adim::Ekle, n, anahtar, an}; }
Adim al(std::chrono::milliseconds an, std::vector<std::string> b) { return {Adim::Al, 0, false, an, std::move(b)}; }

// `karo` picks the lane, the function that empties it and the number base. `ad` also becomes the
// gtest parameter name, so it must be unique and made of characters gtest accepts, without spaces.
struct Senaryo {
    const char* ad;
    bool karo;
    std::vector<Adim> adimlar;
};

// Units 1 (key frame) to 10 already released.
std::vector<Adim> on_birim() {
    // Leaves a video lane whose last released unit is 10 with nothing waiting, so a scenario that
    // goes on with 12 has a gap of exactly one unit, 11.
    std::vector<Adim> v;
    v.push_back(ekle(1, 0ms, true));
    for (std::uint32_t n = 2; n <= 10; ++n) v.push_back(ekle(n, 0ms));
    v.push_back(al(0ms, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    return v;
}
// Joins two step lists. Both run against the same lane, so the steps of `b` start from the state
// that `a` left.
std::vector<Adim> ile(std::vector<Adim> a, std::vector<Adim> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// gtest finds this by argument-dependent lookup and prints the scenario's name instead of the raw
// bytes of the struct.
void PrintTo(const Senaryo& s, std::ostream* os) { *os << s.ad; }

class Siralar : public ::testing::TestWithParam<Senaryo> {};

TEST_P(Siralar, Scenario) {
    const Senaryo& s = GetParam();
    // One lane lives through the whole scenario, so each step depends on what the earlier ones
    // released or dropped.
    BirimSirasi sira = s.karo ? karo_sirasi_yeni() : video_sirasi_yeni();
    const std::uint32_t taban = s.karo ? KARO_BITI : 0;
    for (std::size_t i = 0; i < s.adimlar.size(); ++i) {
        const Adim& a = s.adimlar[i];
        if (a.tur == Adim::Ekle) {
            KareBasligi b;
            b.numara = taban + a.n;
            b.anahtar = a.anahtar;
            // The payload is one byte taken from the number; these scenarios check order and never
            // look at the content.
            siraya_ekle(sira, b, Baytlar{std::uint8_t(a.n)}, T0 + a.an);
            continue;
        }
        // The pass time comes from the step and may lie before a unit's arrival, as in the
        // scenario with a future arrival.
        auto cikti = s.karo ? karo_sirasindan_al(sira, BEKLEME, T0 + a.an) : video_sirasindan_al(sira, BEKLEME, T0 + a.an);
        EXPECT_EQ(metin(cikti, taban), a.beklenen) << "step " << i;
    }
}

// Some steps pin down finer rules. In GapRequestsOnceAndHoldsUntilAKeyFrame the "K" comes at 101ms
// although 13 has waited only 51ms: the wait counts from 12, which came at 0ms. After the request
// even the missing 11 releases nothing; key frame 20 does, and 12 and 13 are skipped. In
// TileGapReportedAsLosses the late tile 2 gives no output, because it was already reported as
// "L2". In TileGapsOneAfterAnother a single pass at 200ms closes both gaps, since 2 and 5 have
// each waited long enough.
INSTANTIATE_TEST_SUITE_P(
    Tablo, Siralar,
    ::testing::Values(
        // The lane holds for a key frame at the start, without asking for one.
        Senaryo{"OutOfOrderStart", false,
                {ekle(3, 0ms), al(0ms, {}), ekle(1, 1ms, true), al(1ms, {"1"}), ekle(2, 2ms), al(2ms, {"2", "3"})}},
        Senaryo{"NoRequestBeforeTheFirstKeyFrame", false, {ekle(2, 0ms), ekle(3, 0ms), al(10s, {}), al(20s, {})}},
        // The first copy stays, before and after its release.
        Senaryo{"SecondCopyDropped", false,
                {ekle(1, 0ms, true), ekle(1, 1ms, true), al(1ms, {"1"}), ekle(1, 2ms, true), al(2ms, {})}},
        Senaryo{"GapRequestsOnceAndHoldsUntilAKeyFrame", false,
                ile(on_birim(), {ekle(12, 0ms), ekle(13, 50ms), al(100ms, {}), al(101ms, {"K"}), ekle(11, 102ms),
                                 al(103ms, {}), al(10s, {}), ekle(20, 10s, true), al(10s, {"20"}),
                                 ekle(21, 10s), al(10s, {"21"})})},
        Senaryo{"NewerKeyFrameEndsAGapAtOnce", false,
                ile(on_birim(), {ekle(12, 0ms), ekle(14, 0ms, true), al(1ms, {"14"}), ekle(15, 1ms), al(1ms, {"15"})})},
        Senaryo{"KeyFrameRightAfterTheLastReleasedNeedsNoSkip", false,
                ile(on_birim(), {ekle(11, 0ms, true), ekle(12, 0ms), al(0ms, {"11", "12"})})},
        // A copy taken in "in the future" (the clock stepped back) has waited 0.
        Senaryo{"FutureArrivalCountsAsJustArrived", false, ile(on_birim(), {ekle(12, 10s), al(1s, {})})},
        Senaryo{"TilesInOrder", true, {ekle(2, 0ms), al(0ms, {}), ekle(1, 1ms), al(1ms, {"1", "2"})}},
        Senaryo{"TileGapReportedAsLosses", true,
                {ekle(3, 0ms), al(100ms, {}), al(101ms, {"L1", "L2", "3"}), ekle(2, 102ms), al(102ms, {})}},
        Senaryo{"TileGapsOneAfterAnother", true,
                {ekle(2, 0ms), ekle(5, 0ms), al(200ms, {"L1", "2", "L3", "L4", "5"})}},
        Senaryo{"TileSecondCopyDropped", true, {ekle(1, 0ms), ekle(1, 0ms), al(0ms, {"1"}), ekle(1, 1ms), al(1ms, {})}}),
    [](const auto& i) { return std::string(i.param.ad); });

// ---------------------------------------------------------------- a host that breaks the rules

KareBasligi baslik(std::uint32_t n, bool anahtar = false) {
    KareBasligi b;
    b.numara = n;
    b.anahtar = anahtar;
    return b;
}

// A host chooses the numbers, so one unit could otherwise demand billions of loss markers. The cap
// keeps the output of a pass bounded however large the jump is.
TEST(SiraSinirlari, ATileNumberFarAheadReportsOnlyTheLosses512BelowIt) {
    struct Durum {
        std::uint32_t bosluk;  // missing numbers before the one that came
        std::size_t isaret;
    };
    for (auto d : {Durum{10, 10}, Durum{512, 512}, Durum{513, 512}, Durum{100'000, 512}, Durum{0x7FFFFFFEu, 512}}) {
        BirimSirasi sira = karo_sirasi_yeni();
        // Numbers 1 to `bosluk` are missing below `m`. With 513 missing, m is KARO_BITI + 514 and
        // the 512 markers run from + 2 to + 513, so number 1 goes unreported. The last case makes
        // m the largest 32-bit number, where a careless step past it would wrap to 0.
        const std::uint32_t m = KARO_BITI + d.bosluk + 1;
        siraya_ekle(sira, baslik(m), Baytlar(10, 0), T0);
        auto cikti = karo_sirasindan_al(sira, BEKLEME, T0 + 1s);
        // The markers plus the unit itself, which comes last.
        ASSERT_EQ(cikti.size(), d.isaret + 1) << d.bosluk;
        EXPECT_EQ(std::get<KayipIsareti>(cikti.front()).numara, m - d.isaret) << d.bosluk;
        EXPECT_EQ(std::get<KayipIsareti>(cikti[d.isaret - 1]).numara, m - 1) << d.bosluk;
        EXPECT_EQ(std::get<SiradanCikan>(cikti.back()).baslik.numara, m) << d.bosluk;
        // The lane moves on to the new number even when part of the gap was not reported, so the
        // next unit expected is m + 1.
        EXPECT_EQ(sira.son, m);
    }
}

// Without a key frame nothing can be released, so waiting units would pile up without end. The
// first case builds up the count (20,000 units, but only 320,000 bytes), the second the bytes (100
// units of 1 MiB each).
TEST(SiraSinirlari, AVideoLaneAwaitingAKeyFrameDropsItsOldestUnits) {
    struct Durum {
        const char* ad;
        std::size_t sayi, boyut;
    };
    for (auto d : {Durum{"many small", 20'000, 16}, Durum{"few large", 100, 1u << 20}}) {
        BirimSirasi sira = video_sirasi_yeni();
        // Starts at 2 with no key frame, so the lane stays in its opening wait throughout the
        // loop.
        for (std::uint32_t n = 2; n < 2 + d.sayi; ++n) {
            siraya_ekle(sira, baslik(n), Baytlar(d.boyut, 0), T0);
            // Both limits must hold after each insertion, not just after the next pass, because
            // many units can arrive between two passes.
            ASSERT_LE(sira.bekleyenler.size(), SIRA_AZAMI_BIRIM) << d.ad;
            ASSERT_LE(sira.bayt, SIRA_AZAMI_BAYT) << d.ad;
        }
        // The waiting units are ordered by number, so the last entry is the highest: 101 for the
        // 100 large units numbered 2 to 101.
        EXPECT_EQ(sira.bekleyenler.rbegin()->first, 1 + d.sayi) << d.ad << ": the newest stay";
        EXPECT_TRUE(video_sirasindan_al(sira, BEKLEME, T0 + 10s).empty()) << d.ad;
        // The key frame still ends the wait.
        const std::uint32_t k = 2 + std::uint32_t(d.sayi);
        // A full lane must still make room for a key frame, or the wait could never end. For the
        // large units this is number 102, followed by 103.
        siraya_ekle(sira, baslik(k, true), Baytlar(d.boyut, 0), T0);
        siraya_ekle(sira, baslik(k + 1), Baytlar(d.boyut, 0), T0);
        // The older units still waiting are passed over: they come before the key frame and cannot
        // be decoded without one of their own.
        EXPECT_EQ(metin(video_sirasindan_al(sira, BEKLEME, T0 + 10s), 0),
                  (std::vector<std::string>{std::to_string(k), std::to_string(k + 1)}))
            << d.ad;
        // The byte count must also give back the skipped units; a remainder would shrink the room
        // for later ones.
        EXPECT_EQ(sira.bayt, 0u) << d.ad;
    }
}

// Dropping strictly by lowest number would throw out the key frame first, and with it the one unit
// that can start the lane.
TEST(SiraSinirlari, AFullVideoLaneKeepsItsKeyFrameOverOlderUnits) {
    BirimSirasi sira = video_sirasi_yeni();
    // The key frame came before a flood of units numbered after it, all in one go.
    siraya_ekle(sira, baslik(5, true), Baytlar(1, 0), T0);
    // Twice the unit limit, so the lane is forced to drop whatever the limit's value is.
    for (std::uint32_t n = 6; n < 6 + 2 * SIRA_AZAMI_BIRIM; ++n) siraya_ekle(sira, baslik(n), Baytlar(1, 0), T0);
    EXPECT_TRUE(sira.bekleyenler.contains(5));
    // The pass runs at T0, when the gap after 5 has waited 0, so no "K" follows yet.
    EXPECT_EQ(metin(video_sirasindan_al(sira, BEKLEME, T0), 0), (std::vector<std::string>{"5"}))
        << "unit 6 was dropped, so the lane holds after the key frame";
}

TEST(SiraSinirlari, AFullTileLaneDeclaresItsGapLostAtOnce) {
    BirimSirasi sira = karo_sirasi_yeni();
    // Numbers 2 to limit + 2 are limit + 1 units, one more than fits, with number 1 missing in
    // front of them.
    for (std::uint32_t n = 2; n <= SIRA_AZAMI_BIRIM + 2; ++n) siraya_ekle(sira, baslik(KARO_BITI + n), Baytlar(1, 0), T0);
    auto cikti = karo_sirasindan_al(sira, BEKLEME, T0);
    // One loss and limit + 1 units. The pass is at T0, so it is the full lane and not the elapsed
    // wait that ends the gap, and no tile that arrived is thrown away.
    ASSERT_EQ(cikti.size(), SIRA_AZAMI_BIRIM + 2);
    EXPECT_EQ(std::get<KayipIsareti>(cikti.front()).numara, KARO_BITI + 1);
    EXPECT_TRUE(sira.bekleyenler.empty());
    EXPECT_EQ(sira.bayt, 0u);
}

TEST(SiraBekleme, TwiceTheRoundTripPlus300ms) {
    EXPECT_EQ(sira_bekleme_suresi(20ms), 340ms);
    EXPECT_EQ(sira_bekleme_suresi(0ms), 300ms);
    // The fraction of a millisecond counts: 2 x 1.5ms + 300ms is 303ms, while cutting to 1ms
    // before doubling would give 302ms.
    EXPECT_EQ(sira_bekleme_suresi(1500us), 303ms);
}

// ---------------------------------------------------------------- the pass

// What a pass wrote, as text.
std::vector<std::string> yazilanlar(const std::vector<OturumMesaji>& v) {
    // Any other message becomes "?", so an unexpected one fails the comparison instead of going
    // unseen.
    std::vector<std::string> s;
    for (const auto& m : v) {
        if (std::holds_alternative<AnahtarKareIstegi>(m)) s.push_back("istek");
        else if (auto* a = std::get_if<KareAlindi>(&m)) s.push_back("alindi " + std::to_string(a->kare));
        else if (auto* h = std::get_if<KareHatasi>(&m)) s.push_back("hata " + std::to_string(h->kare));
        else s.push_back("?");
    }
    return s;
}

// A flat picture of one colour.
Tuval duz(std::uint32_t w, std::uint32_t h, std::uint32_t renk) {
    Tuval t = tuval_yeni(w, h);
    std::fill(t.pikseller.begin(), t.pikseller.end(), renk);
    return t;
}

// A tile update of w x h (both multiples of 64) whose tile (x, y) is flat `renk`.
Baytlar duz_karo(std::uint32_t w, std::uint32_t h, std::uint16_t x, std::uint16_t y, std::uint32_t renk) {
    // Returns the encoded update as it would arrive in a unit. `x` and `y` count tiles, not
    // pixels: (1, 0) in a picture 128 wide covers pixels 64 to 127.
    KaroKodlayici k = karo_kodlayici_yeni(w, h, {});
    k.duz_karo_ekle(x, y, renk);
    return kodla(k.jpeg_seritleri_kodla());
}

constexpr std::uint32_t K1 = KARO_BITI + 1, K2 = KARO_BITI + 2;

// Drives the pass without a network, a real decoder or a window. Units go in through video() and
// karo(), gecis() returns the messages written, and pictures are read from `pencere`.
class Gecis : public ::testing::Test {
protected:
    Gecis() {
        // Two slots, so a third picture that nobody has taken finds the channel full; several
        // tests rely on this number.
        auto k = sinirli_kanal<EkranKaresi>(io.get_executor(), 2);
        kareler = std::move(k.first);
        pencere = std::move(k.second);
        // Tile updates then start from the last video picture;
        // OlderHostsDoNotRestoreTheVideoPicture sets 2 to see the other behaviour.
        s.resimler.surum = 3;
    }

    // A video unit whose payload the fake decoder reads: 'E' error, 'N' nothing, else a picture
    // of that colour.
    void video(std::uint32_t n, std::uint64_t zaman, char tur, bool anahtar = false) {
        KareBasligi b{n, zaman, 0, 0, anahtar};
        // Units are stamped as arriving at T0, so a test lets a gap run out by passing a later
        // time to gecis().
        birim_al(s, false, b, Baytlar{std::uint8_t(tur)}, T0);
    }
    void karo(std::uint32_t n, std::uint64_t zaman, Baytlar veri) {
        KareBasligi b{n, zaman, 0, 0, false};
        birim_al(s, true, b, std::move(veri), T0);
    }
    std::vector<std::string> gecis(SiraSaati an = T0) {
        // With the default time no wait has elapsed, so gaps are held. Both lanes are handled in
        // the one call.
        return yazilanlar(siralari_isle(s, BEKLEME, an, coz, kareler));
    }

    // Declared before the channel ends, so it is destroyed after them and its executor outlives
    // them. It is never run: the tests take pictures with hemen_al(), which does not wait.
    asio::io_context io;
    BirimSiralari s;
    KanalGonderici<EkranKaresi> kareler;
    KanalAlici<EkranKaresi> pencere;
    // The first byte is both command and colour, so 0x45 ('E') and 0x4E ('N') cannot serve as
    // picture colours.
    VideoCozucu coz = [](std::span<const std::uint8_t> b) -> std::optional<Tuval> {
        if (b[0] == 'E') throw Hata("H.264 çözülemedi");
        if (b[0] == 'N') return std::nullopt;
        return duz(64, 64, b[0]);
    };
};

// A unit the decoder makes nothing of is simply acknowledged, while one it throws on first asks
// for a key frame and is then acknowledged too. The error does not stop the pass: unit 3 is still
// decoded and shown.
TEST_F(Gecis, VideoOutcomesAreEachAcknowledged) {
    video(1, 10, 'N', true);
    video(2, 20, 'E');
    video(3, 30, 0x11);
    EXPECT_EQ(gecis(), (std::vector<std::string>{"alindi 1", "istek", "alindi 2", "alindi 3"}));
    auto k = pencere.hemen_al();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->numara, 3u);
    EXPECT_EQ(k->zaman, 30u);
    EXPECT_EQ(k->tuval.pikseller[0], 0x11u);
    EXPECT_FALSE(pencere.hemen_al());
}

// The number decides the order of decoding, `zaman` whether a picture is still new enough to show.
// Unit 2 comes second but carries 40 after 50.
TEST_F(Gecis, OlderVideoPictureIsNotShownButAcknowledged) {
    video(1, 50, 0x11, true);
    video(2, 40, 0x22);
    EXPECT_EQ(gecis(), (std::vector<std::string>{"alindi 1", "alindi 2"}));
    ASSERT_TRUE(pencere.hemen_al());
    EXPECT_FALSE(pencere.hemen_al());
}

TEST_F(Gecis, FullPictureChannelDropsVideoButKeepsTheCanvasForLater) {
    video(1, 10, 0x11, true);
    video(2, 20, 0x22);
    video(3, 30, 0x33);
    gecis();
    EXPECT_EQ(pencere.hemen_al()->numara, 1u);
    EXPECT_EQ(pencere.hemen_al()->numara, 2u) << "picture 3 found no free slot";
    EXPECT_FALSE(pencere.hemen_al());

    video(4, 40, 0x44);
    video(5, 50, 0x55);
    gecis();
    karo(K1, 60, duz_karo(64, 64, 0, 0, 0xABCDEF));
    // The tile update is acknowledged when it is applied, not when it is shown: pictures 4 and 5
    // still hold both slots here.
    EXPECT_EQ(gecis(), (std::vector<std::string>{"alindi " + std::to_string(K1)}));
    pencere.hemen_al();
    pencere.hemen_al();
    // No new unit and no message, yet this pass offers the waiting canvas again now that the slots
    // are free.
    EXPECT_EQ(gecis(), std::vector<std::string>{});
    auto k = pencere.hemen_al();
    ASSERT_TRUE(k) << "the canvas waited for a free slot";
    EXPECT_EQ(k->numara, K1);
    EXPECT_EQ(k->tuval.pikseller[0], 0xABCDEFu);
}

TEST_F(Gecis, CanvasOlderThanANewerVideoPictureIsDropped) {
    video(1, 10, 0x11, true);
    gecis();
    pencere.hemen_al();
    video(2, 20, 0x22);
    video(3, 30, 0x33);
    gecis();
    // Pictures 2 and 3 fill the channel, so this canvas has to wait, and by then the picture of 30
    // has already been handed over.
    karo(K1, 25, duz_karo(64, 64, 0, 0, 0x010203));
    gecis();
    EXPECT_EQ(pencere.hemen_al()->numara, 2u);
    EXPECT_EQ(pencere.hemen_al()->numara, 3u);
    // Both slots are free now, so a missing picture can only be due to its age.
    EXPECT_EQ(gecis(), std::vector<std::string>{});
    EXPECT_FALSE(pencere.hemen_al()) << "zaman 25 is older than the video picture of 30";
}

TEST_F(Gecis, TileLossAndFailureAreReportedAndLeaveThePendingCanvas) {
    karo(K2, 10, Baytlar{0xFF, 0xFF, 0xFF});
    // K1 never came and is given up after the wait; K2 came but its bytes do not decode. Both are
    // reported as failures, in number order.
    EXPECT_EQ(gecis(T0 + 101ms), (std::vector<std::string>{"hata " + std::to_string(K1), "hata " + std::to_string(K2)}));
    EXPECT_FALSE(s.resimler.bekleyen);
    EXPECT_FALSE(pencere.hemen_al());
}

TEST_F(Gecis, TileUpdateAfterAVideoPictureStartsFromThatPicture) {
    video(1, 10, 0x11, true);
    gecis();
    pencere.hemen_al();
    // This tile covers the whole 64 x 64 picture, so the check below shows that it was drawn; the
    // part after it shows what the canvas started from.
    karo(K1, 20, duz_karo(64, 64, 0, 0, 0x0000FF));
    gecis();
    auto k = pencere.hemen_al();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->tuval.pikseller[0], 0x0000FFu);

    video(2, 30, 0x22);
    gecis();
    pencere.hemen_al();
    // Only tile (1, 0) changes: the rest must still show the video picture, resized.
    karo(K2, 40, duz_karo(128, 64, 1, 0, 0x00FF00));
    gecis();
    k = pencere.hemen_al();
    ASSERT_TRUE(k);
    ASSERT_EQ(k->tuval.genislik, 128u);
    // Had the earlier canvas been kept, this pixel would still be 0x0000FF from K1.
    EXPECT_EQ(k->tuval.pikseller[0], 0x22u) << "resized from the video picture";
    EXPECT_EQ(k->tuval.pikseller[100], 0x00FF00u);
}

TEST_F(Gecis, OlderHostsDoNotRestoreTheVideoPicture) {
    s.resimler.surum = 2;
    karo(K1, 5, duz_karo(64, 64, 0, 0, 0x0000FF));
    gecis();
    pencere.hemen_al();
    video(1, 10, 0x11, true);
    gecis();
    pencere.hemen_al();
    // An update that changes nothing, so the picture that comes out is exactly what the canvas
    // held before it.
    karo(K2, 20, Baytlar(kodla(KaroGuncellemesi{64, 64, {}, {}, {}, {}})));
    gecis();
    auto k = pencere.hemen_al();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->tuval.pikseller[0], 0x0000FFu) << "the canvas of the tiles, not the video picture";
}

}  // namespace

// ---------------------------------------------------------------- what changed, for the window

namespace {
// A tile update with these copies and flat tiles ((column, row) and colour).
Baytlar guncelleme(std::uint32_t w, std::uint32_t h, std::vector<Kopya> kopyalar,
                   std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> karolar) {
    // The copies are fixed when the encoder is made, the flat tiles are added one by one.
    // Positions are not checked here, which lets a test build an update with a tile out of range.
    KaroKodlayici k = karo_kodlayici_yeni(w, h, std::move(kopyalar));
    for (auto [x, y, renk] : karolar) k.duz_karo_ekle(x, y, renk);
    return kodla(k.jpeg_seritleri_kodla());
}
}  // namespace

// Every pixel in which a picture handed to the window differs from the one handed before it lies
// within its changed rectangles (or the picture says all of it changed), whatever came between:
// video pictures, new sizes, copies, pictures the full channel did not take, failed updates.
TEST_F(Gecis, ChangedRectanglesCoverEveryChangedPixel) {
    struct Adim {
        const char* ad;
        // 0 marks a tile update, so it cannot be used as a video colour.
        char video = 0;  // a video picture of this colour instead of a tile update
        Baytlar karo;
        // false leaves the picture in the channel. "dolu kanal 1" and "2" take both slots, so what
        // "dolu kanal 3" and the step after it change must be carried into the next picture that
        // gets in.
        bool pencere_alir = true;  // the window takes what waits after the pass
    };
    const std::vector<Adim> adimlar = {
        {"video", 0x11, {}},
        {"video resminden karo", 0, guncelleme(64, 64, {}, {{0, 0, 0x0000FF}})},
        {"yeni boyut", 0, guncelleme(192, 128, {}, {{2, 1, 0x00FF00}})},
        {"karolar", 0, guncelleme(192, 128, {}, {{0, 0, 0x101010}, {1, 0, 0x202020}, {2, 0, 0x303030}})},
        {"kopya ve karo", 0, guncelleme(192, 128, {Kopya{0, 0, 192, 64, 0, 64}}, {{1, 0, 0x404040}})},
        {"dolu kanal 1", 0, guncelleme(192, 128, {}, {{0, 1, 0x505050}}), false},
        {"dolu kanal 2", 0, guncelleme(192, 128, {Kopya{64, 64, 128, 64, 0, 0}}, {}), false},
        {"dolu kanal 3", 0, guncelleme(192, 128, {}, {{2, 1, 0x606060}}), false},
        {"kanal bosaldi", 0, guncelleme(192, 128, {}, {{1, 1, 0x707070}})},
        // Its copy lands before the tile out of range fails the update.
        {"bozuk", 0, guncelleme(192, 128, {Kopya{0, 64, 64, 64, 128, 0}}, {{9, 9, 0x808080}})},
        {"bozuktan sonra", 0, guncelleme(192, 128, {}, {{0, 0, 0x909090}})},
        {"video yeniden", 0x22, {}},
        {"videodan sonra karo", 0, guncelleme(192, 128, {}, {{2, 0, 0xA0A0A0}})},
    };
    // The picture the window took last, empty until the first one, which must therefore say that
    // all of it changed.
    std::optional<Tuval> gosterilen;
    auto pencere_al = [&](const char* ad) {
        // Takes the waiting pictures in order, so each is compared with the one handed over
        // directly before it.
        while (auto k = pencere.hemen_al()) {
            // Rectangles only make sense between pictures of equal size, so a new size has to be
            // announced as a full change.
            if (!k->degisim.hepsi) {
                ASSERT_TRUE(gosterilen) << ad;
                ASSERT_EQ(gosterilen->genislik, k->tuval.genislik) << ad;
                ASSERT_EQ(gosterilen->yukseklik, k->tuval.yukseklik) << ad;
                for (std::uint32_t y = 0; y < k->tuval.yukseklik; ++y)
                    for (std::uint32_t x = 0; x < k->tuval.genislik; ++x) {
                        const std::size_t i = std::size_t(y) * k->tuval.genislik + x;
                        // An unchanged pixel may lie inside a rectangle: reporting too much is
                        // allowed, missing a change is not.
                        if (gosterilen->pikseller[i] == k->tuval.pikseller[i]) continue;
                        const bool kapsanan = std::any_of(k->degisim.alanlar.begin(), k->degisim.alanlar.end(),
                                                          [&](const Dikdortgen& d) {
                                                              // The right and bottom edges are exclusive: x = 64
                                                              // with width 64 covers 64 to 127.
                                                              return d.x <= x && x < d.x + d.genislik && d.y <= y &&
                                                                     y < d.y + d.yukseklik;
                                                          });
                        ASSERT_TRUE(kapsanan) << ad << ": (" << x << ", " << y << ")";
                    }
            }
            gosterilen = k->tuval;
        }
    };
    // Each lane counts on its own without holes, so no step is held back by a gap.
    std::uint32_t numara = KARO_BITI, video_no = 0;
    std::uint64_t zaman = 0;
    for (const Adim& a : adimlar) {
        // Rising times keep a picture from being dropped as older than one already shown.
        zaman += 10;
        if (a.video) {
            ++video_no;
            video(video_no, zaman, a.video, video_no == 1);
        } else {
            karo(++numara, zaman, a.karo);
        }
        gecis();
        if (a.pencere_alir) pencere_al(a.ad);
    }
    ASSERT_TRUE(gosterilen);
    // The last step empties the channel, so the window must end up with the very canvas the pass
    // holds, with no change left behind.
    EXPECT_EQ(gosterilen->pikseller, s.resimler.tuval.pikseller);
}

// The loop sleeps until a pass has something to do: a pass at the end of the sleep gives up on
// a gap that a pass just before still waits for, and a picture waiting for the window is
// offered again soon.
TEST_F(Gecis, TheLoopSleepsUntilAPassHasSomethingToDo) {
    EXPECT_EQ(siralar_uyku_suresi(s, BEKLEME, T0), SIRA_EN_UZUN_UYKU) << "nothing waits";

    struct Durum {
        const char* ad;
        bool karo;
        std::vector<std::string> sonunda;
    };
    for (const Durum& d : {Durum{"karo", true, {"hata " + std::to_string(K1), "alindi " + std::to_string(K2)}},
                           Durum{"video", false, {"istek"}}}) {
        SCOPED_TRACE(d.ad);
        // Fresh lanes for each case. The channel is not reset, so a picture from the first case
        // may still sit in it.
        s = BirimSiralari{};
        s.resimler.surum = 3;
        if (d.karo) {
            // K2 without K1 leaves a gap in the tile lane that starts waiting at T0.
            karo(K2, 20, duz_karo(64, 64, 0, 0, 0x123456));
        } else {
            video(1, 10, 'N', true);
            EXPECT_EQ(gecis(), (std::vector<std::string>{"alindi 1"}));
            // Unit 1 is already released, so the missing 2 opens a gap. Without that key frame the
            // lane would wait without ever asking.
            video(3, 30, 'N');
        }
        // Asked 40ms after the arrival, so about 60ms remain. The extra 1ms in the bound below
        // leaves room for the wait having to be exceeded, not just reached.
        const auto uyku = siralar_uyku_suresi(s, BEKLEME, T0 + 40ms);
        EXPECT_GT(uyku, 0ns);
        EXPECT_LE(uyku, BEKLEME - 40ms + 1ms);
        // With a sleep of 61ms this pass is at 99ms and the next at 101ms: waking early would find
        // nothing to do, and waking at the end must be enough.
        EXPECT_EQ(gecis(T0 + 40ms + uyku - 2ms), std::vector<std::string>{});
        EXPECT_EQ(gecis(T0 + 40ms + uyku), d.sonunda);
        // Once the gap is dealt with it no longer shortens the sleep, even while the video lane
        // goes on waiting for its key frame; otherwise the loop would spin.
        EXPECT_EQ(siralar_uyku_suresi(s, BEKLEME, T0 + 40ms + uyku), SIRA_EN_UZUN_UYKU);
    }

    // A canvas that found the window's slots taken.
    s = BirimSiralari{};
    s.resimler.surum = 3;
    // Fills whatever slots are left until one is refused, so it does not matter what the cases
    // above put in the channel.
    while (kareler.dene(EkranKaresi{})) {
    }
    karo(K1, 60, duz_karo(64, 64, 0, 0, 0xABCDEF));
    gecis();
    // No unit is waiting, only the canvas, so the sleep is cut short to offer it again.
    EXPECT_EQ(siralar_uyku_suresi(s, BEKLEME, T0), SIRA_SUNUM_YOKLAMASI);
    while (pencere.hemen_al()) {
    }
    // No unit has come since, so the picture taken next is the canvas that waited; after it the
    // long sleep returns.
    gecis();
    EXPECT_TRUE(pencere.hemen_al());
    EXPECT_EQ(siralar_uyku_suresi(s, BEKLEME, T0), SIRA_EN_UZUN_UYKU);
}
