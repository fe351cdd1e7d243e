// Text from a peer, a server or a file made safe for a terminal or a status line.
#pragma once

#include <string>
#include <string_view>

namespace cekirdek {

// Control characters become U+FFFD, so the text can never end a line or steer the terminal.
std::string konsol_metni(std::string_view s);

}  // namespace cekirdek
