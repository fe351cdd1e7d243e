#include "temel/konsol_metni.hpp"

#include <gtest/gtest.h>

using cekirdek::konsol_metni;
using cekirdek::Sekme;

namespace {
constexpr const char* R = "\xEF\xBF\xBD";
std::string r(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += R;
    return s;
}
}  // namespace

TEST(KonsolMetni, APeersControlCharactersNeverReachTheTerminal) {
    EXPECT_EQ(konsol_metni("Ayşe\x1b]0;x\x07\n"), "Ayşe\xEF\xBF\xBD]0;x\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(konsol_metni("Destek Ekibi"), "Destek Ekibi");
}

TEST(KonsolMetni, C1ControlsAndBrokenUtf8BecomeReplacementMarks) {
    struct Durum {
        std::string girdi, beklenen;
    };
    for (const auto& d : std::vector<Durum>{
             {"a\xC2\x9B" "31mb", "a" + r(1) + "31mb"},            // CSI as one C1 character
             {"\xC2\x85x\xC2\x80\xC2\x9F", r(1) + "x" + r(2)},    // NEL and the two ends of C1
             {"\xC2\xA0\xC3\xA7", "\xC2\xA0\xC3\xA7"},              // no-break space and ç stay
             {"\x9B" "31m", r(1) + "31m"},                         // a lone C1 byte is not UTF-8
             {"\xC0\x8A", r(2)},                                    // overlong line feed
             {"\xE0\x80\x8A", r(3)},                                // overlong, three bytes
             {"\xED\xA0\x80", r(3)},                                // surrogate
             {"\xF4\x90\x80\x80", r(4)},                            // above U+10FFFF
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},            // four bytes, well formed
             {"ab\xE2\x82", "ab" + r(2)},                           // cut short at the end
             {"\xE2\x82\n", r(3)},                                  // cut short before a line feed
             {"a\xE2\x80\xA8" "b\xE2\x80\xA9", "a" + r(1) + "b" + r(1)},   // line and paragraph separators
             {std::string("x\0y", 3), "x" + r(1) + "y"},
         })
        EXPECT_EQ(konsol_metni(d.girdi), d.beklenen) << d.girdi;
}

// A file name that reverses what follows it would show "exe.txt" as "txt.exe": every bidi control
// goes, while joiners and the marks of other scripts stay text.
TEST(KonsolMetni, BidiControlsGoAndJoinersStay) {
    struct Durum {
        std::string girdi, beklenen;
    };
    for (const auto& d : std::vector<Durum>{
             {"fatura\xE2\x80\xAEtxt.exe", "fatura" + r(1) + "txt.exe"},                // U+202E
             {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", r(4)},            // U+202A-U+202D
             {"\xE2\x81\xA6x\xE2\x81\xA7x\xE2\x81\xA8x\xE2\x81\xA9", r(1) + "x" + r(1) + "x" + r(1) + "x" + r(1)},
             {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", r(3)},                               // ALM, LRM, RLM
             {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},  // ZWJ emoji
             {"\xD9\x85\xE2\x80\x8C\xD9\x86", "\xD9\x85\xE2\x80\x8C\xD9\x86"},        // ZWNJ in Persian
             {"\xE2\x80\x8B\xEF\xBB\xBF", "\xE2\x80\x8B\xEF\xBB\xBF"},                  // zero width space, BOM
         })
        EXPECT_EQ(konsol_metni(d.girdi), d.beklenen) << d.girdi;
}

TEST(KonsolMetni, ATabStaysOnlyWhereTheLineKeepsIt) {
    EXPECT_EQ(konsol_metni("ad\tdeğer\n"), "ad" + r(1) + "değer" + r(1));
    EXPECT_EQ(konsol_metni("ad\tdeğer\n", Sekme::koru), "ad\tdeğer" + r(1));
    EXPECT_EQ(konsol_metni("\r\x0b\x0c\x7f", Sekme::koru), r(4));
}
