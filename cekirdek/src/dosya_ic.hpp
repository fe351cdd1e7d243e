// Helpers shared by the parts of the file-transfer module only.
#pragma once

#include <string>
#include <string_view>

namespace cekirdek {

// UTF-8 to code points; every invalid sequence becomes U+FFFD.
std::u32string utf8_coz(std::string_view s);
std::string utf8_kodla(std::u32string_view k);
// A name as valid UTF-8 (invalid sequences replaced).
inline std::string gecerli_metin(std::string_view s) { return utf8_kodla(utf8_coz(s)); }

}  // namespace cekirdek
