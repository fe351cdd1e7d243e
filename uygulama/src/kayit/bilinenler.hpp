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
// The entries of a whole file's text; none unless it is one JSON object of string members.
std::optional<std::map<std::string, std::string>> bilinenler_coz(std::string_view metin);
// "Bilinen bilgisayarlar dosyası "{path}" {sorun}; …": no key can be checked, so no connection is
// made; removing the file makes the keys be learnt again.
std::string bilinenler_bozuk_metni(std::string_view sorun);
// The refusal for a record whose value is no key (64 hex digits): the file, the record and how to mend it.
std::string bilinen_kayit_bozuk_metni(std::string_view kayit);
// The key a target is stored under: the nine digits for a number (however it is grouped),
// otherwise the target trimmed and lower-cased.
std::string bilinen_hedef_anahtari(std::string_view hedef);
// The stored key. A number is looked up in its 9-digit form first, then as typed (trimmed,
// lower-cased), then under any older entry that names the same number. A file that stands there
// but does not read throws Hata with bilinenler_bozuk_metni, and a record found that holds no key
// Hata with bilinen_kayit_bozuk_metni: neither ever means "no key to check".
std::optional<cekirdek::Anahtar32> bilinen_anahtar(std::string_view hedef);
// Stores the key (lower-case hex, two-blank indented file, atomic write); older entries for the
// same number are folded into the 9-digit one. A file that does not read is left untouched.
// Failures are silent.
void anahtari_hatirla(std::string_view hedef, const cekirdek::Anahtar32& anahtar);
// "{hedef} bilgisayarının kimliği değişti. ..." with the target as the user gave it.
std::string kimlik_degisti_metni(std::string_view hedef);
// False for an IP address or an IP address with a port: those are never remembered.
bool hedef_saklanir_mi(std::string_view hedef);

}  // namespace uygulama
