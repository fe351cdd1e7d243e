// Where a role finds the signalling server, and the files that hold this computer's number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "calisma/secenekler.hpp"

namespace uygulama {

// The signalling server a host or viewer uses when nothing else is said.
inline constexpr std::string_view VARSAYILAN_SUNUCU = "sinyal.norvuvezarov.net";
inline constexpr std::uint16_t VARSAYILAN_HOST_PORTU = 7070;

// "--sunucu-yok" anywhere: none; else the value after the first "--sunucu" (none when it is the
// last argument); else NORVU_SUNUCU when set and valid UTF-8; else the built-in server.
std::optional<std::string> sunucu_adresi(const Argumanlar& a);

// Set once by host start-up: this host runs beside an installed service (not started by it).
bool hizmet_var();
void hizmet_var_ata(bool var);
// With `hizmet_var`, every "." becomes "-oturum." ("kimlik.bin" -> "kimlik-oturum.bin").
std::string oturum_dosya_adi(std::string_view ad);
std::string oturum_dosya_adi(std::string_view ad, bool hizmet_var);
// The number file of this host in the data folder.
std::filesystem::path numara_yolu();
// Trimmed, an optional "+", decimal digits of a 32-bit number, nothing else; none on any failure.
std::optional<std::uint32_t> numara_dosyasi_oku();
std::optional<std::uint32_t> numara_metni_coz(std::string_view metin);

}  // namespace uygulama
