#include "goruntuleyici/tus_akisi.hpp"

#include <utility>

namespace uygulama {

void TusAkisi::ekle(SDL_Scancode t, bool basili, std::optional<std::string> m, const Degistiriciler& d) {
    TusGirdisi g;
    g.olay.tus = t;
    g.olay.basili = basili;
    g.olay.metin = std::move(m);
    g.degistiriciler = d;
    cikti_.push_back(std::move(g));
}

// A native event the library did not follow with a key event of its own: a key it has no code for
// (a key a client remapped for a moment), or the release it drops before an auto-repeat.
void TusAkisi::yerel_bosalt() {
    if (!yerel_) return;
    Yerel y = std::move(*yerel_);
    yerel_.reset();
    ekle(SDL_SCANCODE_UNKNOWN, y.basili, std::move(y.metin), y.d);
}

void TusAkisi::bosalt() {
    yerel_bosalt();
    if (bekleyen_) cikti_.push_back(std::move(*bekleyen_));
    bekleyen_.reset();
    kopya_metin_ = false;
}

void TusAkisi::yerel_tus(bool basili, std::string metin, const Degistiriciler& d) {
    bosalt();
    yerel_ = Yerel{basili, std::move(metin), d};
}

void TusAkisi::tus(SDL_Scancode t, bool basili, const Degistiriciler& d) {
    if (bekleyen_) cikti_.push_back(std::move(*bekleyen_));
    bekleyen_.reset();
    kopya_metin_ = false;
    if (yerel_ && yerel_->basili == basili) {
        std::string m = std::move(yerel_->metin);
        yerel_.reset();
        ekle(t, basili, std::move(m), d);
        kopya_metin_ = basili;
        return;
    }
    yerel_bosalt();
    if (!basili) return ekle(t, false, std::nullopt, d);
    bekleyen_ = TusGirdisi{TusOlayi{t, true, std::nullopt}, d};
}

void TusAkisi::metin(std::string m, const Degistiriciler& d) {
    yerel_bosalt();
    if (std::exchange(kopya_metin_, false)) return;
    if (bekleyen_) {
        bekleyen_->olay.metin = std::move(m);
        cikti_.push_back(std::move(*bekleyen_));
        bekleyen_.reset();
        return;
    }
    ekle(SDL_SCANCODE_UNKNOWN, true, std::move(m), d);
}

std::vector<TusGirdisi> TusAkisi::al() { return std::exchange(cikti_, {}); }

}  // namespace uygulama
