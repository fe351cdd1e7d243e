// Host identity keys remembered on first use ("bilinen-bilgisayarlar.json", plain JSON).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "temel/ikili.hpp"

namespace uygulama {

// "bilinen-bilgisayarlar.json" in the data folder.
std::filesystem::path bilinenler_yolu();
// The map target key -> hex text; empty on any failure.
std::map<std::string, std::string> bilinenleri_oku();
// The key a target is stored under: the nine digits for a number (however it is grouped),
// otherwise the target trimmed and lower-cased.
std::string bilinen_hedef_anahtari(std::string_view hedef);
// The stored key. A number is looked up in its 9-digit form first, then as typed (trimmed,
// lower-cased), then under any older entry that names the same number.
std::optional<cekirdek::Anahtar32> bilinen_anahtar(std::string_view hedef);
// Stores the key (lower-case hex, two-blank indented file, atomic write); older entries for the
// same number are folded into the 9-digit one. Failures are silent.
void anahtari_hatirla(std::string_view hedef, const cekirdek::Anahtar32& anahtar);
// "{hedef} bilgisayarının kimliği değişti. ..." with the target as the user gave it.
std::string kimlik_degisti_metni(std::string_view hedef);
// False for an IP address or an IP address with a port: those are never remembered.
bool hedef_saklanir_mi(std::string_view hedef);

}  // namespace uygulama
