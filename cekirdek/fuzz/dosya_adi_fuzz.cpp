// Names a peer offers with its files and lists in a folder listing, made into local names: a
// relative path of at most 32 components, each non-empty, not "." or "..", without separators or
// control characters, well-formed UTF-8, short enough for a free-name suffix.
#include <string>
#include <string_view>

#include "dosya/dosya.hpp"
#include "hedef.hpp"
#include "temel/konsol_metni.hpp"
#include "mesaj/turler.hpp"

using namespace cekirdek;

namespace {

void bilesen_guvenli(std::string_view s) {
    if (s.empty() || s == "." || s == ".." || s.size() > 255 - 12) __builtin_trap();
    if (s.find_first_of("/\\") != std::string_view::npos) __builtin_trap();
    // No control and nothing that is not UTF-8: the console cleaner finds nothing to change.
    if (konsol_metni(s) != s) __builtin_trap();
    if (s.front() == ' ' || s.back() == ' ' || s.front() == '.' || s.back() == '.') __builtin_trap();
}

void ad_guvenli(std::string_view ad) {
    bilesen_guvenli(ad_temizle_ek(ad));
    const fs::path p = ad_temizle(ad);
    if (p.empty() || p.is_absolute() || p.has_root_name()) __builtin_trap();
    int adet = 0;
    for (const fs::path& b : p) {
        bilesen_guvenli(b.native());
        ++adet;
    }
    if (adet > 32) __builtin_trap();
}

}  // namespace

NORVU_FUZZ_HEDEFI(dosya_adi_fuzz) {
    if (n == 0) return 0;
    const std::span<const std::uint8_t> b(veri + 1, n - 1);
    if (veri[0] % 2 == 0) {
        ad_guvenli(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return 0;
    }
    // A listing or an offer as a message: every name in it is what a download would create.
    try {
        const OturumMesaji m = coz<OturumMesaji>(b);
        if (auto* d = std::get_if<DizinIcerigi>(&m)) {
            ad_guvenli(d->yol);
            for (const DizinOgesi& o : d->ogeler) ad_guvenli(o.ad);
        } else if (auto* t = std::get_if<DosyaTeklifi>(&m)) {
            ad_guvenli(t->ad);
        }
    } catch (const CozmeHatasi&) {
    }
    return 0;
}
