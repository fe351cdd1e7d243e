// Every decoder that peer bytes reach: it may refuse the input, but never crash, read out of
// bounds or reserve more than the input justifies (libFuzzer's -rss_limit_mb catches the last).
#include <cstddef>
#include <cstdint>

#include "hedef.hpp"
#include "mesaj/turler.hpp"

using namespace cekirdek;

namespace {
template <class T>
void dene(std::span<const std::uint8_t> b) {
    try {
        T v = coz<T>(b);
        // What decodes must encode back to a prefix of the input that decodes the same.
        Baytlar yeniden = kodla(v);
        if (!(coz<T>(yeniden) == v)) __builtin_trap();
    } catch (const CozmeHatasi&) {
    }
}
}  // namespace

NORVU_FUZZ_HEDEFI(mesaj_fuzz) {
    if (n == 0) return 0;
    std::span<const std::uint8_t> b(veri + 1, n - 1);
    switch (veri[0] % 6) {
        case 0: dene<OturumMesaji>(b); break;
        case 1: dene<SinyalMesaji>(b); break;
        case 2: dene<GirdiOlayi>(b); break;
        case 3: dene<KaroKaresi>(b); break;
        case 4: (void)datagram_coz(b); break;
        default:
            try {
                (void)merhaba_coz(b);
            } catch (const CozmeHatasi&) {
            }
            break;
    }
    return 0;
}
