#include "temel/konsol_metni.hpp"

namespace cekirdek {

std::string konsol_metni(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) r += "\xEF\xBF\xBD";
        else r += static_cast<char>(c);
    }
    return r;
}

}  // namespace cekirdek
