// The tray's one window in its three forms: the approval window (520 × 226 in the middle of the
// work area), the session strip (46 high at the top, as wide as its content) and hidden.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "gorsel/konak.hpp"
#include "tepsi/tepsi.hpp"

namespace uygulama::tepsi {

// The place of the window after drawing, as a pure step: the commands it gives and when it wants
// its next frame. Commands only when the form changes, the strip's width changes by more than a
// point (not while dragging) and in the first 20 frames of the hidden form.
struct YerlesimGirdisi {
    TepsiKipi kip = TepsiKipi::Gizli;
    CalismaAlani alan;
    float istenen_genislik = SERIT_EN_AZ_GENISLIGI;
    bool surukleniyor = false;
    gorsel::PencereBilgisi pencere;
    std::function<double()> kesir_oku;  // "serit-konum.txt", read only when the strip is placed
};
struct Yerlesim {
    std::vector<gorsel::PencereKomutu> komutlar;
    std::optional<std::chrono::milliseconds> sonraki_kare;
};
Yerlesim pencereyi_yerlestir(TepsiUygulamasi& u, const YerlesimGirdisi& g);

// The approval window's fixed rows (points from its top): the question's place, the address line,
// the countdown and the buttons, which no text can move.
struct OnayYerlesimi {
    float soru_ust = 72, soru_yuksekligi = 54;
    float adres_ust = 130, geri_sayim_ust = 149, dugme_ust = 168;
};
inline constexpr OnayYerlesimi ONAY_YERLESIMI{};

// The strip's wanted width for its content (at least 220).
float serit_genisligi(float ad_genisligi, float saat_genisligi, std::optional<float> hap_genisligi, bool logolu);

// Draws the frame's form into the whole window, answers its buttons, then places the window.
void tepsi_pencerelerini_ciz(TepsiKipi kip, TepsiUygulamasi& u, gorsel::Baglam& b, const Ekran& e, Saat::time_point simdi);

}  // namespace uygulama::tepsi
