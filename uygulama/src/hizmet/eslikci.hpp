// What runs beside the host that the service started: its output into "host.log" of the service
// folder, and a tray kept running as the session's user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace uygulama {

// Standard output and error of this process go to "host.log" in the service folder (a file over
// 1,048,576 bytes first becomes "host.1.log"). When it cannot be opened the output stays where it
// was.
void host_gunlugu_ac();

// Starts a tray; its pid, or none when it could not start.
using TepsiBaslatici = std::function<std::optional<pid_t>()>;
inline constexpr std::chrono::seconds TEPSI_ARALIGI{5};

// Every `aralik`: when the tray it started has ended (it is reaped) and no tray asked to close,
// starts one. A running tray is never ended. Runs until `dur` is asked.
void tepsi_bekcisi(std::stop_token dur, TepsiBaslatici baslat, std::chrono::milliseconds aralik = TEPSI_ARALIGI);
// The keeper on a detached thread, starting `tepsi` as the session's user.
void tepsi_bekcisi_baslat();

}  // namespace uygulama
