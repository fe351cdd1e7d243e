// The sessions of this computer, standing in for Windows sessions: a session is a local X display
// with a login behind it, its id the display number + 1 (0 for a process without a display).
// Who runs an X server never says who sits at it (anyone may start one):
// - where systemd-logind keeps seats, the sessions are its local, active x11 sessions of class
//   "user" (that uid) or "greeter" (nobody), the console being seat0's active one, and the X
//   server on the display must run as root or as that session's uid;
// - elsewhere a root-run X server is a session without a user, unless the session file (a file
//   only root may write) names the display's user; an X server of another user is none.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sistem {

inline constexpr std::uint32_t OTURUM_YOK = 0xFFFFFFFF;

// NORVU_KANAL_KLASORU when set, else "/run/norvu-connect": the service's sockets, locks, events.
std::string kanal_klasoru();
// NORVU_X11_KLASORU when set, else "/tmp/.X11-unix".
std::filesystem::path x11_klasoru();
// "<NORVU_SISTEM_KOKU, else />/etc/norvu-vezarov/oturumlar": lines "<display> <user>" (":0 ali",
// a login name or a uid; "#" starts a comment), read only when the file and every folder above it
// are root's and nobody else may write them (a sticky folder such as /tmp counts as closed).
std::filesystem::path oturum_dosyasi_yolu();

// The session of the display `ekran` (":3" -> 4, "unix:0.1" -> 1); 0 for a remote or malformed one.
std::uint32_t ekran_oturumu(const std::string& ekran);
// The session of this process, from DISPLAY; 0 without one.
std::uint32_t surec_oturumu();

struct Oturum {
    std::uint32_t kimlik = 0;
    std::optional<uid_t> kullanici;  // none: nobody is logged on (a login screen)
    bool operator==(const Oturum&) const = default;
};

// The sessions, lowest id first.
std::vector<Oturum> oturumlar();
// The user of session `kimlik`; none for nobody or no such session.
std::optional<uid_t> oturum_sahibi(std::uint32_t kimlik);
bool oturumda_kullanici_var(std::uint32_t kimlik);

// Where the service keeps its host.
struct OturumSecimi {
    std::uint32_t kimlik = OTURUM_YOK;
    std::optional<uid_t> kullanici;
    // Why the console offers no display (a Wayland session at seat0); empty otherwise.
    std::string not_;
    bool operator==(const OturumSecimi&) const = default;
};
// The console session when it has a user, else the lowest other session with a user, else the
// console without one, else none. Remote sessions never count: the host shares the local screen.
OturumSecimi oturum_sec();
std::uint32_t etkin_oturum_bul();

// The X authority of user `kullanici` in session `kimlik`, as display managers hand it over: the
// XAUTHORITY of that login's session leader, GDM's "/run/user/<uid>/gdm/Xauthority", the home
// folder's ".Xauthority" (LightDM, SDDM), LightDM's "/run/lightdm/<user>/xauthority". Only a plain
// file, not a link, that the user or root owns; none when no such file is there.
std::optional<std::filesystem::path> kullanici_yetki_dosyasi(uid_t kullanici, std::uint32_t kimlik);

// Whether logind's records of seats and sessions may have changed since the last look: an
// inotify watch on their folders in /run/systemd. Where they cannot be watched (no logind, the
// session file instead) every look says they may have.
class OturumKayitlariIzleyicisi {
public:
    OturumKayitlariIzleyicisi();
    ~OturumKayitlariIzleyicisi();
    OturumKayitlariIzleyicisi(const OturumKayitlariIzleyicisi&) = delete;
    OturumKayitlariIzleyicisi& operator=(const OturumKayitlariIzleyicisi&) = delete;
    // Readable when something changed; -1 when nothing is watched.
    int fd() const { return fd_; }
    // True when the records may have changed since the last call (what came is taken).
    bool degisti();

private:
    int fd_ = -1;
};

// The authority file that the X server of session `kimlik` was started with ("-auth FILE"); none
// when the display has no X server that checks out or its server has none.
std::optional<std::filesystem::path> oturum_yetki_dosyasi(std::uint32_t kimlik);

}  // namespace sistem
