// The window-side model of the transfer card: on every redraw it turns the shared transfer record
// into the card's snapshot, samples the speed, hides the card a few seconds after completion, and
// handles the card's close button.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "arac_cubugu/arac_cubugu.hpp"
#include "dosya/dosya.hpp"

namespace uygulama {

using PencereSaati = std::chrono::steady_clock;

// The card's fields of the window state.
struct AktarimKarti {
    std::optional<Alan> kart_alani;                // from the last drawing; none: not shown
    std::optional<std::uint64_t> kapatilan_toplam;  // combined total at which the user closed it
    std::optional<std::pair<PencereSaati::time_point, std::uint64_t>> son_ornek;
    std::optional<PencereSaati::time_point> bitis_ani;
    std::optional<double> hiz;  // smoothed bytes per second; none before the first sample
};

// Speed samples are taken no more often than this.
inline constexpr std::chrono::milliseconds HIZ_ORNEK_ARALIGI{500};
// A completed transfer's card stays this long.
inline constexpr std::chrono::seconds BITMIS_KART_SURESI{4};

// Called at the start of every redraw; the card to draw, or none (then kart_alani is cleared).
// A complete transfer's card stays BITMIS_KART_SURESI; then the record's counters and error are reset.
std::optional<AktarimGorunumu> aktarim_karti_guncelle(AktarimKarti& k, cekirdek::AktarimIlerlemesi* kayit,
                                                      PencereSaati::time_point simdi);
// The card's "×": hides a progress card until the combined total changes; removes a clipboard card
// without starting the hand-over. The caller redraws.
void aktarim_kartini_kapat(AktarimKarti& k, cekirdek::AktarimIlerlemesi* kayit);

}  // namespace uygulama
