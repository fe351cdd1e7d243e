// JSON for stored records: a strict pull reader whose failures read
// "<message> at line L column C", and a writer over nlohmann-json that keeps member order.
// A record opts in by specialising KayitTanimi (fields in declaration order), an enum by EnumAdlari.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "temel/hata.hpp"

namespace uygulama::json {

using Cikti = nlohmann::ordered_json;

// A reading failure; its text already carries the position.
class JsonHatasi : public cekirdek::Hata {
public:
    using Hata::Hata;
};

// Reads one JSON text from the front. Every failure throws JsonHatasi.
class Okuyucu {
public:
    explicit Okuyucu(std::string_view girdi) : g_(girdi) {}

    // The next byte after white space (blank, tab, line feed, carriage return), or -1 at the end.
    int bak();
    // After the value: only white space may follow ("trailing characters").
    void bitti();

    bool bool_oku();
    std::string metin_oku();
    // A non-negative integer of at most `azami`; `beklenen` names the width ("u16").
    std::uint64_t tamsayi_oku(std::uint64_t azami, std::string_view beklenen);
    // Consumes a null when one follows.
    bool null_mi();
    // Reads an array, calling eleman() once for each element positioned before it.
    template <class F>
    void dizi_oku(F&& eleman, std::string_view beklenen = "a sequence");
    // Reads an object, calling uye(key) for each member positioned before its value.
    template <class F>
    void nesne_oku(F&& uye, std::string_view beklenen = "a map");
    // Skips one well-formed value of any kind.
    void deger_atla();

    // "invalid type: <what is next>, expected <beklenen>"; consumes a scalar to describe it.
    [[noreturn]] void tip_hatasi(std::string_view beklenen);
    // Failure at the next unread byte, or at the last read one.
    [[noreturn]] void hata_burada(std::string_view mesaj) const;
    [[noreturn]] void hata_son(std::string_view mesaj) const;

    // Structural steps used by the record and enum readers.
    void yut(char c) { ++i_; (void)c; }
    void iki_nokta();
    // After a member or element: true when another follows, false at the closing byte (consumed).
    bool devam_mi(char kapanis, bool ilk);
    void derinlik_gir();
    void derinlik_cik() { --derinlik_; }
    std::string anahtar_oku();

private:
    struct Sayi {
        enum Tur { Isaretsiz, Isaretli, Kesirli } tur;
        std::uint64_t u = 0;
        std::int64_t s = 0;
        double d = 0;
    };
    Sayi sayi_oku();
    std::string dizgi_oku();
    void kelime(std::string_view kalan);
    std::string bulunan_tarifi();
    [[noreturn]] void hata_konumda(std::string_view mesaj, std::size_t konum) const;

