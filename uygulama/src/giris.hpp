// Program entry: the command table, the option rules every command shares, the link form
// "norvu://", the usage and version texts, and how a failure becomes "Hata: {}" and exit 1.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

using Argumanlar = std::vector<std::string>;

inline constexpr std::uint32_t YAPI_NUMARASI = 1795691421;
inline constexpr std::string_view SURUM = "0.1.0";
inline constexpr std::string_view KULLANIM_METNI =
    "kullanım:\n"
    "  norvu-connect host [--sinama] [--sentetik] [--port 7070]\n"
    "  norvu-connect baglan <numara|ip[:port]> --sifre <şifre>\n";

// A flag counts anywhere in the list, the first word included; whole arguments only.
bool bayrak_var(const Argumanlar& a, std::string_view ad);
// The argument right after the first one equal to `ad`; none when absent or last.
std::optional<std::string> secenek_degeri(const Argumanlar& a, std::string_view ad);
// An optional "+" and decimal digits that fit `bit` bits; anything else gives the default.
std::uint64_t sayisal_secenek(const Argumanlar& a, std::string_view ad, std::uint64_t varsayilan, int bit);
// Keeps ASCII letters, digits and ".:@-", at most `sinir` kept characters.
std::string hedef_temizle(std::string_view metin, std::size_t sinir);
// The text without the white space of Unicode at either end.
std::string kirp(std::string_view s);
// The target of a link that begins with "norvu://" (the caller checked the prefix).
std::string baglanti_hedefi(std::string_view baglanti);

// Where the entry reads and writes; the real program passes its standard streams.
struct GirisOrtami {
    std::ostream& cikti;
    std::ostream& hata;
    std::istream& girdi;
};

// The failure line "Hata: {}\n" of an exception: a Hata's outermost text, another's what().
std::string hata_satiri(const std::exception_ptr& e);

// Chooses the role by the first word and runs it. Returns the exit code.
int ana_giris(const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
