/*
 * Checks the text that durations, input events, messages, containers and floating-point numbers
 * turn into. Several tests walk a table of values and expected texts, so a new case there is a new
 * row. A message held in an enclosing type such as SinyalMesaji prints as its own record, and the
 * enclosing type's name does not appear.
 */
#include "temel/bicim.hpp"

#include <gtest/gtest.h>

#include "mesaj/mesaj.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

TEST(Bicim, Durations) {
    // The largest unit that the value reaches is used and the rest becomes a decimal fraction
    // without trailing zeros: 1'000'001ns is 1.000001ms. Seconds are the top unit here, so 61s
    // stays 61s.
    const std::pair<std::chrono::nanoseconds, const char*> ornekler[] = {
        {12500us, "12.5ms"}, {0ns, "0ns"},      {999ns, "999ns"},   {1500ns, "1.5\u00B5s"}, {1ms, "1ms"},
        {1s, "1s"},          {1500ms, "1.5s"}, {1'000'001ns, "1.000001ms"}, {61s, "61s"}, {33333333ns, "33.333333ms"},
    };
    for (auto [d, metin] : ornekler) EXPECT_EQ(sure_metni(d), metin);
    EXPECT_EQ(ayikla(std::chrono::milliseconds(20)), "20ms");
}

TEST(Bicim, InputEventsAndRecords) {
    const std::pair<GirdiOlayi, const char*> ornekler[] = {
        {FareKonum{10, 65535}, "FareKonum { x: 10, y: 65535 }"},
        {FareTus{0, true}, "FareTus { tus: 0, basili: true }"},
        {Teker{0, -120}, "Teker { dx: 0, dy: -120 }"},
        {Tus{29, true, false}, "Tus { scancode: 29, genis: true, basili: false }"},
        {Karakter{U'ç'}, "Karakter('ç')"},
        {Karakter{U'\''}, "Karakter('\\'')"},
    };
    for (const auto& [olay, metin] : ornekler) EXPECT_EQ(ayikla(olay), metin);
}

TEST(Bicim, ListsOptionsTextsAndEmptyRecords) {
    EXPECT_EQ(ayikla(std::vector<std::uint32_t>{5123, 4980}), "[5123, 4980]");
    EXPECT_EQ(ayikla(std::vector<std::uint32_t>{}), "[]");
    EXPECT_EQ(ayikla(std::optional<std::string>{}), "None");
    EXPECT_EQ(ayikla(std::optional<std::string>{"a\"b\n"}), "Some(\"a\\\"b\\n\")");
    EXPECT_EQ(ayikla(SinyalMesaji{sinyal::Yok{"bulunamadı"}}), "Yok(\"bulunamadı\")");
    EXPECT_EQ(ayikla(SinyalMesaji{sinyal::Kayitli{123456789, 7171}}), "Kayitli { numara: 123456789, aktarici: 7171 }");
    EXPECT_EQ(ayikla(SinyalMesaji{sinyal::Durumlar{{true, false}}}), "Durumlar([true, false])");
    EXPECT_EQ(ayikla(OturumMesaji{OturumSonu{}}), "OturumSonu");
    EXPECT_EQ(ayikla(OturumMesaji{SayiBayt{1, 2}}), "SayiBayt { sayi: 1, bayt: 2 }");
}

TEST(Bicim, FloatsKeepADecimal) {
    const std::pair<double, const char*> ornekler[] = {
        {1.0, "1.0"}, {0.75, "0.75"}, {0.5, "0.5"}, {12.5, "12.5"}, {0.0, "0.0"}, {-2.0, "-2.0"}, {1e-7, "1e-7"}};
    for (auto [v, metin] : ornekler) EXPECT_EQ(ondalik_metni(v), metin);
    // The float must be formatted at its own precision: 0.1f widened to double would print as
    // 0.10000000149011612.
    EXPECT_EQ(ondalik_metni(0.1f), "0.1");
}

}  // namespace
