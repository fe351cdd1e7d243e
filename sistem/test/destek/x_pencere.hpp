// Test helper: a mapped top-level window of an X server found by its title.
#pragma once

// Before X11: its macros would break the test library's header.
#include "sistem/test/destek/bekle.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace sinama {

// Other clients' windows come and go while the tree is walked: an error about a window that has
// just gone must not end the test process (Xlib's default handler exits).
inline int x_hatasini_yoksay(Display*, XErrorEvent*) { return 0; }

// The window's title: _NET_WM_NAME (UTF-8) when set, else WM_NAME as its bytes.
inline std::optional<std::string> pencere_basligi(Display* d, Window w) {
    const Atom ozellikler[] = {XInternAtom(d, "_NET_WM_NAME", False), XA_WM_NAME};
    for (Atom ad : ozellikler) {
        Atom tur;
        int bicim;
        unsigned long adet, kalan;
        unsigned char* v = nullptr;
        if (XGetWindowProperty(d, w, ad, 0, 1024, False, AnyPropertyType, &tur, &bicim, &adet, &kalan, &v) == Success &&
            v) {
            std::string b(reinterpret_cast<char*>(v), adet);
            XFree(v);
            return b;
        }
    }
    return std::nullopt;
}

// The titles of the root's children, mapped or not: what a test that found no window saw.
inline std::string pencereler_metni(Display* d) {
    XSetErrorHandler(x_hatasini_yoksay);
    Window kok, ust, *c = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &kok, &ust, &c, &n);
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes o;
        if (!XGetWindowAttributes(d, c[i], &o)) continue;
        const auto b = pencere_basligi(d, c[i]);
        if (!b && o.map_state != IsViewable) continue;  // the toolkits' own hidden helpers
        r += (r.empty() ? "" : ", ") + std::string("\"") + b.value_or("") + "\"" + (o.map_state == IsViewable ? "" : " (unmapped)");
    }
    if (c) XFree(c);
    return r.empty() ? "no window" : "windows " + r;
}

// How many mapped children of the root have that title.
inline int pencere_sayisi(Display* d, const std::string& baslik) {
    XSetErrorHandler(x_hatasini_yoksay);
    Window kok, ust, *c = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &kok, &ust, &c, &n);
    int r = 0;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes o;
        if (XGetWindowAttributes(d, c[i], &o) && o.map_state == IsViewable && pencere_basligi(d, c[i]) == baslik) ++r;
    }
    if (c) XFree(c);
    return r;
}

// The first mapped child of the root whose title passes `uyar`, waiting at most `sinir`.
inline std::optional<Window> pencere_bul(Display* d, const std::function<bool(const std::string&)>& uyar,
                                         std::chrono::milliseconds sinir) {
    XSetErrorHandler(x_hatasini_yoksay);
    std::optional<Window> bulunan;
    const bool oldu = bekle(
        [&] {
            Window kok, ust, *c = nullptr;
            unsigned n = 0;
            XQueryTree(d, DefaultRootWindow(d), &kok, &ust, &c, &n);
            for (unsigned i = 0; i < n && !bulunan; ++i) {
                XWindowAttributes o;
                if (!XGetWindowAttributes(d, c[i], &o) || o.map_state != IsViewable) continue;
                if (auto b = pencere_basligi(d, c[i]); b && uyar(*b)) bulunan = c[i];
            }
            if (c) XFree(c);
            return bulunan.has_value();
        },
        sinir, {}, std::chrono::milliseconds(50));
    return oldu ? bulunan : std::nullopt;
}

}  // namespace sinama
