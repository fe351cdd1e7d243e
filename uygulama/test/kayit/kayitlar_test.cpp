/*
 * Pins the JSON texts of four kinds of record (Devam, Devir, the list of SonBaglanti, and Surum)
 * in both directions. Writers are compared character by character, so field order and layout are
 * part of the contract. Readers are given well-formed and broken input, and the exact error text
 * with its column is expected. Across the readers the same questions recur: which fields may be
 * missing, whether null counts as missing, which number range fits, and how the array form is
 * treated.
 */
#include "kayit/kayitlar.hpp"

#include <gtest/gtest.h>

using namespace uygulama;

namespace {

// Returns the error's text, or a fixed text when nothing was thrown, so that input wrongly
// accepted shows up as a plain mismatch. Exceptions of other types pass through and fail the test.
template <class F>
std::string hata(F&& f) {
    try {
        f();
    } catch (const cekirdek::Hata& h) {
        return h.metin();
    }
    return "(hata yok)";
}

}  // namespace

TEST(DevamJson, RoundTripAndCompactForm) {
    Devam d{"/veri/kimlik.bin", "abc234", std::nullopt, 7070, true, false, true};
    std::string j = devam_yaz(d);
    // An unset optional is written as null and not left out. The fields come in the order of the
    // struct.
    EXPECT_EQ(j, R"({"kimlik":"/veri/kimlik.bin","gecici":"abc234","kalici":null,"port":7070,"sinama":true,)"
                 R"("sentetik":false,"arayuz":true})");
    EXPECT_EQ(devam_oku(j), d);
    d.kalici = "kalıcı şifre";
    EXPECT_EQ(devam_oku(devam_yaz(d)), d);
    // The result is the zero-based position among the seven fields, so the last one gives 6.
    EXPECT_EQ(devam_alan_adi("arayuz"), 6u);
}

TEST(DevamJson, ReadCases) {
    // An unknown field is skipped together with its value, here an array. `kalici` and `arayuz`
    // may be missing and then read as unset and false.
    Devam v = devam_oku(R"({"kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true,"fazla":[1]})");
    EXPECT_FALSE(v.arayuz);
    EXPECT_FALSE(v.kalici);
    // Columns count from 1. A missing field is reported at the closing brace, 65536 (one more than
    // 16 bits hold) at its last digit, and a repeated field at the colon after its second name. In
    // the array form values go by position, so the 1 in third place is refused as a value for
    // `kalici`.
    struct Durum {
        const char* girdi;
        const char* beklenen;
    } durumlar[] = {
        {R"({"kimlik":"k","gecici":"g","sinama":false,"sentetik":true})", "missing field `port` at line 1 column 58"},
        {R"({"kimlik":"k","gecici":"g","port":65536,"sinama":false,"sentetik":true})",
         "invalid value: integer `65536`, expected u16 at line 1 column 39"},
        {R"({"kimlik":"k","gecici":"g","gecici":"h"})", "duplicate field `gecici` at line 1 column 36"},
        {R"({"kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true} {})", "trailing characters at line 1 column 69"},
        {R"(["k","g",null,1,false])", "invalid length 5, expected struct Devam with 7 elements at line 1 column 22"},
        {R"(["k","g",1,false,false,true])", "invalid type: integer `1`, expected a string at line 1 column 10"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(hata([&] { devam_oku(d.girdi); }), d.beklenen) << d.girdi;
    // Six of seven elements are enough, because the last, `arayuz`, has a default. The
    // five-element case above fails since `sentetik` has none.
    EXPECT_TRUE(devam_oku(R"(["k","g",null,1,false,true])").sentetik);
}

