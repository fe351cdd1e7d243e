// Tile updates from a hostile host: decoding and applying must fail cleanly or draw inside the canvas.
#include <cstddef>
#include <cstdint>

#include "goruntu/karo.hpp"
#include "hedef.hpp"

using namespace cekirdek;

NORVU_FUZZ_HEDEFI(karo_fuzz) {
    try {
        auto g = coz<KaroGuncellemesi>(std::span<const std::uint8_t>(veri, n));
        // Keep the canvas small so that size changes stay cheap.
        if (g.genislik > 512 || g.yukseklik > 512) return 0;
        Tuval t = tuval_yeni(200, 120);
        guncelleme_uygula(t, g);
        if (t.pikseller.size() != std::size_t(t.genislik) * t.yukseklik) __builtin_trap();
    } catch (const Hata&) {
    }
    return 0;
}
