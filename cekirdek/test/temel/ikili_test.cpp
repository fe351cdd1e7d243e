/*
 * Pins down the binary format byte by byte, in both directions. Unsigned integers are varints with
 * seven bits to a byte, lowest group first, signed ones go through zigzag before that, and texts,
 * lists, options and variants are built on top with a count, a tag or an index in front. Malformed
 * input goes through cozme_hatasi, which turns the exception into its CozmeTuru, so a test names
 * the exact kind of error. Son stands for input that ends too early, the other kinds for bytes
 * that are present but not allowed.
 */
#include "temel/ikili.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace cekirdek;

namespace {

// Decodes b as T and returns the kind of the error. A decode that succeeds is recorded as a
// failure first, so the value returned after it cannot make a test pass, even where BilinmeyenTur
// is expected.
template <class T>
CozmeTuru cozme_hatasi(const Baytlar& b) {
    try {
        (void)coz<T>(b);
    } catch (const CozmeHatasi& h) {
        return h.tur();
    }
    ADD_FAILURE() << "decoded without error";
    return CozmeTuru::BilinmeyenTur;
}

// One value with its expected bytes. genislik picks the integer type, since the width decides
// which encoder and which limits apply.
struct VarintOrnegi {
    std::uint64_t deger;
    int genislik;
    Baytlar bayt;
};

class VarintKodlama : public testing::TestWithParam<VarintOrnegi> {};

TEST_P(VarintKodlama, EncodesShortestFormAndDecodesBack) {
    const auto& o = GetParam();
    Baytlar b;
    switch (o.genislik) {
        case 16: b = kodla(static_cast<std::uint16_t>(o.deger)); break;
        case 32: b = kodla(static_cast<std::uint32_t>(o.deger)); break;
        default: b = kodla(o.deger); break;
    }
    EXPECT_EQ(b, o.bayt);
    switch (o.genislik) {
        case 16: EXPECT_EQ(coz<std::uint16_t>(o.bayt), o.deger); break;
        case 32: EXPECT_EQ(coz<std::uint32_t>(o.bayt), o.deger); break;
        default: EXPECT_EQ(coz<std::uint64_t>(o.bayt), o.deger); break;
    }
}

// 300 is 2 * 128 + 44: the low group 44 goes first with the continuation bit set, 0xAC, and then
// 0x02. The largest value of each width is included because it fills the last byte allowed.
INSTANTIATE_TEST_SUITE_P(
    Ornekler, VarintKodlama,
    testing::Values(VarintOrnegi{0, 64, {0x00}}, VarintOrnegi{127, 64, {0x7F}}, VarintOrnegi{128, 64, {0x80, 0x01}},
                    VarintOrnegi{300, 32, {0xAC, 0x02}}, VarintOrnegi{1'048'576, 64, {0x80, 0x80, 0x40}},
                    VarintOrnegi{65'535, 16, {0xFF, 0xFF, 0x03}},
                    VarintOrnegi{4'294'967'295ULL, 32, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
                    VarintOrnegi{std::numeric_limits<std::uint64_t>::max(),
                                 64,
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}));

TEST(VarintCozme, LimitsOfEachWidth) {
    // The third byte of a 16-bit value holds only bits 14 and 15, so 0x03 is its highest value and
    // 0x04 would be bit 16. In the same way the fifth byte of a 32-bit value ends at 0x0F and the
    // tenth of a 64-bit value at 0x01.
    EXPECT_EQ(cozme_hatasi<std::uint16_t>({0xFF, 0xFF, 0x04}), CozmeTuru::Varint);
    EXPECT_EQ(cozme_hatasi<std::uint16_t>({0xFF, 0xFF}), CozmeTuru::Son);
    EXPECT_EQ(cozme_hatasi<std::uint16_t>({0xFF, 0xFF, 0x83}), CozmeTuru::Varint);  // high bit on the last byte
    EXPECT_EQ(cozme_hatasi<std::uint32_t>({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), CozmeTuru::Varint);
    EXPECT_EQ(cozme_hatasi<std::uint64_t>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
              CozmeTuru::Varint);
    EXPECT_EQ(cozme_hatasi<std::uint32_t>({}), CozmeTuru::Son);
    EXPECT_EQ(coz<std::uint32_t>(Baytlar{0x80, 0x00}), 0u);  // a longer-than-needed form is accepted
}

TEST(Zigzag, SignedValuesMapAsSpecified) {
    struct Ornek {
        std::int32_t deger;
        bool on_alti;
        Baytlar bayt;
    };
    // A value n from zero up becomes 2n and a negative one becomes -2n - 1, which keeps small
    // magnitudes short. -1920 becomes 3839, that is 29 * 128 + 127, so the bytes are 0xFF and
    // 0x1D.
    const Ornek ornekler[] = {
        {0, true, {0x00}},           {-1, true, {0x01}},           {1, true, {0x02}},
        {-2, true, {0x03}},          {2, true, {0x04}},            {32'767, true, {0xFE, 0xFF, 0x03}},
        {-32'768, true, {0xFF, 0xFF, 0x03}}, {-1920, false, {0xFF, 0x1D}},
        {std::numeric_limits<std::int32_t>::min(), false, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const auto& o : ornekler) {
        if (o.on_alti) {
            auto v = static_cast<std::int16_t>(o.deger);
            EXPECT_EQ(kodla(v), o.bayt) << o.deger;
            EXPECT_EQ(coz<std::int16_t>(o.bayt), v) << o.deger;
        } else {
            EXPECT_EQ(kodla(o.deger), o.bayt) << o.deger;
            EXPECT_EQ(coz<std::int32_t>(o.bayt), o.deger) << o.deger;
        }
    }
}

TEST(Degerler, BoolOptionCharacterAndTextErrors) {
    EXPECT_EQ(cozme_hatasi<bool>({0x02}), CozmeTuru::Mantiksal);
    EXPECT_EQ(cozme_hatasi<std::optional<std::uint8_t>>({0x02}), CozmeTuru::Secenek);
    EXPECT_EQ(coz<std::optional<std::uint8_t>>(Baytlar{0x00}), std::nullopt);
    EXPECT_EQ(coz<std::optional<std::uint8_t>>(Baytlar{0x01, 0x09}), std::optional<std::uint8_t>(9));

    // A character is a length byte from 1 to 4 and then its UTF-8 bytes, so lengths 0 and 5 are
    // refused even when enough bytes follow.
    EXPECT_EQ(cozme_hatasi<char32_t>({0x00}), CozmeTuru::Karakter);
    EXPECT_EQ(cozme_hatasi<char32_t>({0x05, 'a', 'b', 'c', 'd', 'e'}), CozmeTuru::Karakter);
    EXPECT_EQ(cozme_hatasi<char32_t>({0x02, 0xC3}), CozmeTuru::Son);
    // Here the announced byte is present but is only the start of a two-byte sequence, so the kind
    // is Karakter. On the line above the second announced byte is missing, which gives Son.
    EXPECT_EQ(cozme_hatasi<char32_t>({0x01, 0xC3}), CozmeTuru::Karakter);
    // Two bytes are announced and the first is already a whole character: the result is that
    // character, without an error.
    EXPECT_EQ(coz<char32_t>(Baytlar{0x02, 'a', 'b'}), U'a');
    EXPECT_EQ(kodla(U'ç'), (Baytlar{0x02, 0xC3, 0xA7}));
    EXPECT_EQ(coz<char32_t>(Baytlar{0x04, 0xF0, 0x9F, 0x98, 0x80}), U'\U0001F600');

    EXPECT_EQ(cozme_hatasi<std::string>({0x05, 'a', 'b'}), CozmeTuru::Son);
    EXPECT_EQ(cozme_hatasi<std::string>({0x02, 0xC3, 0x28}), CozmeTuru::Utf8);
    EXPECT_EQ(cozme_hatasi<std::string>({0x03, 0xED, 0xA0, 0x80}), CozmeTuru::Utf8);  // a surrogate
    EXPECT_EQ(cozme_hatasi<std::string>({0x02, 0xC0, 0x80}), CozmeTuru::Utf8);        // overlong NUL
    // coz does not insist on using up the input: the x after the three announced bytes is ignored.
    EXPECT_EQ(coz<std::string>(Baytlar{0x03, 'a', 'b', 'c', 'x'}), "abc");
}

TEST(Degerler, ErrorTextsAreTheFixedOnes) {
    EXPECT_STREQ(CozmeHatasi(CozmeTuru::Son).what(), "Hit the end of buffer, expected more data");
    EXPECT_STREQ(CozmeHatasi(CozmeTuru::Mantiksal).what(), "Found a bool that wasn't 0 or 1");
    EXPECT_STREQ(CozmeHatasi(CozmeTuru::Karakter).what(), "Found an invalid unicode char");
    EXPECT_STREQ(CozmeHatasi(CozmeTuru::Utf8).what(), "Tried to parse invalid utf-8");
}

TEST(Listeler, HostileCountFailsAtTheEndOfInputWithoutReserving) {
    // 2^40 elements announced, 3 bytes left.
    Baytlar b = kodla(std::uint64_t{1} << 40);
    b.insert(b.end(), {1, 2, 3});
    // Room for 2^40 elements of four bytes would be 4 TiB, so the count must not be trusted for an
    // allocation. The bytes 1, 2 and 3 decode as three elements and the fourth finds no input.
    EXPECT_EQ(cozme_hatasi<std::vector<std::uint32_t>>(b), CozmeTuru::Son);
    EXPECT_EQ(cozme_hatasi<Baytlar>(b), CozmeTuru::Son);
    // The first text has length 1 and takes the byte 2; the next announces 3 bytes and finds none.
    EXPECT_EQ(cozme_hatasi<std::vector<std::string>>(b), CozmeTuru::Son);

    // A count that fits the input still decodes normally.
    EXPECT_EQ(coz<std::vector<std::uint16_t>>(Baytlar{0x02, 0x05, 0xAC, 0x02}), (std::vector<std::uint16_t>{5, 300}));
    EXPECT_EQ(coz<std::vector<bool>>(Baytlar{0x02, 0x01, 0x00}), (std::vector<bool>{true, false}));
    EXPECT_EQ(cozme_hatasi<std::vector<bool>>({0x02, 0x01, 0x07}), CozmeTuru::Mantiksal);
}

// The size is part of the type, so both sides know it and only the elements are written.
TEST(Listeler, FixedArraysHaveNoCount) {
    std::array<std::uint8_t, 4> a{1, 2, 3, 4};
    EXPECT_EQ(kodla(a), (Baytlar{1, 2, 3, 4}));
    EXPECT_EQ(cozme_hatasi<decltype(a)>({1, 2, 3}), CozmeTuru::Son);
}

// The fields are written in the order given to ALANLAR, so changing that order changes the bytes.
struct Ornek {
    std::uint32_t a = 0;
    std::optional<std::string> b;
    ALANLAR(Ornek, a, b)
};
struct Bos {
    ALANLAR(Bos)
};
using OrnekBirlesim = std::variant<Bos, Ornek>;

TEST(Birlesimler, IndexThenFieldsAndUnknownIndexFails) {
    OrnekBirlesim v = Ornek{300, "x"};
    // 0x01 is the index of Ornek in the variant, 0xAC 0x02 is 300, the next 0x01 says that b is
    // present, and the last 0x01 is the length of its text.
    EXPECT_EQ(kodla(v), (Baytlar{0x01, 0xAC, 0x02, 0x01, 0x01, 'x'}));
    EXPECT_EQ(kodla(OrnekBirlesim{Bos{}}), (Baytlar{0x00}));
    EXPECT_EQ(coz<OrnekBirlesim>(kodla(v)), v);
    EXPECT_EQ(cozme_hatasi<OrnekBirlesim>({0x02}), CozmeTuru::BilinmeyenTur);
    // The index and a are read, then the input ends where the tag of b should be.
    EXPECT_EQ(cozme_hatasi<OrnekBirlesim>({0x01, 0x05}), CozmeTuru::Son);
}

TEST(GirisNoktalari, AppendAndRemainder) {
    Baytlar b{0xEE};
    kodla_ekle(std::uint32_t{128}, b);
    EXPECT_EQ(b, (Baytlar{0xEE, 0x80, 0x01}));
    Baytlar c{0x05, 0x03, 0x09};
    // Unlike coz, this hands back the bytes after the first value, so a caller can go on decoding
    // from there.
    auto [v, artan] = coz_artanli<std::uint8_t>(c);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(Baytlar(artan.begin(), artan.end()), (Baytlar{0x03, 0x09}));
}

}  // namespace
