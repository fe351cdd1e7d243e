/*
 * Cleans, folds, counts and splits UTF-8 text without changing the process locale. Trimming, case
 * mapping and lossy decoding rest on one strict decoder, skaler_coz, whose result of 0 marks a
 * broken sequence that each caller handles in its own way. The counting and slicing helpers look
 * only at continuation bytes and do not validate. Functions returning string_view point into the
 * caller's text, which has to outlive the result.
 */
#include "kayit/metin.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "temel/ikili.hpp"

namespace uygulama {

namespace {

// Decodes one scalar at s[i]; returns its length, or 0 for an invalid sequence.
std::size_t skaler_coz(std::string_view s, std::size_t i, char32_t& c) {
    // Reads without a bounds check, so i must lie inside s, and the length test below must come
    // before any continuation byte is read.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char b0 = b(0);
    std::size_t n;
    char32_t en_kucuk;
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The lead byte gives the length, its payload bits and the smallest value that needs that
        // length. For C4 B1, c starts as 4 and becomes (4 << 6) | 0x31 = 0x131.
        n = 2, c = b0 & 0x1F, en_kucuk = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, c = b0 & 0x0F, en_kucuk = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, c = b0 & 0x07, en_kucuk = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
    // which is below 0x80, so it fails.
    if (c < en_kucuk || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool beyaz_mi(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

locale_t utf8_yerel() {
    // Created once, on first use, and kept for the life of the process. It is null when newlocale
    // fails, so users of it have to test it.
    static locale_t yerel = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return yerel;
}

// Without a locale nothing counts as a letter, so no sigma is treated as final.
bool harf_mi(char32_t c, locale_t yerel) { return yerel && iswalpha_l(static_cast<wint_t>(c), yerel); }

// A capital sigma that ends a word: a letter before it and none after it.
bool sozcuk_sonu_mu(std::string_view s, std::size_t bas, std::size_t son, locale_t yerel) {
    // bas and son are the byte offsets before and after the sigma. In "ΟΔΟΣ" they are 6 and 8: the
    // letter before starts at 4 and the text ends at 8, so the sigma is final. A sigma alone has
    // no letter before it and is not.
    if (bas == 0) return false;
    std::size_t k = bas - 1;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    char32_t once;
    if (skaler_coz(s, k, once) == 0 || !harf_mi(once, yerel)) return false;
    char32_t sonra;
    return son >= s.size() || skaler_coz(s, son, sonra) == 0 || !harf_mi(sonra, yerel);
}

}  // namespace

std::string_view bosluk_kirp(std::string_view s) {
    std::size_t bas = 0;
    while (bas < s.size()) {
        char32_t c;
        std::size_t n = skaler_coz(s, bas, c);
        // A broken sequence stops the trimming, so invalid bytes stay in the result.
        if (n == 0 || !beyaz_mi(c)) break;
        bas += n;
    }
    std::size_t son = s.size();
    while (son > bas) {
        // Step back to the start of the last scalar.
        std::size_t k = son - 1;
        while (k > bas && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && son - k < 4) --k;
        char32_t c;
        std::size_t n = skaler_coz(s, k, c);
        // The decoded length must reach exactly to son; otherwise the tail holds stray or cut-off
        // bytes and is kept.
        if (n != son - k || !beyaz_mi(c)) break;
        son = k;
    }
    return s.substr(bas, son - bas);
}

std::string_view ascii_kirp(std::string_view s) {
    auto beyaz = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (!s.empty() && beyaz(s.front())) s.remove_prefix(1);
    while (!s.empty() && beyaz(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Maps every scalar through `donustur` (which appends its mapping); invalid bytes stay as they are.
template <class F>
std::string harfleri_donustur(std::string_view s, F donustur) {
    std::string out;
    // Only a first guess, since a mapping can grow: "İ" takes two bytes and its lower-case form
    // three.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        std::size_t n = skaler_coz(s, i, c);
        // Copies one byte and tries again at the next, so a valid scalar right after a broken byte
        // is still mapped.
        if (n == 0) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        donustur(out, c, i, i + n);
        i += n;
    }
    return out;
}

}  // namespace

std::string kucuk_harf(std::string_view s) {
    locale_t yerel = utf8_yerel();
    return harfleri_donustur(s, [&](std::string& out, char32_t c, std::size_t bas, std::size_t son) {
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
        } else if (c == 0x130) {
            // The one unconditional lower-case mapping to two scalars.
            out += "i\xCC\x87";
        } else if (c == 0x3A3 && sozcuk_sonu_mu(s, bas, son, yerel)) {
            out += "\xCF\x82";  // final sigma
        } else {
            // When no locale could be made, characters outside ASCII pass through unchanged; the
            // ASCII branch above does not need one.
            char32_t k = yerel ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), yerel)) : c;
            out += cekirdek::utf8_yaz(k);
        }
    });
}

std::string turkce_kucult(std::string_view s) {
    std::string t;
    t.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both Turkish letters must be replaced before kucuk_harf runs, which would turn "I" into
        // "i". "ISI" thus gives "ısı" and "İZMİR" gives "izmir". Comparing bytes is enough, as
        // neither 'I' nor C4 can be a continuation byte.
        if (s[i] == 'I') {
            t += "\xC4\xB1";  // ı
        } else if (s[i] == '\xC4' && i + 1 < s.size() && s[i + 1] == '\xB0') {
            t += 'i';  // İ
            ++i;
        } else {
            t += s[i];
        }
    }
    return kucuk_harf(t);
}

