/*
 * Supplies the non-template side of the binary codec: a fixed text for each decode failure, UTF-8
 * conversion in both directions, and the reader's decoding of one character. Checking and tolerant
 * conversion are kept apart. utf8_gecerli rejects the whole input at the first bad sequence, while
 * utf8_coz carries on and puts U+FFFD in its place. Okuyucu::karakter belongs to the strict side:
 * it validates its bytes first and only then takes the scalar value from utf8_sira.
 */
#include "temel/ikili.hpp"

namespace cekirdek {

const char* cozme_metni(CozmeTuru t) {
    switch (t) {
        case CozmeTuru::Son: return "Hit the end of buffer, expected more data";
        case CozmeTuru::Varint: return "Found a varint that didn't terminate. Is the buffer corrupted?";
        case CozmeTuru::Mantiksal: return "Found a bool that wasn't 0 or 1";
        case CozmeTuru::Karakter: return "Found an invalid unicode char";
        case CozmeTuru::Utf8: return "Tried to parse invalid utf-8";
        case CozmeTuru::Secenek: return "Found an Option discriminant that wasn't 0 or 1";
        case CozmeTuru::BilinmeyenTur: return "Deserialize failed: unknown variant index";
    }
    // Reached only when t holds a value outside the named kinds.
    return "Deserialize failed";
}

CozmeHatasi::CozmeHatasi(CozmeTuru t) : Hata(cozme_metni(t)), tur_(t) {}

namespace {
// Length of the UTF-8 sequence at p (0 when it is not a valid one).
std::size_t utf8_sira(const std::uint8_t* p, std::size_t kalan, char32_t* deger) {
    // Reads p[0] before looking at kalan, so callers must pass at least one byte.
    std::uint8_t c = p[0];
    if (c < 0x80) {
        if (deger) *deger = c;
        return 1;
    }
    std::size_t n;
    char32_t v;
    char32_t en_az;
    if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, en_az = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, en_az = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, en_az = 0x10000;
    } else {
        return 0;
    }
    if (kalan < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // The smallest value allowed for each length rules out overlong forms: C0 80 has n = 2 and
    // yields v = 0, which is below 0x80, so the result is 0.
    if (v < en_az || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    if (deger) *deger = v;
    return n;
}
}  // namespace

bool utf8_gecerli(std::span<const std::uint8_t> b) {
    const std::uint8_t* p = b.data();
    std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // Tests the top bit of eight bytes at once; memcpy lets the load start at any
            // alignment. A block with a non-ASCII byte is left to the code below, which advances
            // one sequence at a time and then retries the fast loop.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t k = utf8_sira(p + i, n - i, nullptr);
        if (k == 0) return false;
        i += k;
    }
    return true;
}

std::string utf8_yaz(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::u32string utf8_coz(std::string_view s) {
    std::u32string o;
    o.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // n counts the continuation bytes after the lead byte: 0 for ASCII, 3 for a lead of F0 to
        // F7, and -1 for a byte that cannot start a sequence.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t k = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
        bool iyi = n >= 0 && i + std::size_t(n < 0 ? 0 : n) < s.size();
        for (int j = 1; iyi && j <= n; ++j) {
            const unsigned char d = s[i + j];
            if ((d >> 6) != 2) iyi = false;
            else k = k << 6 | (d & 0x3F);
        }
        static constexpr char32_t ALT[] = {0, 0x80, 0x800, 0x10000};
        // iyi is tested first because n may be -1, which must not index ALT.
        if (iyi && (k < ALT[n] || k > 0x10FFFF || (k >= 0xD800 && k <= 0xDFFF))) iyi = false;
        if (!iyi) {
            o += U'\uFFFD';
            // Only one byte is skipped, so decoding resumes inside the broken sequence: E2 82 41
            // gives U+FFFD, U+FFFD, then 'A'.
            ++i;
            continue;
        }
        o += k;
        i += std::size_t(n) + 1;
    }
    return o;
}

std::string utf8_kodla(std::u32string_view k32) {
    std::string o;
    o.reserve(k32.size());
    for (char32_t k : k32) {
        if (k < 0x80) {
            o += char(k);
        } else if (k < 0x800) {
            o += char(0xC0 | k >> 6), o += char(0x80 | (k & 0x3F));
        } else if (k < 0x10000) {
            o += char(0xE0 | k >> 12), o += char(0x80 | (k >> 6 & 0x3F)), o += char(0x80 | (k & 0x3F));
        } else {
            o += char(0xF0 | k >> 18), o += char(0x80 | (k >> 12 & 0x3F)), o += char(0x80 | (k >> 6 & 0x3F));
            o += char(0x80 | (k & 0x3F));
        }
    }
    return o;
}

char32_t Okuyucu::karakter() {
    auto n = varint<std::uint64_t>();
    // This limit comes before the check against the remaining bytes, so a length of 5 is reported
    // as Karakter even at the end of the buffer.
    if (n > 4) throw CozmeHatasi(CozmeTuru::Karakter);
    if (n > kalan()) throw CozmeHatasi(CozmeTuru::Son);
    std::span<const std::uint8_t> s{p_, static_cast<std::size_t>(n)};
    p_ += n;
    // utf8_gecerli accepts an empty span, so zero needs its own test; without it utf8_sira would
    // read a byte that does not belong to the character.
    if (n == 0 || !utf8_gecerli(s)) throw CozmeHatasi(CozmeTuru::Karakter);
    char32_t c = 0;
    utf8_sira(s.data(), s.size(), &c);
    return c;
}

}  // namespace cekirdek