    std::string_view g_;
    std::size_t i_ = 0;
    int derinlik_ = 0;
};

// Writes the value as JSON text: compact with girinti < 0, else indented by that many blanks.
// Texts that are not valid UTF-8 have their bad bytes replaced; writing never fails.
std::string yazdir(const Cikti& c, int girinti = -1);

// ---- Records and enums ----------------------------------------------------------------------

// What a missing member yields: a failure, none (but an array must still reach it), or the
// value of the record's default construction.
enum class Yokluk { Zorunlu, Secimli, Varsayilan };

template <class T, class M>
struct Alan {
    std::string_view ad;
    M T::*uye;
    Yokluk yokluk = Yokluk::Zorunlu;
};

template <class T, class M>
constexpr Alan<T, M> alan(std::string_view ad, M T::*uye, Yokluk y = Yokluk::Zorunlu) {
    return {ad, uye, y};
}

// Specialise: static constexpr std::string_view ad; static constexpr auto alanlar = std::tuple{...};
// optionally static constexpr bool dizi_bicimi = false.
template <class T>
struct KayitTanimi;

// Specialise: static constexpr std::array<std::string_view, N> adlar (in index order).
template <class E>
struct EnumAdlari;

template <class T>
concept Kayit = requires { KayitTanimi<T>::alanlar; };

namespace ic {
template <class T> struct opt_mi : std::false_type {};
template <class T> struct opt_mi<std::optional<T>> : std::true_type {};
template <class T> struct vec_mi : std::false_type {};
template <class T, class A> struct vec_mi<std::vector<T, A>> : std::true_type {};
template <class T>
constexpr bool dizi_bicimi() {
    if constexpr (requires { KayitTanimi<T>::dizi_bicimi; }) return KayitTanimi<T>::dizi_bicimi;
    else return true;
}
}  // namespace ic

// The enum value of a name, or the failure "unknown variant `x`, expected one of `A`, `B`".
template <class E>
std::optional<E> enum_adi_bul(std::string_view ad) {
    const auto& adlar = EnumAdlari<E>::adlar;
    for (std::size_t k = 0; k < adlar.size(); ++k)
        if (adlar[k] == ad) return static_cast<E>(k);
    return std::nullopt;
}
std::string bilinmeyen_secenek(std::string_view ad, const std::string_view* adlar, std::size_t n);

template <class E>
E enum_adi_coz(std::string_view ad) {
    if (auto e = enum_adi_bul<E>(ad)) return *e;
    const auto& adlar = EnumAdlari<E>::adlar;
    throw cekirdek::Hata(bilinmeyen_secenek(ad, adlar.data(), adlar.size()));
}

template <class E>
E enum_oku(Okuyucu& o) {
    const auto& adlar = EnumAdlari<E>::adlar;
    auto coz = [&](const std::string& ad) {
        if (auto e = enum_adi_bul<E>(ad)) return *e;
        o.hata_son(bilinmeyen_secenek(ad, adlar.data(), adlar.size()));
    };
    int c = o.bak();
    if (c == '"') return coz(o.metin_oku());
    if (c != '{') o.hata_burada("expected value");
    o.yut('{');
    o.derinlik_gir();
    if (o.bak() != '"') o.hata_burada("expected value");
    E e = coz(o.anahtar_oku());
    o.iki_nokta();
    if (!o.null_mi()) o.tip_hatasi("unit");
    int k = o.bak();
    if (k < 0) o.hata_son("EOF while parsing an object");
    if (k != '}') o.hata_burada("expected value");
    o.yut('}');
    o.derinlik_cik();
    return e;
}

template <class T>
void deger_oku(Okuyucu& o, T& v);

template <Kayit T>
T kayit_oku(Okuyucu& o) {
    using Tanim = KayitTanimi<T>;
    constexpr auto& alanlar = Tanim::alanlar;
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(alanlar)>>;
    T v{};
    int c = o.bak();
    if (c == '{') {
        std::array<bool, N> goruldu{};
        o.nesne_oku(
            [&](const std::string& anahtar) {
                bool bulundu = false;
                std::size_t k = 0;
                std::apply(
                    [&](const auto&... a) {
                        (
                            [&] {
                                if (!bulundu && a.ad == anahtar) {
                                    bulundu = true;
                                    if (goruldu[k]) o.hata_son("duplicate field `" + anahtar + "`");
                                    goruldu[k] = true;
                                    deger_oku(o, v.*(a.uye));
                                }
                                ++k;
                            }(),
                            ...);
                    },
                    alanlar);
                if (!bulundu) o.deger_atla();
            },
            std::string("struct ") + std::string(Tanim::ad));
        std::size_t k = 0;
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        if (!goruldu[k] && a.yokluk == Yokluk::Zorunlu)
                            o.hata_son("missing field `" + std::string(a.ad) + "`");
                        ++k;
                    }(),
                    ...);
            },
            alanlar);
        return v;
    }
    if (c == '[' && ic::dizi_bicimi<T>()) {
        o.yut('[');
        o.derinlik_gir();
        bool bitti = false;
        std::size_t k = 0;
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        if (!bitti) bitti = !o.devam_mi(']', k == 0);
                        if (bitti) {
                            if (a.yokluk != Yokluk::Varsayilan)
                                o.hata_son("invalid length " + std::to_string(k) + ", expected struct " +
                                           std::string(Tanim::ad) + " with " + std::to_string(N) +
                                           (N == 1 ? " element" : " elements"));
                        } else {
                            deger_oku(o, v.*(a.uye));
                        }
                        ++k;
                    }(),
                    ...);
            },
            alanlar);
        if (!bitti) {
            int s = o.bak();
            if (s == ']') o.yut(']');
            else if (s == ',') o.hata_burada("trailing characters");
            else if (s < 0) o.hata_son("EOF while parsing a list");
            else o.hata_burada("expected `,` or `]`");
        }
        o.derinlik_cik();
        return v;
    }
    o.tip_hatasi(std::string("struct ") + std::string(Tanim::ad));
}

template <class T>
void deger_oku(Okuyucu& o, T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        v = o.metin_oku();
    } else if constexpr (std::is_same_v<T, bool>) {
        v = o.bool_oku();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        static constexpr std::string_view adlar[] = {"u8", "u16", "", "u32", "", "", "", "u64"};
        v = static_cast<T>(o.tamsayi_oku(std::numeric_limits<T>::max(), adlar[sizeof(T) - 1]));
    } else if constexpr (ic::opt_mi<T>::value) {
        if (o.null_mi()) {
            v.reset();
        } else {
            typename T::value_type x{};
            deger_oku(o, x);
            v = std::move(x);
        }
    } else if constexpr (ic::vec_mi<T>::value) {
        v.clear();
        o.dizi_oku([&] {
            typename T::value_type x{};
            deger_oku(o, x);
            v.push_back(std::move(x));
        });
    } else if constexpr (std::is_enum_v<T>) {
        v = enum_oku<T>(o);
    } else {
        v = kayit_oku<T>(o);
    }
}

