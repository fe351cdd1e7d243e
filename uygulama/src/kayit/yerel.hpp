// The installation's identity and small facts about the local computer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "kimlik/kimlik.hpp"

namespace uygulama {

// Loads the seed from the sealed identity file ("kimlik.bin" in the data folder unless the caller
// chooses otherwise). A plain 32-byte file is taken and sealed in place. Anything else makes a new
// identity; a file that stood there is first moved aside under a free "<name>.bozuk…" name, which
// stderr reports with the reason. Throws the write's failure (GirdiCiktiHatasi, or Hata with the
// sealing text) when a new identity cannot be stored, and Hata when the old file cannot be moved.
cekirdek::ImzaAnahtari kimlik_yukle(const std::filesystem::path& yol);
// What the identity file's bytes give: the seed (muhursuz when it stood there unsealed), or
// why there is none ("bozuk (…)", "açılamadı (…)").
struct KimlikDosyasi {
    std::optional<cekirdek::Anahtar32> tohum;
    bool muhursuz = false;
    std::string sorun;
};
KimlikDosyasi kimlik_dosyasi_coz(std::span<const std::uint8_t> dosya);
// "kimlik.bin" in the data folder.
std::filesystem::path kimlik_yolu();

// "gorunen-ad.txt" in the data folder.
std::filesystem::path gorunen_ad_yolu();
// The trimmed display name cut to 60 scalars, or the computer name when there is none.
std::string gorunen_adi_oku();
// COMPUTERNAME, then HOSTNAME (each unchanged when set and valid UTF-8), then the host name up to
// its first dot, then "bilgisayar".
std::string bilgisayar_adi();
// $USERPROFILE, else $HOME, else the temporary folder, then "Downloads/Norvu Vezarov" (not created).
std::filesystem::path indirilenler_klasoru();
// The local address the system would use towards the internet (nothing is sent), or none.
std::optional<std::string> yerel_ip();
// Full path of the running executable; throws GirdiCiktiHatasi.
std::filesystem::path calisan_program_yolu();

}  // namespace uygulama
