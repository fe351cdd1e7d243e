// The QUIC library's allocator: reused blocks zeroed when asked, bytes kept through realloc,
// and the pages of many freed blocks given back.
#include "tasima/tasima.hpp"
#include "tasima/ic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <unistd.h>

using namespace cekirdek;

// The QUIC library's allocator: malloc below 1 KB, a pool of size classes (part pages, whole
// pages, reused with their later pages given back) up to 256 KB, malloc again above. Each size
// is taken twice, so that the second block is a reused one: zeroed when asked, its bytes kept
// through a realloc to every other size, and nothing counted once all is freed.
TEST(Tasima, LibraryAllocatorZeroesReusedBlocksAndKeepsBytesThroughRealloc) {
    const ngtcp2_mem& m = tasima_ic::KUTUPHANE_BELLEGI;
    const std::size_t boylar[] = {100, 1000, 1100, 4080, 4096, 8216, 12184, 70000, 262000, 300000};
    const std::uint64_t bas = kutuphane_bellegi();
    auto sifir_mi = [](const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
    };
    for (std::size_t n : boylar) {
        for (int tur = 0; tur < 2; ++tur) {
            auto* p = static_cast<unsigned char*>(m.calloc(1, n, m.user_data));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(sifir_mi(p, n)) << n << " bytes, round " << tur;
            std::memset(p, 0xA5, n);  // dirty, every page of it, for the next round
            m.free(p, m.user_data);
        }
    }
    for (std::size_t n : boylar) {
        for (std::size_t y : boylar) {
            auto* p = static_cast<unsigned char*>(m.malloc(n, m.user_data));
            ASSERT_NE(p, nullptr);
            for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + n);
            auto* q = static_cast<unsigned char*>(m.realloc(p, y, m.user_data));
            ASSERT_NE(q, nullptr);
            bool ayni = true;
            for (std::size_t i = 0; i < std::min(n, y); ++i) ayni = ayni && q[i] == static_cast<unsigned char>(i * 7 + n);
            EXPECT_TRUE(ayni) << n << " -> " << y;
            std::memset(q, 1, y);  // the whole new size is usable
            m.free(q, m.user_data);
        }
    }
    EXPECT_EQ(kutuphane_bellegi(), bas);
    EXPECT_EQ(m.realloc(m.malloc(5000, m.user_data), 0, m.user_data), nullptr);
    EXPECT_EQ(kutuphane_bellegi(), bas);
}

// Freed blocks keep their pages while their class has only a few free ones, so that the next
// connections reuse them without faults; once thousands of connections are gone at once, the
// pages of what lies beyond those few go back to the system.
TEST(Tasima, LibraryAllocatorGivesBackThePagesOfManyFreedBlocks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes every block";
#endif
    auto yerlesik_kb = [] {
        std::ifstream f("/proc/self/statm");
        long toplam = 0, yerlesik = 0;
        f >> toplam >> yerlesik;
        return yerlesik * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    const ngtcp2_mem& m = tasima_ic::KUTUPHANE_BELLEGI;
    constexpr std::size_t FAZLA = 3000, N = tasima_ic::HAVUZDA_SICAK_BLOK + FAZLA, BOY = 12000;  // three pages each
    std::vector<void*> bloklar;
    for (std::size_t i = 0; i < N; ++i) {
        void* p = m.malloc(BOY, m.user_data);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, BOY);
        bloklar.push_back(p);
    }
    const long dolu = yerlesik_kb();
    for (void* p : bloklar) m.free(p, m.user_data);
    const long bos = yerlesik_kb();
    // Those beyond the ones kept give back two of their three pages each: about 23 MB.
    EXPECT_GT(dolu - bos, long(FAZLA * 8 * 3 / 4)) << "KB resident with the blocks: " << dolu << ", after: " << bos;
    // Taken again, they are whole and zero when asked.
    for (void*& p : bloklar) {
        p = m.calloc(1, BOY, m.user_data);
        auto* b = static_cast<unsigned char*>(p);
        ASSERT_TRUE(std::all_of(b, b + BOY, [](unsigned char c) { return c == 0; }));
    }
    for (void* p : bloklar) m.free(p, m.user_data);
}
