// One connection to the X display, and a trap that turns X protocol errors into results
// instead of the default handler's process exit.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace sistem {

// Held while this process opens a connection to an X display, ours and GTK's alike. GTK keeps the
// server grabbed while it opens a display and meanwhile takes Xlib's process-wide lock, which
// XOpenDisplay on another thread holds while it waits for that same, grabbed, server: the two
// threads would wait for each other for ever.
std::mutex& x_acilis_kilidi();

// Owns a Display*; each user thread keeps its own connection.
class XBaglantisi {
public:
    // The display named by DISPLAY; empty when it cannot be opened.
    XBaglantisi();
    ~XBaglantisi();
    XBaglantisi(const XBaglantisi&) = delete;
    XBaglantisi& operator=(const XBaglantisi&) = delete;

    explicit operator bool() const { return d_ != nullptr; }
    Display* operator*() const { return d_; }

private:
    Display* d_ = nullptr;
};

// While alive, X errors of this thread are recorded, not fatal. `hata()` syncs and returns the
// first error code seen since the trap was set (0 = none).
class XHataTuzagi {
public:
    explicit XHataTuzagi(Display* d);
    ~XHataTuzagi();
    XHataTuzagi(const XHataTuzagi&) = delete;
    XHataTuzagi& operator=(const XHataTuzagi&) = delete;
    int hata();

private:
    Display* d_;
    int onceki_;
};

}  // namespace sistem
