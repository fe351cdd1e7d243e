/*
 * Tests password generation and the lock that follows repeated wrong attempts. Generated passwords
 * are checked for length, alphabet and even spread of characters. The lock is a plain SifreKilidi
 * value handed to free functions together with the current time, so a hand-moved clock replaces
 * waiting. Callers ask kilit_kalan first and then record a failure, and that query itself clears
 * an expired lock.
 */
#include "kimlik/sifre.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

TEST(Sifre, LengthIsClampedAndAlphabetOnly) {
    // Lengths outside 6 to 12 are pulled to the nearer bound: 5 becomes 6 and 13 becomes 12.
    const std::pair<std::size_t, std::size_t> ornekler[] = {{0, 6}, {5, 6}, {6, 6}, {8, 8}, {12, 12}, {13, 12}, {1000, 12}};
    for (auto [istenen, beklenen] : ornekler) {
        for (int i = 0; i < 20; ++i) {
            auto s = sifre_uret(istenen);
            EXPECT_EQ(s.size(), beklenen) << istenen;
            EXPECT_EQ(s.find_first_not_of(SIFRE_ALFABESI), std::string::npos) << s;
        }
    }
    EXPECT_EQ(gecici_sifre_uret().size(), 6u);
}

TEST(Sifre, EveryCharacterIsDrawn) {
    std::map<char, int> sayim;
    std::string s;
    rastgele_karakterler(SIFRE_ALFABESI, 31 * 200, s);
    for (char c : s) ++sayim[c];
    EXPECT_EQ(sayim.size(), SIFRE_ALFABESI.size());
    for (auto [c, n] : sayim) {
        // expected 200 each; 100 or fewer is far outside chance
        EXPECT_GT(n, 100) << c;
        // With 6200 draws over 31 characters the standard deviation is about 14, so both bounds
        // lie some seven deviations from 200.
        EXPECT_LT(n, 300) << c;
    }
}

struct Saat {
    // An arbitrary fixed start, so results do not depend on the machine's uptime.
    MonotonZaman t{std::chrono::steady_clock::duration(1'000'000'000'000)};
    void ilerle(std::chrono::steady_clock::duration d) { t += d; }
};

TEST(SifreKilidi, FifthFailureLocksForTenMinutes) {
    SifreKilidi k;
    Saat s;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(kilit_kalan(k, s.t));
        hatali_deneme_kaydet(k, s.t);
        s.ilerle(1s);
    }
    EXPECT_FALSE(kilit_kalan(k, s.t));
    EXPECT_EQ(k.hata_sayisi, 4u);
    hatali_deneme_kaydet(k, s.t);
    auto kalan = kilit_kalan(k, s.t);
    ASSERT_TRUE(kalan);
    EXPECT_EQ(*kalan, 600s);
    s.ilerle(599s);
    // The end is exclusive: one second remains at 599s, and at exactly 600s the lock is already
    // over.
    EXPECT_EQ(kilit_kalan(k, s.t), std::optional<std::chrono::steady_clock::duration>(1s));
    s.ilerle(1s);
    // Expired: the first attempt after it clears the lock and the count.
    EXPECT_FALSE(kilit_kalan(k, s.t));
    EXPECT_EQ(k.hata_sayisi, 0u);
    EXPECT_FALSE(k.kilit_bitisi);
    hatali_deneme_kaydet(k, s.t);
    EXPECT_EQ(k.hata_sayisi, 1u);
    EXPECT_FALSE(kilit_kalan(k, s.t));
}

TEST(SifreKilidi, ResetClearsCountWithoutWindow) {
    SifreKilidi k;
    Saat s;
    for (int i = 0; i < 4; ++i) hatali_deneme_kaydet(k, s.t);
    s.ilerle(24h);  // failures have no time window
    EXPECT_FALSE(kilit_kalan(k, s.t));
    EXPECT_EQ(k.hata_sayisi, 4u);
    kilidi_sifirla(k);
    EXPECT_EQ(k.hata_sayisi, 0u);
    hatali_deneme_kaydet(k, s.t);
    EXPECT_FALSE(kilit_kalan(k, s.t));
}

TEST(SifreKilidi, MinutesInTheRefusal) {
    // The result is the whole minutes plus one: 599s gives 9 + 1 = 10, 600s gives 10 + 1 = 11, and
    // 0s still gives 1, so a refusal never says zero minutes.
    const std::pair<std::chrono::steady_clock::duration, std::uint64_t> ornekler[] = {
        {599s, 10}, {599s + 900ms, 10}, {600s, 11}, {60s, 2}, {59s, 1}, {0s, 1}, {500ms, 1}};
    for (auto [kalan, dakika] : ornekler) EXPECT_EQ(kilit_dakikasi(kalan), dakika);
    EXPECT_EQ(kilit_mesaji(10), "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin");
}

}  // namespace
