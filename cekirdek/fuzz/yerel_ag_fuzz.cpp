// LAN replies from any device on the network, as the viewer reads them and prints the found
// line: the printed name holds no control character and is well-formed UTF-8, and what a host's
// responder builds from a name reads back with the same number and port.
#include <string>
#include <string_view>

#include "baglanti/kesif.hpp"
#include "hedef.hpp"
#include "temel/konsol_metni.hpp"

using namespace cekirdek;

namespace {

void satirda_kalir(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) __builtin_trap();
    }
    // Clean text stays as it is: it is well-formed UTF-8 without controls.
    if (konsol_metni(s) != s) __builtin_trap();
}

}  // namespace

NORVU_FUZZ_HEDEFI(yerel_ag_fuzz) {
    const std::string_view d(reinterpret_cast<const char*>(veri), n);
    satirda_kalir(konsol_metni(d));
    const auto y = yerel_ag_yaniti_coz(d);
    if (!y) return 0;
    satirda_kalir(konsol_metni(y->ad));
    const auto geri = yerel_ag_yaniti_coz(yerel_ag_yaniti(y->numara, y->port, y->ad));
    if (!geri || geri->numara != y->numara || geri->port != y->port) __builtin_trap();
    if (geri->ad.find(';') != std::string::npos) __builtin_trap();
    return 0;
}
