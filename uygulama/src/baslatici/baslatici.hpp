// baslatici/: the main window's launcher: one window per user session (a second start hands its
// target over and ends), the "norvu://" link entry, the window itself and the picture hook (the
// restart and the lock names are acilis/'s).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calisma/secenekler.hpp"
#include "host/host.hpp"
#include "kayit/kayitlar.hpp"
#include "sistem/masaustu_panosu.hpp"

namespace uygulama {

struct AcilisSecenekleri {
    HostSecenekleri host_secenekleri;
    std::optional<Devam> devam;
    std::optional<std::string> acilis_hedefi;
    bool arka = false;
};

// The window options of the argument list (the host's with `arayuz` on; "--devam" reads and
// deletes its file).
AcilisSecenekleri acilis_secenekleri(const Argumanlar& a);

// Hands the start over to the installed copy (`kurulu`) when it is another file of this build
// or a newer one: started with the same arguments, not waited for. False when this copy goes on;
// an older or silent installed copy sets `kurulu_surumden_yeni`.
bool kurulu_kopyaya_devret(const Argumanlar& a, const std::optional<std::filesystem::path>& kurulu,
                           const std::filesystem::path& calisan);
// Whether the installed copy reported an older build than this program.
bool kurulu_surumden_yeni();

// Runs the main window until it closes, or hands over to a window that runs already. Throws Hata
// with the window system's text when the window cannot open (after saying so on stderr and in a
// message box).
void arayuz_baslat(const Argumanlar& a);

// Writes the picture as a PNG (a failure ignored) and ends the process with exit code 0.
[[noreturn]] void arayuz_goruntusu_kaydet(const std::string& yol, const sistem::RgbaResim& resim);
// The link entry ${XDG_DATA_HOME:-~/.local/share}/applications/norvu-vezarov-baglanti.desktop.
std::filesystem::path baglanti_girdisi_yolu();
// Writes the entry for `program` and names it in mimeapps.list for x-scheme-handler/norvu (the
// file's other lines kept). Nothing for a path with a control character. Throws Hata on a write failure.
void baglanti_semasini_kaydet(const std::filesystem::path& program);

}  // namespace uygulama
