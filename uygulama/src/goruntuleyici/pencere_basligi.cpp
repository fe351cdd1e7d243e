#include "goruntuleyici/pencere_basligi.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <optional>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace uygulama {

namespace {

// The text in Latin-1 when every character of the UTF-8 has a place there (controls excepted).
std::optional<std::string> latin1_mi(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            r += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            const unsigned v = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3Fu);
            if (v < 0xA0) return std::nullopt;
            r += char(v);
        } else {
            return std::nullopt;
        }
    }
    return r;
}

}  // namespace

void pencere_basligi_koy(SDL_Window* w, const std::string& baslik) {
    if (!w) return;
    SDL_SetWindowTitle(w, baslik.c_str());
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    if (!SDL_GetWindowWMInfo(w, &bilgi) || bilgi.subsystem != SDL_SYSWM_X11) return;
    Display* d = bilgi.info.x11.display;
    const Window x = bilgi.info.x11.window;
    // The ICCCM's STRING (Latin-1) where it holds every character; else (a dash, a letter outside
    // Latin-1) UTF8_STRING, which is what readers take then. Done here, not by Xlib's converters:
    // they go through the process's locale.
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const std::optional<std::string> latin1 = latin1_mi(baslik);
    for (const Atom ad : {XA_WM_NAME, XA_WM_ICON_NAME}) {
        const std::string& v = latin1 ? *latin1 : baslik;
        XChangeProperty(d, x, ad, latin1 ? XA_STRING : utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(v.data()), int(v.size()));
    }
    for (const char* ad : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(d, x, XInternAtom(d, ad, False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(baslik.data()), int(baslik.size()));
    XFlush(d);
}

}  // namespace uygulama
