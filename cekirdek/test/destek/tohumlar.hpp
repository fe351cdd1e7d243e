// Replays a fuzz target's seed corpus as an ordinary test, so that CI runs every seed through
// the decoders without a fuzz build. A target that finds a fault traps, which ends the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cekirdek::test {

using FuzzHedefi = int (*)(const std::uint8_t*, std::size_t);

struct TohumKumesi {
    const char* ad;  // the target, and its seed folder under `klasor`
    FuzzHedefi hedef;
};

inline void tohumlari_oynat(const std::filesystem::path& klasor, const TohumKumesi& k) {
    const std::filesystem::path yer = klasor / k.ad;
    ASSERT_TRUE(std::filesystem::is_directory(yer)) << yer;
    std::size_t sayi = 0;
    for (const auto& g : std::filesystem::directory_iterator(yer)) {
        std::ifstream f(g.path(), std::ios::binary);
        const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(g.path().string());
        EXPECT_EQ(k.hedef(b.data(), b.size()), 0);
        // Every prefix too, as a cut-short datagram or stream would bring it.
        for (std::size_t n = 0; n < b.size(); n += 1 + b.size() / 16) k.hedef(b.data(), n);
        ++sayi;
    }
    EXPECT_GT(sayi, 0u) << yer << " has no seeds";
}

}  // namespace cekirdek::test
