// How typed text finds address-book records and in which order they are offered: Turkish folding
// for comparison, the per-record match, and the suggestion key with its stable ordering.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"
#include "kayit/metin.hpp"

namespace uygulama::arayuz {

// turkce_kucult (kayit/metin.hpp) folds typed text and what it is compared with.

// Whether every white-space-separated word of the query matches the record (an empty or blank
// query matches all). Words of one or two ASCII digits match a number of the name, leading zeros
// aside; every other word is a substring of the folded name, address, address without spaces,
// tags and branch name.
bool aramaya_uyar(std::string_view sorgu, const GorunumKaydi& kayit, std::string_view sube);

// The suggestion key: not a prefix match, not online, then the name as stored (by bytes).
struct OneriAnahtari {
    bool onek_degil = true;
    bool cevrimici_degil = true;
    std::string ad;
    auto operator<=>(const OneriAnahtari&) const = default;
};

// The key of a record for a query already folded with turkce_kucult.
OneriAnahtari oneri_anahtari(std::string_view katlanmis_sorgu, const AnaPencere& p, const GorunumKaydi& kayit);

// Stable sort by the key (each record's key computed once); equal keys keep the given order.
void onerileri_sirala(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                      const AnaPencere& p);
// The first n of that order only (the rest is dropped): the same records as the whole sort gives.
void ilk_onerileri_sec(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                       const AnaPencere& p, std::size_t n);
// The same order with the key recomputed on every comparison (the reference the above must match).
void onerileri_karsilastirarak_sirala(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                                      const AnaPencere& p);

}  // namespace uygulama::arayuz