std::string buyuk_harf(std::string_view s) {
    locale_t yerel = utf8_yerel();
    return harfleri_donustur(s, [&](std::string& out, char32_t c, std::size_t, std::size_t) {
        if (c < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c));
        } else if (c == 0xDF) {
            out += "SS";  // the one common upper-case mapping to two scalars
        } else {
            char32_t b = yerel ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), yerel)) : c;
            out += cekirdek::utf8_yaz(b);
        }
    });
}

std::string ascii_kucuk(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::size_t skaler_sayisi(std::string_view s) {
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes: "şifre" has six bytes and gives 5.
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string_view ilk_skalerler(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Stops at the lead byte after the n-th scalar, so that scalar keeps its continuation
            // bytes. For "şif" and n = 1 the loop ends at offset 2.
            if (n == 0) break;
            --n;
        }
    }
    return s.substr(0, i);
}

std::string utf8_kayipli(std::string_view bayt) {
    std::string out;
    out.reserve(bayt.size());
    for (std::size_t i = 0; i < bayt.size();) {
        char32_t c;
        std::size_t n = skaler_coz(bayt, i, c);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the bytes that belong to the broken sequence's start, as one replacement.
            ++i;
            // For E2 82 followed by "A", the first byte fails to decode, 82 is skipped here, and
            // the output is one U+FFFD and then "A".
            while (i < bayt.size() && (static_cast<unsigned char>(bayt[i]) & 0xC0) == 0x80) {
                char32_t d;
                if (skaler_coz(bayt, i, d) != 0) break;
                ++i;
            }
            continue;
        }
        out.append(bayt.substr(i, n));
        i += n;
    }
    return out;
}

std::size_t skaler_boyu(std::string_view s, std::size_t i) {
    // The result is at least 1, so a loop that advances by it makes progress even on a stray byte.
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

std::vector<std::string_view> sozcuklere_bol(std::string_view s) {
    std::vector<std::string_view> r;
    std::size_t bas = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = skaler_boyu(s, i);
        // A single character that trims to nothing is white space.
        if (bosluk_kirp(s.substr(i, n)).empty()) {
            // Blanks in a row give no empty pieces: for "a  b" the second blank finds i equal to
            // bas and pushes nothing.
            if (i > bas) r.push_back(s.substr(bas, i - bas));
            bas = i + n;
        }
        i += n;
    }
    if (s.size() > bas) r.push_back(s.substr(bas));
    return r;
}

}  // namespace uygulama
