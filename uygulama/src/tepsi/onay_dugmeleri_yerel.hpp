// LOCAL CALL SITE of the approval window's dialog blocks (see the .cpp).
#pragma once

#include <optional>

#include "arayuz/tema.hpp"

namespace uygulama::tepsi {

void onay_basligi(arayuz::Rgba baslik, arayuz::Rgba alt);
// The answer pressed in this frame (true: allow), none without a press.
std::optional<bool> onay_dugmeleri(const arayuz::Palet& pal);

}  // namespace uygulama::tepsi
