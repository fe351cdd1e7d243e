// The window's key events joined with the text each one types. The text comes from the native key
// event that the window library reports just before its own key event (its keysym in the
// keyboard mapping), so it needs neither the locale nor an input method. Only keys that the X
// input method takes for itself (a dead key, the key that completes a composition) arrive
// without their native event; such a press takes the library's text event that follows it, and
// a text event without a key (a composition, a key the library has no code for) stands alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <SDL_scancode.h>

#include "goruntuleyici/pencere_girdisi.hpp"

namespace uygulama {

// One key event ready for `tus_girdileri`, with the modifiers held at its time.
struct TusGirdisi {
    TusOlayi olay;
    Degistiriciler degistiriciler;
};

class TusAkisi {
public:
    // A native press or release and the text its keysym types (empty: none).
    void yerel_tus(bool basili, std::string metin, const Degistiriciler& d);
    // The library's key event.
    void tus(SDL_Scancode tus, bool basili, const Degistiriciler& d);
    // The library's text event.
    void metin(std::string metin, const Degistiriciler& d);
    // Any other event, or no event left waiting: what waits for a text goes without one.
    void bosalt();
    // The finished events in order; they are handed out once.
    std::vector<TusGirdisi> al();

private:
    struct Yerel {
        bool basili;
        std::string metin;
        Degistiriciler d;
    };
    void yerel_bosalt();
    void ekle(SDL_Scancode t, bool basili, std::optional<std::string> m, const Degistiriciler& d);

    std::optional<Yerel> yerel_;
    // A press the input method took, waiting for the text it may complete.
    std::optional<TusGirdisi> bekleyen_;
    // The library's own copy of the text of the press just sent.
    bool kopya_metin_ = false;
    std::vector<TusGirdisi> cikti_;
};

}  // namespace uygulama