TEST(DevirJson, SeedBytesAndDefaults) {
    Devir d;
    // Gives 0, 8, 16 up to 31 * 8 = 248, so all values fit a byte and both ends of the written
    // array are easy to recognise.
    for (int k = 0; k < 32; ++k) d.kimlik.push_back(static_cast<std::uint8_t>(k * 8));
    d.numara = "123456789";
    std::string j = devir_yaz(d);
    EXPECT_TRUE(j.starts_with(R"({"kimlik":[0,8,16,24,)")) << j;
    EXPECT_TRUE(j.ends_with(R"(248],"kalici":null,"numara":"123456789","takma":null,"guncelleme":false})")) << j;
    EXPECT_EQ(devir_oku(j), d);
    // The reader does not insist on 32 bytes: an empty seed is accepted here, so its length has to
    // be checked by whoever uses it.
    Devir yalniz = devir_oku(R"({"kimlik":[]})");
    EXPECT_TRUE(yalniz.kimlik.empty());
    EXPECT_FALSE(yalniz.kalici || yalniz.numara || yalniz.takma || yalniz.guncelleme);
    EXPECT_EQ(hata([] { devir_oku(R"({"kimlik":[1,256]})"); }),
              "invalid value: integer `256`, expected u8 at line 1 column 16");
    EXPECT_EQ(hata([] { devir_oku(R"({"kimlik":"ab"})"); }),
              "invalid type: string \"ab\", expected a sequence at line 1 column 14");
    // As an object, `kimlik` alone is enough; as an array, a single element is refused.
    EXPECT_EQ(hata([] { devir_oku(R"([[1,2]])"); }),
              "invalid length 1, expected struct Devir with 5 elements at line 1 column 7");
}

TEST(SonBaglantiJson, IndentedListLayout) {
    std::vector<SonBaglanti> liste{{"123 456 789", "Kasa", 123456789, 1700000000, BaglantiTuru::Desk}};
    // Unlike the compact records above, this list is indented by two spaces for each level, and an
    // empty list stays "[]" on one line.
    EXPECT_EQ(son_baglantilar_yaz(liste),
              "[\n"
              "  {\n"
              "    \"hedef\": \"123 456 789\",\n"
              "    \"ad\": \"Kasa\",\n"
              "    \"numara\": 123456789,\n"
              "    \"zaman\": 1700000000,\n"
              "    \"tur\": \"Desk\"\n"
              "  }\n"
              "]");
    EXPECT_EQ(son_baglantilar_yaz({}), "[]");
    EXPECT_EQ(son_baglantilar_oku(son_baglantilar_yaz(liste)), liste);
    EXPECT_TRUE(son_baglantilar_oku(" [] ").empty());
}

TEST(SonBaglantiJson, ReadCases) {
    // A missing `tur` reads as Desk, but an explicit null is an error further down. For `numara`,
    // null is allowed and means unset.
    auto s = son_baglantilar_oku(R"([{"hedef":"h","ad":"a","numara":null,"zaman":5}])");
    EXPECT_EQ(s.at(0).tur, BaglantiTuru::Desk);
    EXPECT_FALSE(s.at(0).numara);
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold.
    EXPECT_EQ(hata([] { son_baglantilar_oku(R"([{"hedef":"h","ad":"a","numara":4294967296,"zaman":5}])"); }),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 42");
    EXPECT_EQ(hata([] { son_baglantilar_oku(R"([{"hedef":"h","ad":"a","zaman":5,"tur":null}])"); }),
              "expected value at line 1 column 40");
}

TEST(SurumJson, ReadCases) {
    Surum s = surum_oku(R"({"surum":"1.2.0","yapi":120,"boyut":1000,"sha256":"ab"})");
    // `notlar` is missing from the input and reads as empty text. Writing it as null is refused in
    // the next check, so missing and null differ here too.
    EXPECT_EQ(s, (Surum{"1.2.0", 120, 1000, "ab", ""}));
    EXPECT_EQ(hata([] { surum_oku(R"({"surum":"1","yapi":1,"boyut":1,"sha256":"a","notlar":null})"); }),
              "invalid type: null, expected a string at line 1 column 58");
    // A number in quotes is not converted, even when its text is all digits.
    EXPECT_EQ(hata([] { surum_oku(R"({"surum":"1","yapi":"12","boyut":1,"sha256":"a"})"); }),
              "invalid type: string \"12\", expected u64 at line 1 column 24");
    EXPECT_EQ(hata([] { surum_oku(R"(["1",1,1])"); }),
              "invalid length 3, expected struct Surum with 5 elements at line 1 column 9");
    EXPECT_EQ(hata([] { surum_oku(R"({"surum":"1","yapi":1,"boyut":1,"sha256":"a"}x)"); }),
              "trailing characters at line 1 column 46");
}
