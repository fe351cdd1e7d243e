// The layout as Xlib reads it, for the XTest sink beside it: a key's group and keysym in the XKB
// map, and the handle value of the display's active layout.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>

namespace cekirdek {

unsigned anahtar_grubu(const XkbDescRec* xkb, int kc, unsigned grup);
KeySym anahtar_sembolu(const XkbDescRec* xkb, int kc, unsigned grup, int duzey);
// The handle value of the layout in force on the display (as klavye_duzeni_kimligi).
std::uint32_t duzen_kimligi_oku(Display* d);

}  // namespace cekirdek
