// One fuzz target's entry point. The fuzz build makes it libFuzzer's; the test build gives each
// target a name of its own, so that one test can replay every seed corpus through every target.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef NORVU_TOHUM_OYNAT
#define NORVU_FUZZ_HEDEFI(ad) int ad(const std::uint8_t* veri, std::size_t n)
#else
#define NORVU_FUZZ_HEDEFI(ad) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t n)
#endif

namespace norvu_fuzz {

// Takes a fuzz input apart front to back; past the end every read gives zeros or nothing.
class FuzzGirdisi {
public:
    FuzzGirdisi(const std::uint8_t* veri, std::size_t n) : p_(veri), n_(n) {}
    bool bos() const { return n_ == 0; }
    std::uint8_t bayt() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint16_t iki() { return std::uint16_t(bayt() | (bayt() << 8)); }
    std::uint32_t dort() { return std::uint32_t(iki()) | (std::uint32_t(iki()) << 16); }
    // Up to `istenen` bytes, fewer at the end.
    const std::uint8_t* parca(std::size_t istenen, std::size_t& alinan) {
        alinan = istenen < n_ ? istenen : n_;
        const std::uint8_t* b = p_;
        p_ += alinan;
        n_ -= alinan;
        return b;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

}  // namespace norvu_fuzz
