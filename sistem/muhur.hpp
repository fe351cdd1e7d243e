// Sealing of secret data, standing in for the system's per-user and per-machine data protection:
// XChaCha20-Poly1305 under a 32-byte key kept in an owner-only file outside the data folder.
// A blob opens only under the key of the scope that sealed it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>
#include <vector>

namespace sistem {

enum class MuhurKapsami : std::uint8_t {
    Kullanici = 1,  // the current user: key under the user's config folder
    Makine = 2,     // the computer: key under the common data folder, for the service
};

// The key file of a scope. User: ${XDG_CONFIG_HOME:-$HOME/.config}/norvu-vezarov/muhur/kullanici.key
// (the passwd home when HOME is unset). Machine: ${PROGRAMDATA:-/var/lib}/Norvu/.muhur/makine.key.
std::filesystem::path muhur_anahtari_yolu(MuhurKapsami kapsam);

// Seals data; the key is created on first use (folders 0700, file 0600). A failure throws Hata
// with the system error text.
std::vector<std::uint8_t> muhurle(std::span<const std::uint8_t> veri,
                                  MuhurKapsami kapsam = MuhurKapsami::Kullanici);
// Opens a blob of either scope (the blob names its scope). A damaged, empty or foreign blob, or a
// missing key, throws Hata with the system error text.
std::vector<std::uint8_t> muhru_ac(std::span<const std::uint8_t> blob);
// The same, a user-scope blob opened with the key file `kullanici_anahtari` (another user's, for
// root acting on that user's behalf) instead of this process's.
std::vector<std::uint8_t> muhru_ac(std::span<const std::uint8_t> blob,
                                   const std::filesystem::path& kullanici_anahtari);
// The user key file of account `kullanici`, under the home folder of its passwd entry.
std::filesystem::path kullanici_anahtari_yolu(uid_t kullanici);

}  // namespace sistem
