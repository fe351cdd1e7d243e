// Text from a peer, a server, a file or another process made safe for a terminal, a log line or a
// window: every such text goes through here before it is shown.
#pragma once

#include <string>
#include <string_view>

namespace cekirdek {

// True for what steers a terminal or reorders what is shown around it: C0, DEL, C1, the line and
// paragraph separators and the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069). Joiners and other format characters are text (emoji, Persian, Indic names).
bool denetim_karakteri_mi(char32_t c);

// Where a tab may stay: a field of a line that keeps columns; everywhere else it is a control.
enum class Sekme { degistir, koru };

// Every control character (denetim_karakteri_mi) and every byte that is not part of well-formed
// UTF-8 become U+FFFD, so the text stays one line that can neither end nor steer anything.
std::string konsol_metni(std::string_view s, Sekme sekme = Sekme::degistir);

// One line on standard error, written whole: the text as konsol_metni makes it, then a line feed.
// Where the process's standard error is a log, no peer text can forge a line of its own there.
void hata_satiri(std::string_view s);

}  // namespace cekirdek
