// The release signing key and the manifest's signature: the built-in key's form, and the two
// release tools that make the key and sign a manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kayit/kayitlar.hpp"
#include "kimlik/kimlik.hpp"

namespace uygulama {

// 64 hexadecimal digits giving a valid Ed25519 public key; none otherwise.
std::optional<cekirdek::Anahtar32> guncelleme_anahtari_coz(std::string_view onaltilik);
// Standard base64 with its padding, decoding to exactly 64 bytes; none otherwise.
std::optional<cekirdek::Imza> surum_imzasi_coz(std::string_view b64);
// What a valid manifest must hold beyond its fields: a `sha256` of exactly 64 hexadecimal digits
// (either case; only lower case can match a download) and a `boyut` above 0.
bool surum_kullanilir(const Surum& s);

// `guncelleme-anahtar`: makes the 32-byte secret seed at `yol` (owner-only, parents made) unless
// a file is there, then gives the public key of the file's seed as 64 lower-case hex digits.
std::string guncelleme_anahtari_uret(const std::filesystem::path& yol);
// `guncelleme-imzala`: the standard base64 signature of the manifest file's exact bytes under the
// seed in the key file; "anahtar 32 bayt olmalı" or "sürüm bilgisi geçersiz".
std::string surum_belgesi_imzala(const std::filesystem::path& belge, const std::filesystem::path& anahtar);

}  // namespace uygulama
