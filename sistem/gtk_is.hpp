// The process's one GTK thread: it owns GTK's main loop and every display GTK opens.
#pragma once

#include <functional>

namespace sistem {

// Runs `is` on the GTK thread (started on first use), after every job handed over before it.
// Jobs never run inside one another, even while GTK waits inside one; a job must not throw
// and must not wait for GTK itself (it starts requests and returns).
void gtk_isi_gonder(std::function<void()> is);

// GTK thread only: makes DISPLAY's display GTK's default when there is none yet (dialogs and the
// tray icon need one; the clipboard opens displays of its own). False without a display.
bool gtk_varsayilan_ekran();

// Lets the GTK thread finish its job in hand and stops its loop (at most 1 s), when it was ever
// started. For the end of main: exit handlers that libraries registered after GTK started run
// before ours, and GTK may be unloading those very libraries while it closes a display.
void gtk_isini_durdur();

}  // namespace sistem
