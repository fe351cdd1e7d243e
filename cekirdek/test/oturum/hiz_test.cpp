#include "oturum/hiz.hpp"

#include <gtest/gtest.h>

#include "temel/bicim.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

HizDenetleyici denetleyici(std::uint32_t simdiki, std::uint32_t en_az = 120, std::uint32_t en_cok = 8000) {
    HizDenetleyici d = hiz_denetleyici_yeni(en_az, en_cok);
    d.simdiki = simdiki;
    return d;
}
void temiz(HizDenetleyici& d) { hiz_ornegi_isle(d, 0, 20ms, 20ms); }
void tikali(HizDenetleyici& d) { hiz_ornegi_isle(d, 0, 1s, 20ms); }  // a lost unit

TEST(Hiz, StartRates) {
    struct Durum {
        std::uint32_t en_cok;
        std::optional<Sure> rtt;
        std::uint32_t baslangic;
    };
    for (auto d : {Durum{8000, {}, 1500}, Durum{400, {}, 120}, Durum{2000, {}, 500}, Durum{8000, 20ms, 3000},
                   Durum{2000, 20ms, 2000}, Durum{8000, 40ms, 1500}, Durum{400, 39ms, 400}}) {
        HizDenetleyici h = hiz_denetleyici_yeni(120, d.en_cok);
        if (d.rtt) h = rtt_bildir(h, *d.rtt);
        EXPECT_EQ(h.simdiki, d.baslangic) << d.en_cok;
    }
}

TEST(HizDeathTest, MinAboveMaxIsFatal) {
    EXPECT_DEATH(hiz_denetleyici_yeni(10, 5), "min > max. min = 10, max = 5");
}

TEST(Hiz, SixCleanSamplesRaiseByEightPercent) {
    HizDenetleyici d = denetleyici(1000);
    for (int i = 0; i < 5; ++i) temiz(d);
    EXPECT_EQ(d.simdiki, 1000u);
    temiz(d);
    EXPECT_EQ(d.simdiki, 1081u);
    for (int i = 0; i < 5; ++i) temiz(d);
    EXPECT_EQ(d.simdiki, 1081u);
    temiz(d);
    EXPECT_EQ(d.simdiki, 1168u);
}

TEST(Hiz, ThreeCongestedOfSixLowerByAFifth) {
    HizDenetleyici d = denetleyici(1000);
    tikali(d);
    temiz(d);
    tikali(d);
    temiz(d);
    EXPECT_EQ(d.simdiki, 1000u);
    tikali(d);
    EXPECT_EQ(d.simdiki, 800u);
    EXPECT_TRUE(d.tikanma_gecmisi.empty());
    tikali(d);
    tikali(d);
    EXPECT_EQ(d.simdiki, 800u) << "the emptied history needs three entries again";
    tikali(d);
    EXPECT_EQ(d.simdiki, 640u);
}

TEST(Hiz, CongestedSampleBreaksTheCleanRun) {
    HizDenetleyici d = denetleyici(1000);
    for (int i = 0; i < 5; ++i) temiz(d);
    tikali(d);
    for (int i = 0; i < 5; ++i) temiz(d);
    EXPECT_EQ(d.simdiki, 1000u);
    temiz(d);
    EXPECT_EQ(d.simdiki, 1081u);
}

TEST(Hiz, RateStaysWithinLimits) {
    HizDenetleyici d = denetleyici(130);
    for (int i = 0; i < 3; ++i) tikali(d);
    EXPECT_EQ(d.simdiki, 120u);
    for (int i = 0; i < 3; ++i) tikali(d);
    EXPECT_EQ(d.simdiki, 120u);
    d = denetleyici(7999);
    for (int i = 0; i < 6; ++i) temiz(d);
    EXPECT_EQ(d.simdiki, 8000u);
}

