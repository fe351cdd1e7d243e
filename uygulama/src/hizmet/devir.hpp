// The identity handover: the installer puts the installing user's identity, permanent password,
// number and alias sealed into "devir.bin" of the service folder; the service takes it into its
// own data folder at its next start.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "kayit/kayitlar.hpp"

namespace uygulama {

inline constexpr std::string_view DEVIR_DOSYASI = "devir.bin";

// The handover from a data folder: none when its "kimlik.bin" does not give exactly 32 bytes.
// `kalici`, `numara` and `takma` are none when their file cannot be read (or unsealed) as UTF-8
// text. `kullanici_anahtari`: the user key that opens the folder's sealed files; none: this
// process's own.
std::optional<Devir> devir_hazirla(const std::filesystem::path& veri, bool guncelleme,
                                   const std::optional<std::filesystem::path>& kullanici_anahtari = std::nullopt);
// Seals the record for the machine and writes it to "devir.bin" in `klasor` (0600). Throws Hata.
void devir_yaz_muhurlu(const Devir& d, const std::filesystem::path& klasor);

// The service's side, once at its start: takes "devir.bin" of `klasor` into this process's data
// folder and deletes it. What cannot be written (the identity, the permanent password) keeps
// the file for the next start; each outcome is a line in the service log.
void hizmet_devrini_al(const std::filesystem::path& klasor);

}  // namespace uygulama
