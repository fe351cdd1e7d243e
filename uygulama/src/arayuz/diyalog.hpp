// The dialog frame's shared parts and the dialogs of the window's own operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// Draws the open dialog's content for this frame; sets `kapat` to close it.
void diyalog_sec(AnaPencere& p, const Palet& pal, Diyalog& d, bool& kapat, std::vector<SayfaIstegi>& istekler);

// A field label (12 px, secondary text).
void alan_etiketi(const Palet& pal, std::string_view metin);
// An operation's failure above the buttons, when there is one.
void hata_satiri(Rgba renk, const std::optional<std::string>& metin);

struct DugmeSatiri {
    bool birincil = false, vazgec = false;
};
// The closing row: the primary button at the right end (a spinner while busy), "Vazgeç" left of it
// (disabled when `vazgec_etkin` is false). `renk`: the primary button's fill (the accent when none;
// the warning colour for what cannot be undone).
DugmeSatiri dugme_satiri(const Palet& pal, std::string_view birincil, bool etkin, bool mesgul, bool vazgec_etkin = true,
                         std::optional<Rgba> renk = std::nullopt);

void sifre_sor_penceresi(AnaPencere& p, const Palet& pal, SifreSor& d, bool& kapat);

}  // namespace uygulama::arayuz
