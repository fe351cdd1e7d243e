/*
 * Compares yonetici_mi with the uid the kernel reports and checks how yonetici_olarak_calistir
 * fails and passes on exit codes. Each uid combination is taken on in a forked child that sends
 * its answer back through a pipe, so the test process keeps its own uids.
 */
#include "kayit/yetki.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temel/hata.hpp"

using namespace uygulama;

namespace {

// The effective uid as the kernel reports it ("Uid: real effective saved fs").
int etkin_uid() {
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    char b[4096];
    const ssize_t n = ::read(fd, b, sizeof b - 1);
    ::close(fd);
    if (n <= 0) return -1;
    b[n] = '\0';
    // The leading newline ties the match to the start of a line. For "Uid: 1000 0 0 0" the first
    // number is read only to reach the second, and the result is 0.
    const char* uid = std::strstr(b, "\nUid:");
    unsigned gercek = 0, etkin = 0;
    if (!uid || std::sscanf(uid, "\nUid: %u %u", &gercek, &etkin) != 2) return -1;
    return static_cast<int>(etkin);
}

// Crosses the pipe as raw bytes, so its members must stay plain values without pointers.
struct Kimlikler {
    int etkin;  // as the kernel reports it
    bool yonetici;
};

// In a child under the given real, effective and saved uids.
std::optional<Kimlikler> cocukta(uid_t gercek, uid_t etkin, uid_t saklanan) {
    int boru[2];
    if (::pipe(boru) != 0) return std::nullopt;
    const pid_t p = ::fork();
    if (p < 0) return std::nullopt;
    if (p == 0) {
        Kimlikler k{-1, false};
        if (::setresuid(gercek, etkin, saklanan) == 0) k = {etkin_uid(), yonetici_mi()};
        (void)!::write(boru[1], &k, sizeof k);
        ::_exit(0);
    }
    ::close(boru[1]);
    Kimlikler k{};
    // The parent's write end is closed by now, so a child that dies without writing gives end of
    // file here, not an endless wait.
    const bool okundu = ::read(boru[0], &k, sizeof k) == sizeof k;
    ::close(boru[0]);
    ::waitpid(p, nullptr, 0);
    if (!okundu) return std::nullopt;
    return k;
}

}  // namespace

TEST(Yetki, ElevatedMeansTheEffectiveUidIsRoot) {
    const int etkin = etkin_uid();
    ASSERT_GE(etkin, 0);
    EXPECT_EQ(yonetici_mi(), etkin == 0);
    if (etkin != 0) GTEST_SKIP() << "changing uids needs root";

    constexpr uid_t KIMSE = 65534;
    struct Durum {
        const char* ad;
        uid_t gercek, etkin, saklanan;
        bool yonetici;
    };
    const Durum durumlar[] = {
        {"root", 0, 0, 0, true},
        {"root that has put its rights aside", 0, KIMSE, 0, false},
        {"another user running with root's rights", KIMSE, 0, 0, true},
        {"another user", KIMSE, KIMSE, KIMSE, false},
    };
    for (const Durum& d : durumlar) {
        const std::optional<Kimlikler> k = cocukta(d.gercek, d.etkin, d.saklanan);
        ASSERT_TRUE(k) << d.ad;
        // A failed setresuid leaves -1 and false, which would pass the cases that expect false if
        // the uid were not checked first.
        ASSERT_EQ(k->etkin, int(d.etkin)) << d.ad << ": the child did not get its uids";
        EXPECT_EQ(k->yonetici, d.yonetici) << d.ad;
    }
}

TEST(Yetki, AMissingProgramFailsWithTheSystemText) {
    try {
        yonetici_olarak_calistir("/yok/boyle/bir/program", {});
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_TRUE(h.metin().ends_with("Böyle bir dosya ya da klasör yok")) << h.metin();
    }
}

// In the second call sh takes "sh" as $0 and the next argument as $1. Were that argument split or
// evaluated, the result would not be 0.
TEST(Yetki, AsRootTheProgramRunsDirectlyAndItsExitCodeComesBack) {
    if (!yonetici_mi()) GTEST_SKIP() << "needs root; otherwise the elevation prompt would appear";
    EXPECT_EQ(yonetici_olarak_calistir("/bin/sh", {"-c", "exit 3"}), 3u);
    // Arguments travel one by one: nothing in them is read by a shell.
    EXPECT_EQ(yonetici_olarak_calistir("/bin/sh", {"-c", "test \"$1\" = 'a b; exit 9'", "sh", "a b; exit 9"}), 0u);
}
