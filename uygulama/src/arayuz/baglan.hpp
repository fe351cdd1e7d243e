// The connect page (this computer's identity card, the one-click list, the target box and the
// pending connections), the history page, the compact copy link and the list predicates the
// address-book views and the target box filter records with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- list predicates

// The record's live branch is the one with this id.
bool sube_suzgeci(const GorunumKaydi& k, std::string_view sube_id);
// The record has no live branch.
bool subesiz_mi(const GorunumKaydi& k);
bool sik_kullanilan_mi(const AnaPencere& p, const GorunumKaydi& k);
bool cevrimici_mi(const AnaPencere& p, const GorunumKaydi& k);
// A blank search text, or the search matches the record and its branch name.
bool arama_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view metin);
// The typed target matches the record and its branch name (no shortcut for a blank text).
bool hedef_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view hedef);
// Same target (byte for byte) and same kind.
bool ayni_son_baglanti(const SonBaglanti& s, std::string_view hedef, BaglantiTuru tur);

// ---------------------------------------------------------------- the identity

// "ID: {}" with the own number (and "Şifre: {}" with the host's temporary password); none while
// the number is unknown.
std::optional<std::string> kimlik_pano_metni(const AnaPencere& p);
// The last copy carried this key and is less than 1.5 s old (on the monotonic clock).
bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar, Saat::time_point simdi);
bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar);
// The address book's compact copy link ("Kopyala", "Kopyalandı").
void kopyala_baglantisi(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);

}  // namespace uygulama::arayuz
