// The identity file "kimlik.bin": magic, sealed blob, seed. The seeds sealed under the
// test key open, so mutations reach the unsealing as well as the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "uygulama/fuzz/kayit_denetimi.hpp"

namespace {
std::string klasor = "/tmp/norvu-kimlik-fuzz-XXXXXX";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The sealing key lives in a folder of this run only.
    if (::mkdtemp(klasor.data()) == nullptr) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(klasor, ec);
    });
    ::setenv("XDG_CONFIG_HOME", klasor.c_str(), 1);
    kayit_denetimi::deneme_anahtari_kur();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t n) {
    if (!kayit_denetimi::kimlik_dosyasi({veri, n})) __builtin_trap();
    return 0;
}
