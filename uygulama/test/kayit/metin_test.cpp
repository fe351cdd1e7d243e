/*
 * Checks the text helpers for case, trimming, scalar counts and broken UTF-8, none of which follow
 * the Turkish rules for i.
 */
#include "kayit/metin.hpp"

#include <gtest/gtest.h>

using namespace uygulama;

TEST(Metin, FullLowerCaseNotTheTurkishOne) {
    struct Durum {
        const char* girdi;
        const char* beklenen;
    } durumlar[] = {
        {"İsim", "i\xCC\x87sim"}, {"ISIM", "isim"}, {"ŞUBE Çorum ĞÖÜ", "şube çorum ğöü"},
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."}, {"Σ", "σ"},           {"Ab\xFF" "C", "ab\xFF" "c"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(kucuk_harf(d.girdi), d.beklenen) << d.girdi;
}

// Both i and ı become I, and the result can have more letters: ß gives SS.
TEST(Metin, FullUpperCaseNotTheTurkishOne) {
    struct Durum {
        const char* girdi;
        const char* beklenen;
    } durumlar[] = {
        {"ışık ilke", "IŞIK ILKE"}, {"Sık kullanılanlar", "SIK KULLANILANLAR"}, {"Adres defteri", "ADRES DEFTERI"},
        {"straße", "STRASSE"},      {"ğöüç", "ĞÖÜÇ"},                           {"ab\xFF" "c", "AB\xFF" "C"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(buyuk_harf(d.girdi), d.beklenen) << d.girdi;
}

// bosluk_kirp also removes the no-break and ideographic spaces, while ascii_kirp keeps them.
TEST(Metin, UnicodeWhiteSpaceIsTrimmed) {
    EXPECT_EQ(bosluk_kirp("\xC2\xA0\t a b \xE3\x80\x80\n"), "a b");
    EXPECT_EQ(bosluk_kirp("   "), "");
    EXPECT_EQ(bosluk_kirp("ş"), "ş");
    EXPECT_EQ(ascii_kirp("\xC2\xA0 x "), "\xC2\xA0 x");
}

TEST(Metin, ScalarsAndLossyDecoding) {
    EXPECT_EQ(skaler_sayisi("şşş"), 3u);
    EXPECT_EQ(ilk_skalerler("aşbc", 2), "aş");
    EXPECT_EQ(ilk_skalerler("ab", 5), "ab");
    // The stray 0xFF and the cut-off sequence at the end each become one replacement character.
    EXPECT_EQ(utf8_kayipli("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(utf8_kayipli("çğ"), "çğ");
}
