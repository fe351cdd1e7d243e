// A window manager (openbox) on a test's X screen, as on a desktop: windows get frames and the
// focus follows the manager's rules.
#pragma once

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "test/destek/sinyal_sureci.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace test_surec {

// Whether a window manager has taken the screen of `d` (it names its check window on the root).
inline bool yonetici_var(Display* d) {
    const Atom denetim = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom tur;
    int bicim;
    unsigned long adet = 0, kalan;
    unsigned char* v = nullptr;
    const bool var = XGetWindowProperty(d, DefaultRootWindow(d), denetim, 0, 1, False, AnyPropertyType, &tur, &bicim,
                                        &adet, &kalan, &v) == Success &&
                     adet > 0;
    if (v) XFree(v);
    return var;
}

// Starts openbox on `ekran` and returns once it has taken the screen; none without openbox or
// when it never does within `sinir`. Windows mapped while the manager starts may stay unmanaged:
// a caller maps its windows after this.
inline std::unique_ptr<Surec> openbox_baslat(const std::string& ekran,
                                             std::chrono::seconds sinir = std::chrono::seconds(20)) {
    if (::access("/usr/bin/openbox", X_OK) != 0) return nullptr;
    auto s = std::make_unique<Surec>(std::vector<std::string>{"/bin/sh", "-c", "exec openbox 2>/dev/null"},
                                     Ortam{{"DISPLAY", ekran}}, false);
    Display* d = XOpenDisplay(ekran.c_str());
    if (!d) return nullptr;
    // The manager sets the property once: its PropertyNotify on the root is the event waited for.
    XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
    const auto son = std::chrono::steady_clock::now() + sinir;
    bool var = yonetici_var(d);
    while (!var && std::chrono::steady_clock::now() < son) {
        XEvent e;
        while (!var && XPending(d)) {
            XNextEvent(d, &e);
            var = yonetici_var(d);
        }
        if (!var) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        var = var || yonetici_var(d);
    }
    XCloseDisplay(d);
    if (!var) return nullptr;
    return s;
}

}  // namespace test_surec
