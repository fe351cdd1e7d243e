#include "kayit/yetki.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "temel/hata.hpp"

using namespace uygulama;

TEST(Yetki, RootIsElevated) { EXPECT_EQ(yonetici_mi(), ::geteuid() == 0); }

TEST(Yetki, AMissingProgramFailsWithTheSystemText) {
    try {
        yonetici_olarak_calistir("/yok/boyle/bir/program", {});
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_TRUE(h.metin().ends_with("(0x80070002)")) << h.metin();
    }
}

TEST(Yetki, AsRootTheProgramRunsDirectlyAndItsExitCodeComesBack) {
    if (!yonetici_mi()) GTEST_SKIP() << "needs root; otherwise the elevation prompt would appear";
    EXPECT_EQ(yonetici_olarak_calistir("/bin/sh", {"-c", "exit 3"}), 3u);
    // Arguments travel one by one: nothing in them is read by a shell.
    EXPECT_EQ(yonetici_olarak_calistir("/bin/sh", {"-c", "test \"$1\" = 'a b; exit 9'", "sh", "a b; exit 9"}), 0u);
}
