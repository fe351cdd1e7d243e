// Clipboard images a peer sends as PNG: decoded within the pixel limit or refused; what decodes
// encodes again and decodes back to the same pixels.
#include "cekirdek/fuzz/hedef.hpp"
#include "pano/pano.hpp"

using namespace uygulama;

NORVU_FUZZ_HEDEFI(pano_resmi_fuzz) {
    const auto r = png_coz(std::span(veri, n));
    if (!r) return 0;
    const std::uint64_t piksel = std::uint64_t(r->genislik) * r->yukseklik;
    if (piksel == 0 || piksel > sistem::PANO_AZAMI_PIKSEL || r->pikseller.size() != piksel * 4) __builtin_trap();
    (void)resim_parmak_izi(r->genislik, r->yukseklik, r->pikseller);
    // Re-encoding is costly for a large picture; the small ones show a round trip is exact.
    if (piksel > 65'536) return 0;
    const auto png = png_kodla(*r);
    if (!png) __builtin_trap();
    const auto geri = png_coz(*png);
    if (!geri || geri->genislik != r->genislik || geri->yukseklik != r->yukseklik || geri->pikseller != r->pikseller)
        __builtin_trap();
    return 0;
}