// One whole document: the value with only white space around it.
template <class T>
T belge_oku(std::string_view girdi) {
    Okuyucu o(girdi);
    T v{};
    deger_oku(o, v);
    o.bitti();
    return v;
}

// An object of string members; a name that occurs twice keeps its last value.
std::map<std::string, std::string> metin_haritasi_oku(std::string_view girdi);

template <class T>
Cikti deger_yaz(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return Cikti(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return Cikti(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return Cikti(static_cast<std::uint64_t>(v));
    } else if constexpr (ic::opt_mi<T>::value) {
        return v ? deger_yaz(*v) : Cikti(nullptr);
    } else if constexpr (ic::vec_mi<T>::value) {
        Cikti d = Cikti::array();
        for (const auto& x : v) d.push_back(deger_yaz(x));
        return d;
    } else if constexpr (std::is_enum_v<T>) {
        return Cikti(std::string(EnumAdlari<T>::adlar[static_cast<std::size_t>(v)]));
    } else {
        Cikti n = Cikti::object();
        std::apply([&](const auto&... a) { (n.emplace(std::string(a.ad), deger_yaz(v.*(a.uye))), ...); },
                   KayitTanimi<T>::alanlar);
        return n;
    }
}

// Appends a JSON string: quote and backslash escaped, \b \t \n \f \r, other controls as
// \u00xx, everything else as its UTF-8 bytes (invalid bytes replaced by U+FFFD).
void dizgi_yaz(std::string& cikti, std::string_view s);

// The compact form straight into a text, without building a document first (large books).
template <class T>
void sikisik_ekle(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        dizgi_yaz(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        out += std::to_string(static_cast<std::uint64_t>(v));
    } else if constexpr (ic::opt_mi<T>::value) {
        if (v) sikisik_ekle(out, *v);
        else out += "null";
    } else if constexpr (ic::vec_mi<T>::value) {
        out += '[';
        for (std::size_t k = 0; k < v.size(); ++k) {
            if (k) out += ',';
            sikisik_ekle(out, v[k]);
        }
        out += ']';
    } else if constexpr (std::is_enum_v<T>) {
        dizgi_yaz(out, EnumAdlari<T>::adlar[static_cast<std::size_t>(v)]);
    } else {
        out += '{';
        bool ilk = true;
        std::apply(
            [&](const auto&... a) {
                (
                    [&] {
                        if (!ilk) out += ',';
                        ilk = false;
                        dizgi_yaz(out, a.ad);
                        out += ':';
                        sikisik_ekle(out, v.*(a.uye));
                    }(),
                    ...);
            },
            KayitTanimi<T>::alanlar);
        out += '}';
    }
}

template <class T>
std::string sikisik_yaz(const T& v) {
    std::string out;
    sikisik_ekle(out, v);
    return out;
}

// The index of the field that a key names, in declaration order.
template <Kayit T>
std::optional<std::size_t> alan_sirasi(std::string_view anahtar) {
    std::optional<std::size_t> sonuc;
    std::size_t k = 0;
    std::apply(
        [&](const auto&... a) {
            ((!sonuc && a.ad == anahtar ? (void)(sonuc = k) : (void)0, ++k), ...);
        },
        KayitTanimi<T>::alanlar);
    return sonuc;
}

// ---- Template bodies ------------------------------------------------------------------------

template <class F>
void Okuyucu::dizi_oku(F&& eleman, std::string_view beklenen) {
    if (bak() != '[') tip_hatasi(beklenen);
    yut('[');
    derinlik_gir();
    for (bool ilk = true; devam_mi(']', ilk); ilk = false) eleman();
    derinlik_cik();
}

template <class F>
void Okuyucu::nesne_oku(F&& uye, std::string_view beklenen) {
    if (bak() != '{') tip_hatasi(beklenen);
    yut('{');
    derinlik_gir();
    for (bool ilk = true;; ilk = false) {
        int c = bak();
        if (c < 0) hata_son("EOF while parsing an object");
        if (ilk && c == '}') {
            yut('}');
            break;
        }
        if (!ilk) {
            if (c == '}') {
                yut('}');
                break;
            }
            if (c != ',') hata_burada("expected `,` or `}`");
            yut(',');
            c = bak();
            if (c == '}') hata_burada("trailing comma");
            if (c < 0) hata_son("EOF while parsing an object");
        }
        if (c != '"') hata_burada("key must be a string");
        std::string anahtar = anahtar_oku();
        iki_nokta();
        uye(anahtar);
    }
    derinlik_cik();
}

}  // namespace uygulama::json
