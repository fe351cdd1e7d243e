#include "goruntuleyici/pencere_basligi.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace uygulama {

void pencere_basligi_koy(SDL_Window* w, const std::string& baslik) {
    if (!w) return;
    SDL_SetWindowTitle(w, baslik.c_str());
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    if (!SDL_GetWindowWMInfo(w, &bilgi) || bilgi.subsystem != SDL_SYSWM_X11) return;
    Display* d = bilgi.info.x11.display;
    const Window x = bilgi.info.x11.window;
    char* metin = const_cast<char*>(baslik.c_str());
    XTextProperty ozellik{};
    if (Xutf8TextListToTextProperty(d, &metin, 1, XStdICCTextStyle, &ozellik) >= Success) {
        XSetWMName(d, x, &ozellik);
        XSetWMIconName(d, x, &ozellik);
        XFree(ozellik.value);
    }
    XChangeProperty(d, x, XInternAtom(d, "_NET_WM_ICON_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(baslik.data()), int(baslik.size()));
    XFlush(d);
}

}  // namespace uygulama
