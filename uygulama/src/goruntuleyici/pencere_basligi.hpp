// The viewer window's title on X11 in every property a window manager or task bar may read.
#pragma once

#include <string>

struct SDL_Window;

namespace uygulama {

// Sets the title. SDL's WM_NAME goes through the process's locale (the C locale here), which
// types a UTF-8 title's bytes as Latin-1 ("Norvu Vezarov â"); then it writes no _NET_WM_NAME and
// no icon name. Here WM_NAME and WM_ICON_NAME get the title in a type that holds all of it
// (STRING or COMPOUND_TEXT where they do, else UTF8_STRING), and _NET_WM_NAME and
// _NET_WM_ICON_NAME its UTF-8.
void pencere_basligi_koy(SDL_Window* w, const std::string& baslik);

}  // namespace uygulama
