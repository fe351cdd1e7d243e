#include "temel/konsol_metni.hpp"

namespace cekirdek {

namespace {

constexpr std::string_view YERINE = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_boyu(std::string_view s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return devam(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!devam(1) || !devam(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;
        if (c == 0xED && b(1) >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!devam(1) || !devam(2) || !devam(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

std::string konsol_metni(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    while (!s.empty()) {
        const std::size_t n = utf8_boyu(s);
        const auto c = static_cast<unsigned char>(s[0]);
        // C0, DEL and C1 (U+0080-U+009F, C2 80-C2 9F) steer terminals; a broken byte is shown as one mark.
        const bool denetim = n == 1 ? (c < 0x20 || c == 0x7F)
                                    : n == 2 && c == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0;
        if (n == 0 || denetim) r += YERINE;
        else r += s.substr(0, n);
        s.remove_prefix(n == 0 ? 1 : n);
    }
    return r;
}

}  // namespace cekirdek