TEST(Hiz, TransmissionLongerThanDeliveryIsNoQueueing) {
    // 1 MB at 1000 kbit/s takes 8 s, delivered in 100 ms: queueing delay 0, clean.
    HizDenetleyici d = denetleyici(1000);
    hiz_ornegi_isle(d, 1'000'000, 100ms, 20ms);
    EXPECT_EQ(d.en_kucuk_kuyruk, Sure::zero());
    EXPECT_EQ(d.temiz_seri, 1u);
    // ... unless the RTT rose by more than 150 ms over the minimum.
    hiz_ornegi_isle(d, 1'000'000, 100ms, 171ms);
    EXPECT_EQ(d.temiz_seri, 0u);
    EXPECT_TRUE(d.tikanma_gecmisi.back());
    hiz_ornegi_isle(d, 1'000'000, 100ms, 170ms);
    EXPECT_FALSE(d.tikanma_gecmisi.back()) << "the margin is strict";
}

TEST(Hiz, QueueingDelayComparedWithTheSmallerMinimum) {
    // B = min(P, M): with P = 20 ms and M = 0, 160 ms of queueing is congested; 150 ms is not.
    HizDenetleyici d = denetleyici(1000);
    hiz_ornegi_isle(d, 0, 0ms, 20ms);
    hiz_ornegi_isle(d, 0, 150ms, 20ms);
    EXPECT_FALSE(d.tikanma_gecmisi.back());
    hiz_ornegi_isle(d, 0, 151ms, 20ms);
    EXPECT_TRUE(d.tikanma_gecmisi.back());
}

TEST(Hiz, MinimumQueueingDelayIsKeptForTwoHundredSamples) {
    HizDenetleyici d = denetleyici(1000);
    hiz_ornegi_isle(d, 0, 10ms, 20ms);
    for (int i = 0; i < 200; ++i) hiz_ornegi_isle(d, 0, 50ms, 20ms);
    EXPECT_EQ(d.en_kucuk_kuyruk, Sure(10ms));
    hiz_ornegi_isle(d, 0, 50ms, 20ms);
    EXPECT_EQ(d.en_kucuk_kuyruk, Sure(50ms)) << "the 201st sample replaces it even when larger";
    EXPECT_EQ(d.pencere_sayaci, 0u);
}

TEST(Hiz, MinimumRttTracksTheSmallest) {
    HizDenetleyici d = denetleyici(1000);
    hiz_ornegi_isle(d, 0, 30ms, 30ms);
    EXPECT_EQ(d.en_kucuk_rtt, Sure(30ms));
    hiz_ornegi_isle(d, 0, 10ms, 10ms);
    EXPECT_EQ(d.en_kucuk_rtt, Sure(10ms));
    hiz_ornegi_isle(d, 0, 10ms, 50ms);
    EXPECT_EQ(d.en_kucuk_rtt, Sure(10ms));
}

TEST(Hiz, Timeouts) {
    EXPECT_EQ(zaman_asimi_hesapla(50ms), Sure(1s));
    EXPECT_EQ(zaman_asimi_hesapla(300ms), Sure(1500ms));
    EXPECT_EQ(zaman_asimi_hesapla(0ms), Sure(1s));
}

TEST(Hiz, Targets) {
    struct Durum {
        std::uint32_t kbit;
        int fps;
        float olcek;
    };
    for (auto d : {Durum{8000, 30, 1.0f}, Durum{700, 30, 1.0f}, Durum{699, 30, 0.75f}, Durum{400, 30, 0.75f},
                   Durum{399, 20, 0.75f}, Durum{250, 20, 0.75f}, Durum{249, 20, 0.5f}, Durum{150, 20, 0.5f},
                   Durum{149, 12, 0.5f}, Durum{0, 12, 0.5f}}) {
        Hedef h = hedef_hesapla(d.kbit);
        EXPECT_EQ(h.kbit, d.kbit);
        EXPECT_EQ(h.fps, d.fps) << d.kbit;
        EXPECT_EQ(h.olcek, d.olcek) << d.kbit;
    }
}

TEST(Hiz, TargetDebugForm) {
    EXPECT_EQ(ayikla(hedef_hesapla(1500)), "Hedef { kbit: 1500, fps: 30, olcek: 1.0 }");
    EXPECT_EQ(ayikla(hedef_hesapla(300)), "Hedef { kbit: 300, fps: 20, olcek: 0.75 }");
    EXPECT_EQ(ayikla(hedef_hesapla(120)), "Hedef { kbit: 120, fps: 12, olcek: 0.5 }");
}

}  // namespace
