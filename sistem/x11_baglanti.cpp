#include "sistem/x11.hpp"

#include <mutex>

namespace sistem {

namespace {

thread_local int son_hata = 0;
thread_local int tuzak_derinligi = 0;

int hata_kaydet(Display*, XErrorEvent* e) {
    if (tuzak_derinligi > 0 && son_hata == 0) son_hata = e->error_code;
    // Outside a trap an error is a stale request of a closed resource: nothing to act on.
    return 0;
}

void isleyici_kur() {
    static std::once_flag bir;
    std::call_once(bir, [] { XSetErrorHandler(hata_kaydet); });
}

}  // namespace

std::mutex& x_acilis_kilidi() {
    static std::mutex m;
    return m;
}

XBaglantisi::XBaglantisi() {
    isleyici_kur();
    std::lock_guard l(x_acilis_kilidi());
    d_ = XOpenDisplay(nullptr);
}

XBaglantisi::~XBaglantisi() {
    if (d_) XCloseDisplay(d_);
}

XHataTuzagi::XHataTuzagi(Display* d) : d_(d), onceki_(son_hata) {
    XSync(d_, False);
    son_hata = 0;
    ++tuzak_derinligi;
}

XHataTuzagi::~XHataTuzagi() {
    XSync(d_, False);
    --tuzak_derinligi;
    son_hata = onceki_;
}

int XHataTuzagi::hata() {
    XSync(d_, False);
    return son_hata;
}

}  // namespace sistem
