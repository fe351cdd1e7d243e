// Helpers shared by the parts of the file-transfer module only.
#pragma once

#include <string>
#include <string_view>

#include "temel/ikili.hpp"

namespace cekirdek {

// A name as valid UTF-8 (invalid sequences replaced).
inline std::string gecerli_metin(std::string_view s) { return utf8_kodla(utf8_coz(s)); }

}  // namespace cekirdek
