// The desktop's light or dark preference: the freedesktop portal's "color-scheme" setting, read
// over D-Bus on the process's GTK thread.
#pragma once

#include <functional>
#include <optional>

namespace sistem {

// Calls `bildir` (on the GTK thread) with the preference once it is read and again whenever it
// changes, for the rest of the process: true dark, false light, none when the desktop states none
// or no portal answers.
void masaustu_temasini_izle(std::function<void(std::optional<bool> koyu)> bildir);

}  // namespace sistem
