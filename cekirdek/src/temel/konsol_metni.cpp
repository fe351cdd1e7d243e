/*
 * Turns arbitrary bytes into one displayable line and writes such lines to standard error.
 * konsol_metni walks the input one sequence at a time: utf8_boyu measures and validates, coz
 * computes the character, and denetim_karakteri_mi decides whether it is kept or replaced by
 * U+FFFD.
 */
#include "temel/konsol_metni.hpp"

#include <cstdio>

namespace cekirdek {

namespace {

constexpr std::string_view YERINE = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_boyu(std::string_view s) {
    // b does no bounds check: s must not be empty, and later bytes are read only after devam has
    // confirmed them.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms.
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

// Relies on a length from utf8_boyu; 0 would fall into the four-byte case, so it has to be
// filtered out first.
char32_t coz(std::string_view s, std::size_t n) {
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    switch (n) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

}  // namespace

bool denetim_karakteri_mi(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string konsol_metni(std::string_view s, Sekme sekme) {
    std::string r;
    r.reserve(s.size());
    while (!s.empty()) {
        const std::size_t n = utf8_boyu(s);
        // A broken byte is shown as one mark, and so is each control.
        if (n == 0) {
            r += YERINE;
            // Drops a single byte so that valid text after it survives: C3 followed by 'A' gives
            // one mark and then 'A'.
            s.remove_prefix(1);
            continue;
        }
        const char32_t c = coz(s, n);
        if (denetim_karakteri_mi(c) && !(c == '\t' && sekme == Sekme::koru)) r += YERINE;
        else r += s.substr(0, n);
        s.remove_prefix(n);
    }
    return r;
}

void hata_satiri(std::string_view s) {
    std::string satir = konsol_metni(s);
    // Added after the cleaning, which would have replaced it as a control character.
    satir += '\n';
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    std::fflush(stderr);
}

}  // namespace cekirdek
