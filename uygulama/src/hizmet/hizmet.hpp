// hizmet/: the background service: its folder and log, the service loop, its installation and
// the companions of the host it starts.
//
// The background service as the other roles see it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace uygulama {

inline constexpr std::string_view HIZMET_ADI = "NorvuConnect";
inline constexpr std::string_view HIZMET_GORUNEN_ADI = "Norvu Vezarov";

// What the service and the host it starts tell each other. The event in the service's event
// folder that asks that host to quit:
inline constexpr std::string_view HOST_KAPAN_OLAYI = "NorvuConnect-HostKapan";
// The exit code of a host that ends because its settings were saved (and only then): the service
// starts it again at once, without counting the end, unless it did so less than
// HEMEN_BASLATMA_ARALIGI ago (a client that saves in a loop gets the back-off like a crash).
inline constexpr int AYAR_SONRASI_CIKIS_KODU = 75;

// True when the background service is installed: its unit file exists. The answer is kept for
// 2 seconds, so drawing code may ask on every frame.
bool hizmet_kurulu_mu();
// NORVU_SISTEM_KOKU when set, else "/": the root below which the system paths lie.
std::filesystem::path sistem_koku();
// "<root>/opt/norvu-vezarov/norvu-connect".
std::filesystem::path kurulum_yolu();
// The install path when that file exists; else none.
std::optional<std::filesystem::path> kurulu_program_yolu();
// "<root>/etc/systemd/system/NorvuConnect.service".
std::filesystem::path hizmet_birimi_yolu();
// "<root>/usr/share/applications/norvu-vezarov.desktop".
std::filesystem::path kisayol_yolu();

// ${PROGRAMDATA:-/var/lib}/Norvu/Vezarov/hizmet (only computed).
std::filesystem::path hizmet_klasoru();
// Creates the service folder and makes it root's alone (0700), then checks that it is:
// "Hizmet klasörü korunamadı: {}" when it cannot be.
std::filesystem::path hizmet_klasoru_koru();
// Appends "<unix seconds> <message>" to "hizmet.log" in the service folder, first moving a file
// over 1,048,576 bytes to "hizmet.1.log", so the log stays bounded while the service runs; only
// root writes it, and the service at most a line or two a pass. Never fails; a line that cannot
// be written is lost.
void hizmet_gunlugune_yaz(std::string_view ileti);
// Moves `yol` to `onceki` when it is larger than 1,048,576 bytes; failures are ignored.
void gunlugu_dondur(const std::filesystem::path& yol, const std::filesystem::path& onceki);

}  // namespace uygulama
