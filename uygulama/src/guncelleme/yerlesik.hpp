// What the build puts into the program: the update site and the public half of the release
// signing key (both CMake cache variables).
#pragma once

#include <string_view>

namespace uygulama {

// NORVU_GUNCELLEME_SITESI.
std::string_view yerlesik_site();
// NORVU_GUNCELLEME_ANAHTARI: 64 hexadecimal digits, or empty when the build has none.
std::string_view yerlesik_anahtar();

}  // namespace uygulama
