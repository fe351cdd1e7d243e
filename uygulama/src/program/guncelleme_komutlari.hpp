// The release tools of the self-updater and the check of what the update site offers.
#pragma once

#include <iosfwd>
#include <string>

#include "calisma/secenekler.hpp"
#include "guncelleme/guncelleme.hpp"

namespace uygulama {

// "imza geçerli · sunucuda {} yapı {} · {} bayt · bu program yapı {}" and a line feed.
std::string denetim_sonucu_yaz(const Surum& s);

// `guncelleme-denetle` against the given site and key (the program passes its own).
void guncelleme_denetle_komutu(const GuncellemeKaynagi& k, std::ostream& cikti);
// `guncelleme-anahtar <yol>`: prints the public key.
void guncelleme_anahtar_komutu(const Argumanlar& a, std::ostream& cikti);
// `guncelleme-imzala <surum.json> <anahtar>`: prints the signature.
void guncelleme_imzala_komutu(const Argumanlar& a, std::ostream& cikti);

}  // namespace uygulama
