// The viewer window's title on X11 in every property a window manager or task bar may read.
#pragma once

#include <string>

struct SDL_Window;

namespace uygulama {

// Sets the title. SDL writes UTF-8 only into _NET_WM_NAME; its WM_NAME goes through the process's
// locale (the C locale here), which turns a UTF-8 title into Latin-1 bytes ("Norvu Vezarov â"),
// and it leaves WM_ICON_NAME out. Here WM_NAME and WM_ICON_NAME get the title as the ICCCM reads
// it (STRING where Latin-1 holds it, else COMPOUND_TEXT) and _NET_WM_ICON_NAME gets its UTF-8.
void pencere_basligi_koy(SDL_Window* w, const std::string& baslik);

}  // namespace uygulama
