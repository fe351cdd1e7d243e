/*
 * Checks the path from a key pair to what a person reads: a 32-byte seed loads into a signing key,
 * its public half gives a nine-digit number, and that number is formatted for display and parsed
 * back. The public key also yields a short fingerprint. Fixed seeds pin exact values, while
 * freshly generated keys check ranges and shapes. The tests share no state.
 */
#include "kimlik/kimlik.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace cekirdek;

namespace {

// h must point at 64 hex digits: byte i comes from characters 2i and 2i+1, so a string starting
// "9d61" gives 0x9d, then 0x61.
Anahtar32 hex32(const char* h) {
    Anahtar32 a{};
    for (std::size_t i = 0; i < 32; ++i) a[i] = static_cast<std::uint8_t>(std::stoi(std::string(h + 2 * i, 2), nullptr, 16));
    return a;
}

TEST(Kimlik, KeyFromSeedMatchesRfc8032) {
    auto a = imza_anahtari_yukle(hex32("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(a.acik, hex32("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    Baytlar veri{1, 2, 3};
    auto imza = a.imzala(veri);
    EXPECT_TRUE(imza_dogrula(a.acik, veri, imza));
    veri[0] ^= 1;
    EXPECT_FALSE(imza_dogrula(a.acik, veri, imza));
    EXPECT_FALSE(imza_dogrula(a.acik, veri, std::span<const std::uint8_t>(imza.data(), 63)));
}

TEST(Numara, DerivedNumbersAreNineDigitsAndStable) {
    // The label is part of every installation's number: this value must never change.
    auto sabit = imza_anahtari_yukle(hex32("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    EXPECT_EQ(numara_hesapla(sabit.acik), numara_hesapla(sabit.acik));
    EXPECT_EQ(numara_hesapla(sabit.acik), 231'077'173u);
    std::set<std::uint32_t> gorulen;
    for (int i = 0; i < 200; ++i) {
        auto n = numara_hesapla(imza_anahtari_uret().acik);
        EXPECT_GE(n, 100'000'000u);
        EXPECT_LE(n, 999'999'999u);
        EXPECT_EQ(numara_bicimle(n).size(), 11u);
        EXPECT_EQ(numara_cozumle(numara_bicimle(n)), n);
        gorulen.insert(n);
    }
    // Numbers come from about 900 million values, so even one collision among 200 keys is very
    // unlikely; the slack up to 190 keeps the test from failing by chance.
    EXPECT_GT(gorulen.size(), 190u);
}

TEST(Numara, Display) {
    EXPECT_EQ(numara_bicimle(123'456'789), "123 456 789");
    EXPECT_EQ(numara_bicimle(100'000'000), "100 000 000");
}

TEST(Numara, ParseTable) {
    struct Ornek {
        const char* metin;
        std::optional<std::uint32_t> beklenen;
    };
    // Spaces and hyphens may stand anywhere between digits, while a tab or Unicode space is
    // accepted only at the ends. Exactly nine ASCII digits must remain, the first not zero.
    const Ornek ornekler[] = {
        {"123456789", 123'456'789},
        {"123 456 789", 123'456'789},
        {"123-456-789", 123'456'789},
        {"12 3456 78-9", 123'456'789},
        {"  123 456 789  ", 123'456'789},
        {"\t123456789\t", 123'456'789},
        {"\u00A0123456789\u3000", 123'456'789},
        {"023456789", std::nullopt},
        {"12345678", std::nullopt},
        {"1234567890", std::nullopt},
        {"123.456.789", std::nullopt},
        {"12345678a", std::nullopt},
        {"123\t456789", std::nullopt},
        {"١٢٣٤٥٦٧٨٩", std::nullopt},
        {"", std::nullopt},
        {"- -", std::nullopt},
    };
    for (const auto& o : ornekler) EXPECT_EQ(numara_cozumle(o.metin), o.beklenen) << o.metin;
}

TEST(ParmakIzi, ThreeGroupsOfUpperHexWithMiddleDots) {
    auto p = parmak_izi(imza_anahtari_uret().acik);
    // 12 hex digits + 2 middle dots of 2 bytes each
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(p.substr(4, 2), "\u00B7");
    EXPECT_EQ(p.substr(10, 2), "\u00B7");
    // Indexes 4-5 and 10-11 are left out because the two-byte dots sit there.
    for (std::size_t i : {0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[i])) || (p[i] >= 'A' && p[i] <= 'F')) << p;
}

}  // namespace
