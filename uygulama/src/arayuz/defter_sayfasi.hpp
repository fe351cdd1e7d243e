// The address-book page.
#pragma once

#include <optional>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// The text link "Tümü" that opens a page; nothing without one.
void tumu_baglantisi(const std::optional<Sayfa>& sayfa, const Palet& pal, std::vector<SayfaIstegi>& istekler);

}  // namespace uygulama::arayuz
