// Fixed ASCII texts mixed into hashes and proofs. The same on every installation and on the
// signalling server; changing one breaks every existing number or peer.
#pragma once

#include <string_view>

namespace cekirdek::etiket {

// 16 bytes: marks a SHA-256 input as a number derivation.
inline constexpr std::string_view NUMARA = "NorvuNumara/v1.0";
static_assert(NUMARA.size() == 16);

// 15 bytes: in front of the exporter bytes that a registration signs.
inline constexpr std::string_view KAYIT = "NorvuKayit/v1.0";
static_assert(KAYIT.size() == 15);

}  // namespace cekirdek::etiket
