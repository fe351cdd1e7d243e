// The compact binary encoding of every peer and signalling message.
//
// A wire struct names its fields once with ALANLAR; the encoder, the decoder, the debug
// form and the tests all walk that one list. Nothing else writes or parses these bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "temel/hata.hpp"

namespace cekirdek {

using Baytlar = std::vector<std::uint8_t>;
using Anahtar32 = std::array<std::uint8_t, 32>;

// Fields in wire order. `Tur` is the struct's own name (for the debug form).
#define ALANLAR(Tur, ...) ALANLAR_ORTAK_(Tur, false, __VA_ARGS__)
// The same for a record whose fields have no names of their own (debug form `Tur(a, b)`).
#define ALANLAR_SIRALI(Tur, ...) ALANLAR_ORTAK_(Tur, true, __VA_ARGS__)

// Both overloads pass the fields to a_ in one call: the const one serves Yazici, the other lets
// Okuyucu assign to them. The argument order is the wire order, so moving, adding or removing a
// field changes the encoding. A field left out of the list is not encoded, though the defaulted
// comparison still looks at it.
#define ALANLAR_ORTAK_(Tur, sirali, ...)                             \
    static constexpr std::string_view tur_adi = #Tur;                \
    static constexpr std::string_view alan_adlari = #__VA_ARGS__;    \
    static constexpr bool sirali_kayit = sirali;                     \
    template <class A_>                                              \
    void alanlar(A_& a_) {                                           \
        a_(__VA_ARGS__);                                             \
    }                                                                \
    template <class A_>                                              \
    void alanlar(A_& a_) const {                                     \
        a_(__VA_ARGS__);                                             \
    }                                                                \
    bool operator==(const Tur&) const = default;

// Recognises a record by the two static members that the macro adds, which is how Yazici and
// Okuyucu choose their record branch.
template <class T>
concept AlanliKayit = requires { T::tur_adi; T::alan_adlari; };

// Decode failures; each kind has one fixed text.
// (no `Bool`: X11 defines it as a macro)
enum class CozmeTuru { Son, Varint, Mantiksal, Karakter, Utf8, Secenek, BilinmeyenTur };

// Being a Hata, it can pass through baglamla, but what comes out there is a plain Hata with a
// longer chain. Code that needs tur() must catch this type before such a wrapper does.
class CozmeHatasi : public Hata {
public:
    explicit CozmeHatasi(CozmeTuru t);
    CozmeTuru tur() const noexcept { return tur_; }

private:
    CozmeTuru tur_;
};

const char* cozme_metni(CozmeTuru t);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool utf8_gecerli(std::span<const std::uint8_t> b);
inline bool utf8_gecerli(std::string_view s) {
    return utf8_gecerli({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
// UTF-8 of one scalar value (U+FFFD for a value that is not one).
std::string utf8_yaz(char32_t c);
// UTF-8 to scalar values; every invalid sequence becomes U+FFFD.
std::u32string utf8_coz(std::string_view s);
std::string utf8_kodla(std::u32string_view k);

// An optional '+', then one or more ASCII digits, fitting in T; none for anything else.
template <class T>
std::optional<T> onluk_coz(std::string_view s) {
    // The limit test below works in uint64_t and has no notion of a minus sign, hence unsigned
    // types only.
    static_assert(std::is_unsigned_v<T>);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto r = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, so v cannot overflow. For uint8_t, "255" reaches v = 25, r =
        // 5 and the limit (255 - 5) / 10 = 25, so it passes; "256" has the limit 249 / 10 = 24 and
        // is refused.
        if (v > (std::numeric_limits<T>::max() - r) / 10) return std::nullopt;
        v = v * 10 + r;
    }
    return static_cast<T>(v);
}

namespace ayrinti {
template <class T>
struct liste_mi : std::false_type {};
template <class T, class A>
struct liste_mi<std::vector<T, A>> : std::true_type {};
template <class T>
struct dizi_mi : std::false_type {};
template <class T, std::size_t N>
struct dizi_mi<std::array<T, N>> : std::true_type {};
template <class T>
struct secenek_mi : std::false_type {};
template <class T>
struct secenek_mi<std::optional<T>> : std::true_type {};
template <class T>
struct birlesim_mi : std::false_type {};
template <class... T>
struct birlesim_mi<std::variant<T...>> : std::true_type {};
// Depends on a template parameter so that the static_assert using it fires only when an
// unsupported type really reaches that branch.
template <class>
inline constexpr bool desteksiz = false;
}  // namespace ayrinti

// Lists never reserve more than this many bytes of element storage before their elements arrive.
inline constexpr std::size_t AZAMI_ON_AYIRMA = 1'048'576;

// Appends encoded values to a byte list owned by the caller. It holds only a reference, so the
// list must outlive the writer, and bytes already in it stay in front.
class Yazici {
public:
    explicit Yazici(Baytlar& hedef) : b_(hedef) {}

    // Writes seven bits per byte, lowest group first, with the top bit set while more follow: 300
    // becomes AC 02. Ten bytes are enough for 64 bits, and the do-while makes zero come out as one
    // 00 byte.
    void varint(std::uint64_t v) {
        std::uint8_t t[10];
        int n = 0;
        do {
            std::uint8_t c = v & 0x7F;
            v >>= 7;
            if (v) c |= 0x80;
            t[n++] = c;
        } while (v);
        b_.insert(b_.end(), t, t + n);
    }

    // Called by alanlar with all fields of a record. The comma fold writes them strictly left to
    // right, with no separators, names or count.
    template <class... T>
    void operator()(const T&... v) {
        (yaz(v), ...);
    }

    template <class T>
    void yaz(const T& v) {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            b_.push_back(v ? 1 : 0);
        } else if constexpr (std::is_same_v<U, std::uint8_t>) {
            b_.push_back(v);
        } else if constexpr (std::is_same_v<U, std::uint16_t> || std::is_same_v<U, std::uint32_t> ||
                             std::is_same_v<U, std::uint64_t>) {
            varint(v);
        } else if constexpr (std::is_same_v<U, std::int16_t> || std::is_same_v<U, std::int32_t>) {
            using B = std::make_unsigned_t<U>;
            constexpr int w = sizeof(U) * 8;
            // Zigzag mapping keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3.
            // The right shift yields all ones for a negative v, and the casts to B cut off the
            // bits that integer promotion adds to 16-bit values.
            varint(static_cast<B>(static_cast<B>(static_cast<B>(v) << 1) ^ static_cast<B>(v >> (w - 1))));
        } else if constexpr (std::is_same_v<U, char32_t>) {
            auto s = utf8_yaz(v);
            varint(s.size());
            b_.insert(b_.end(), s.begin(), s.end());
        } else if constexpr (std::is_same_v<U, std::string>) {
            varint(v.size());
            b_.insert(b_.end(), v.begin(), v.end());
        } else if constexpr (std::is_same_v<U, Baytlar>) {
            varint(v.size());
            b_.insert(b_.end(), v.begin(), v.end());
        } else if constexpr (ayrinti::liste_mi<U>::value) {
            varint(v.size());
            for (const auto& e : v) yaz(e);
        } else if constexpr (ayrinti::dizi_mi<U>::value) {
            // The length of an array is part of its type, so no count is written and the reader
            // must use the same N.
            if constexpr (std::is_same_v<typename U::value_type, std::uint8_t>)
                b_.insert(b_.end(), v.begin(), v.end());
            else
                for (const auto& e : v) yaz(e);
        } else if constexpr (ayrinti::secenek_mi<U>::value) {
            if (v) {
                b_.push_back(1);
                yaz(*v);
            } else {
                b_.push_back(0);
            }
        } else if constexpr (ayrinti::birlesim_mi<U>::value) {
            // The position of the alternative is its tag on the wire, so reordering the variant's
            // types changes the format.
            varint(v.index());
            std::visit([&](const auto& d) { yaz(d); }, v);
        } else if constexpr (AlanliKayit<U>) {
            v.alanlar(*this);
        } else {
            static_assert(ayrinti::desteksiz<U>, "bu tur kodlanamaz");
        }
    }

private:
    Baytlar& b_;
};

// Walks a cursor over bytes it does not own; they must stay alive while the reader, or a span from
// artan, is in use. A failure is thrown as CozmeHatasi and the cursor is not rewound, so a reader
// that has thrown is not at a value boundary.
class Okuyucu {
public:
    explicit Okuyucu(std::span<const std::uint8_t> b) : p_(b.data()), son_(b.data() + b.size()) {}

    std::size_t kalan() const noexcept { return static_cast<std::size_t>(son_ - p_); }
    std::span<const std::uint8_t> artan() const noexcept { return {p_, kalan()}; }

    template <class U>
    U varint() {
        static_assert(std::is_unsigned_v<U> && sizeof(U) >= 2);
        // Longest form per width at seven bits a byte: 3 bytes for 16 bits, 5 for 32, 10 for 64.
        // son_sinir is the largest value the last of them may hold, from the bits left over: 16 -
        // 14 = 2 bits gives 3, 32 - 28 = 4 bits gives 15, 64 - 63 = 1 bit gives 1.
        constexpr int azami = sizeof(U) == 2 ? 3 : sizeof(U) == 4 ? 5 : 10;
        constexpr std::uint8_t son_sinir = sizeof(U) == 2 ? 3 : sizeof(U) == 4 ? 15 : 1;
        std::uint64_t v = 0;
        for (int i = 0; i < azami; ++i) {
            if (p_ == son_) throw CozmeHatasi(CozmeTuru::Son);
            std::uint8_t c = *p_++;
            if (i == azami - 1) {
                // Catches both a value too big for U and a continuation bit on the last byte,
                // since each limit is below 0x80. For uint16_t, FF FF 03 is 65535 while FF FF 04
                // is refused.
                if (c > son_sinir) throw CozmeHatasi(CozmeTuru::Varint);
                return static_cast<U>(v | (std::uint64_t(c) << (7 * i)));
            }
            v |= std::uint64_t(c & 0x7F) << (7 * i);
            if (!(c & 0x80)) return static_cast<U>(v);
        }
        throw CozmeHatasi(CozmeTuru::Varint);  // not reached
    }

    std::uint8_t bayt() {
        if (p_ == son_) throw CozmeHatasi(CozmeTuru::Son);
        return *p_++;
    }

    template <class... T>
    void operator()(T&... v) {
        (oku(v), ...);
    }

    template <class T>
    void oku(T& v) {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            std::uint8_t c = bayt();
            if (c > 1) throw CozmeHatasi(CozmeTuru::Mantiksal);
            v = c == 1;
        } else if constexpr (std::is_same_v<U, std::uint8_t>) {
            v = bayt();
        } else if constexpr (std::is_same_v<U, std::uint16_t> || std::is_same_v<U, std::uint32_t> ||
                             std::is_same_v<U, std::uint64_t>) {
            v = varint<U>();
        } else if constexpr (std::is_same_v<U, std::int16_t> || std::is_same_v<U, std::int32_t>) {
            using B = std::make_unsigned_t<U>;
            B u = varint<B>();
            // Undoes the zigzag: u = 5 gives 2 with all bits flipped, which is -3, and u = 4 gives
            // 2 unchanged.
            v = static_cast<U>(static_cast<B>((u >> 1) ^ static_cast<B>(B(0) - (u & 1))));
        } else if constexpr (std::is_same_v<U, char32_t>) {
            v = karakter();
        } else if constexpr (std::is_same_v<U, std::string>) {
            auto n = varint<std::uint64_t>();
            // Compared as a 64-bit number before any narrowing or pointer arithmetic, so a huge
            // length cannot move p_ beyond son_.
            if (n > kalan()) throw CozmeHatasi(CozmeTuru::Son);
            std::span<const std::uint8_t> s{p_, static_cast<std::size_t>(n)};
            // Validated before the assignment, so v keeps its old content when the bytes are not
            // UTF-8.
            if (!utf8_gecerli(s)) throw CozmeHatasi(CozmeTuru::Utf8);
            v.assign(reinterpret_cast<const char*>(p_), s.size());
            p_ += s.size();
        } else if constexpr (std::is_same_v<U, Baytlar>) {
            auto n = varint<std::uint64_t>();
            if (n > kalan()) throw CozmeHatasi(CozmeTuru::Son);
            v.assign(p_, p_ + n);
            p_ += n;
        } else if constexpr (std::is_same_v<U, std::vector<bool>>) {
            // std::vector<bool> needs its own branch because its back() returns a proxy object,
            // which oku cannot take as a bool reference.
            auto n = varint<std::uint64_t>();
            v.clear();
            // Each bool takes one byte, so a count above the remaining bytes cannot be met;
            // nothing is reserved and the loop ends with Son when the input runs out.
            if (n <= kalan()) v.reserve(static_cast<std::size_t>(n));
            for (std::uint64_t i = 0; i < n; ++i) {
                bool e;
                oku(e);
                v.push_back(e);
            }
        } else if constexpr (ayrinti::liste_mi<U>::value) {
            auto n = varint<std::uint64_t>();
            v.clear();
            if (n <= kalan()) {
                // An element can take far more memory than wire bytes, so the count alone does not
                // decide the reservation. With 64-byte elements at most 16384 are reserved up
                // front, and a longer list grows as its elements are decoded.
                constexpr std::size_t sigan = AZAMI_ON_AYIRMA / sizeof(typename U::value_type);
                v.reserve(static_cast<std::size_t>(n < sigan ? n : sigan));
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                v.emplace_back();
                oku(v.back());
            }
        } else if constexpr (ayrinti::dizi_mi<U>::value) {
            if constexpr (std::is_same_v<typename U::value_type, std::uint8_t>) {
                // Checked by hand because memcpy does not go through bayt, which has its own end
                // test.
                if (kalan() < v.size()) throw CozmeHatasi(CozmeTuru::Son);
                std::memcpy(v.data(), p_, v.size());
                p_ += v.size();
            } else {
                for (auto& e : v) oku(e);
            }
        } else if constexpr (ayrinti::secenek_mi<U>::value) {
            std::uint8_t c = bayt();
            if (c == 0) {
                v.reset();
            } else if (c == 1) {
                // Creates a fresh value first, so nothing from an earlier content of v mixes with
                // the decoded one.
                v.emplace();
                oku(*v);
            } else {
                throw CozmeHatasi(CozmeTuru::Secenek);
            }
        } else if constexpr (ayrinti::birlesim_mi<U>::value) {
            auto i = varint<std::uint32_t>();
            // The index sequence turns the run-time tag into one compile-time position per
            // alternative.
            birlesim_oku(v, i, std::make_index_sequence<std::variant_size_v<U>>{});
        } else if constexpr (AlanliKayit<U>) {
            v.alanlar(*this);
        } else {
            static_assert(ayrinti::desteksiz<U>, "bu tur cozulemez");
        }
    }

private:
    char32_t karakter();

    template <class V, std::size_t... I>
    void birlesim_oku(V& v, std::uint32_t i, std::index_sequence<I...>) {
        // The fold tries positions in order and stops at the match: with i = 1, position 0 gives
        // false, then position 1 emplaces its type, decodes into it and gives true. Alternatives
        // must therefore be default-constructible. An unknown tag leaves v as it was.
        bool bulundu = ((i == I ? (oku(v.template emplace<I>()), true) : false) || ...);
        if (!bulundu) throw CozmeHatasi(CozmeTuru::BilinmeyenTur);
    }

    const std::uint8_t* p_;
    const std::uint8_t* son_;
};

// Entry point 1: the value in a new byte list.
template <class T>
Baytlar kodla(const T& v) {
    Baytlar b;
    Yazici(b).yaz(v);
    return b;
}

// Entry point 2: the value appended to `b`.
template <class T>
void kodla_ekle(const T& v, Baytlar& b) {
    Yazici(b).yaz(v);
}

// Entry point 3: one value from the front of `b`; trailing bytes are ignored.
template <class T>
T coz(std::span<const std::uint8_t> b) {
    // T must be default-constructible. If decoding throws, the half-filled value is discarded and
    // the caller sees only the exception.
    T v{};
    Okuyucu o(b);
    o.oku(v);
    return v;
}

// Entry point 4: one value from the front of `b` and the bytes that follow it.
template <class T>
std::pair<T, std::span<const std::uint8_t>> coz_artanli(std::span<const std::uint8_t> b) {
    T v{};
    Okuyucu o(b);
    o.oku(v);
    // The returned span points into the caller's buffer and copies nothing, so it is valid only as
    // long as those bytes are.
    return {std::move(v), o.artan()};
}

}  // namespace cekirdek
