#include "temel/konsol_metni.hpp"

#include <gtest/gtest.h>

using cekirdek::konsol_metni;

TEST(KonsolMetni, APeersControlCharactersNeverReachTheTerminal) {
    EXPECT_EQ(konsol_metni("Ayşe\x1b]0;x\x07\n"), "Ayşe\xEF\xBF\xBD]0;x\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(konsol_metni("Destek Ekibi"), "Destek Ekibi");
}
