// The sessions of this computer, standing in for Windows sessions: every local X display is one,
// its id the display number + 1 (0 for a process without a display). A session's user is the
// owner of its X server's socket, counted only when the server listening there really runs as
// that owner and is an X server binary owned by root, since anyone may create sockets in the
// X11 folder. Root and accounts below UID_MIN (a display manager's greeter) count as nobody.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cekirdek {

inline constexpr std::uint32_t OTURUM_YOK = 0xFFFFFFFF;

// NORVU_KANAL_KLASORU when set, else "/run/norvu-connect": the service's sockets, locks, events.
std::string kanal_klasoru();
// NORVU_X11_KLASORU when set, else "/tmp/.X11-unix".
std::filesystem::path x11_klasoru();

// The session of the display `ekran` (":3" -> 4, "unix:0.1" -> 1); 0 for a remote or malformed one.
std::uint32_t ekran_oturumu(const std::string& ekran);
// The session of this process, from DISPLAY; 0 without one.
std::uint32_t surec_oturumu();

struct Oturum {
    std::uint32_t kimlik = 0;
    std::optional<uid_t> kullanici;  // none: nobody is logged on (a login screen)
    bool operator==(const Oturum&) const = default;
};

// The sessions whose X server checks out, lowest id first.
std::vector<Oturum> oturumlar();
// The user of session `kimlik`; none for nobody or a session that does not check out.
std::optional<uid_t> oturum_sahibi(std::uint32_t kimlik);
bool oturumda_kullanici_var(std::uint32_t kimlik);
// Where the service keeps its host: the console (the lowest session) when it has a user, else
// the lowest other session with a user, else the console without one, else OTURUM_YOK.
std::uint32_t etkin_oturum_bul();

// UID_MIN of a login.defs file; 1000 when it is missing or says nothing usable.
uid_t en_kucuk_kullanici_kimligi(const std::filesystem::path& login_defs = "/etc/login.defs");

// The authority file that the X server of session `kimlik` was started with ("-auth FILE"); none
// when the session does not check out or its server has none.
std::optional<std::filesystem::path> oturum_yetki_dosyasi(std::uint32_t kimlik);

}  // namespace cekirdek
