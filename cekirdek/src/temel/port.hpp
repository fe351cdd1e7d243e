// A port number given as text (a command-line value, a field of an imported file).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cekirdek {

// Decimal digits with an optional leading "+", 0 … 65535 (at most five digits); none for anything
// else, such as white space, a sign alone or a larger number. The caller says what was wrong.
std::optional<std::uint16_t> port_coz(std::string_view s);

}  // namespace cekirdek
