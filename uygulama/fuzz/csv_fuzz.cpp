// A CSV file for the address-book import, read as the preview and the console command read it.
#include <cstddef>
#include <cstdint>

#include "uygulama/fuzz/kayit_denetimi.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t n) {
    if (!kayit_denetimi::csv({veri, n})) __builtin_trap();
    return 0;
}
