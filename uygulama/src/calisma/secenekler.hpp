// calisma/: what every role shares: the runtime, stoppable tasks, option rules, the
// signalling server and own-number rules.
//
// The rules every role shares: the version, the argument list and its option helpers, the
// streams a role reads and writes, and the failure line "Hata: {}".
#pragma once

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

using Argumanlar = std::vector<std::string>;

inline constexpr std::uint32_t YAPI_NUMARASI = 1795691421;
inline constexpr std::string_view SURUM = "0.1.0";

// A flag counts anywhere in the list, the first word included; whole arguments only.
bool bayrak_var(const Argumanlar& a, std::string_view ad);
// The argument right after the first one equal to `ad`; none when absent or last.
std::optional<std::string> secenek_degeri(const Argumanlar& a, std::string_view ad);
// An optional "+" and decimal digits that fit `bit` bits; anything else gives the default.
std::uint64_t sayisal_secenek(const Argumanlar& a, std::string_view ad, std::uint64_t varsayilan, int bit);
// The text without the white space of Unicode at either end.
std::string kirp(std::string_view s);

// Where the entry reads and writes; the real program passes its standard streams.
struct GirisOrtami {
    std::ostream& cikti;
    std::ostream& hata;
    std::istream& girdi;
};

// The failure line "Hata: {}\n" of an exception: a Hata's outermost text, another's what().
std::string hata_satiri(const std::exception_ptr& e);

}  // namespace uygulama
