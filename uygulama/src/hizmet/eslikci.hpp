// What runs beside the host that the service started: its output into "host.log" of the service
// folder, and a tray kept running as the session's user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace uygulama {

// Standard output and error of this process go to "host.log" in the service folder, a bounded
// log (hizmet/gunluk.hpp): over 1,048,576 bytes, at the start or later, it becomes "host.1.log".
// When it cannot be opened the output stays where it was.
void host_gunlugu_ac();

// A tray started: its pid and the reading end of its standard error (-1 for none; the keeper
// closes it).
struct TepsiSureci {
    pid_t pid = -1;
    int hata_ucu = -1;
};
// Starts a tray as the given user: the process, or why it could not start.
using TepsiBaslatici = std::function<std::variant<TepsiSureci, std::string>(uid_t)>;
// Where the keeper says why a tray is missing (the service's log).
using TepsiGunlugu = std::function<void(const std::string&)>;
// The session's user now; none while nobody is logged on.
using OturumKullanicisi = std::function<std::optional<uid_t>()>;
inline constexpr std::chrono::seconds TEPSI_ARALIGI{5};
// A tray told to go is killed when it has not gone within this.
inline constexpr std::chrono::milliseconds TEPSI_KAPANIS_SINIRI{2000};

// Every `aralik`: when the tray it started has ended (it is reaped) and no tray asked to close,
// starts one as the session's user. A running tray is left alone while its user is still the
// session's; one of a user who has left is ended (SIGTERM, then SIGKILL), so the next one is the
// new user's. A tray that cannot start, or ends in failure, is said to `gunluk` with its reason
// (the last line it wrote on its standard error), once until the reason changes or a tray runs
// through a turn. Runs until `dur` is asked.
void tepsi_bekcisi(std::stop_token dur, OturumKullanicisi kullanici, TepsiBaslatici baslat,
                   std::chrono::milliseconds aralik = TEPSI_ARALIGI, TepsiGunlugu gunluk = {});
// The keeper on a detached thread, starting `tepsi` as the session's user, its output into
// "tepsi.log" of that user's data folder.
void tepsi_bekcisi_baslat();
// The keeper looks again now instead of at its next turn (the session's user changed).
void tepsi_bekcisini_uyandir();

}  // namespace uygulama
