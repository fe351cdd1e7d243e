// Text from a peer, a server or a file made safe for a terminal or a status line.
#pragma once

#include <string>
#include <string_view>

namespace cekirdek {

// Control characters (C0, DEL, C1) and every byte that is not part of well-formed UTF-8 become
// U+FFFD, so the text can never end a line or steer the terminal.
std::string konsol_metni(std::string_view s);

}  // namespace cekirdek
