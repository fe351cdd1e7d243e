// baslatici/: the main window's launcher: one window per user session (a second start hands its
// target over and ends), the "norvu://" link entry, the window itself, the picture hook and the
// restart.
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
// A start target: none for an empty one and for one that begins with "-" (never an option).
std::optional<std::string> hedef_degeri(const std::optional<std::string>& v);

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
[[noreturn]] void arayuz_goruntusu_kaydet(const std::string& yol, const cekirdek::RgbaResim& resim);
// The window's start options that a restart repeats: all but the one-shot and secret ones (a
// "norvu://" link, "--hedef" and "--devam" with their values, "--arka", "--sifre-stdin",
// "--yeniden"), in their order.
std::vector<std::string> yeniden_baslatma_secenekleri(const Argumanlar& a);
// Starts this program again with "--yeniden" and `secenekler` (a failed start ignored) and ends
// with exit code 0.
[[noreturn]] void yeniden_baslat(const std::vector<std::string>& secenekler);
// The same without options.
[[noreturn]] void yeniden_baslat();
// The same for a program whose file was replaced: `program` is its path from before (the
// running file's own name then reads "... (deleted)"). The installed copy still comes first.
[[noreturn]] void yeniden_baslat(const std::filesystem::path& program, const std::vector<std::string>& secenekler = {});

// The names of the single-window lock and the hand-over event in the user's runtime folder.
std::string arayuz_kilidi_adi();
std::string tepsi_kilidi_adi();
// Whether the tray process runs in this session.
bool tepsi_calisiyor_mu();
// Starts this program as `tepsi` when no tray runs in this session (a failed start is ignored).
void tepsi_sureci_baslat();

// "acilis-hedefi.txt" in the data folder.
std::filesystem::path acilis_hedefi_yolu();
// Writes the target (0600, atomically).
void acilis_hedefi_yaz(const std::filesystem::path& yol, std::string_view hedef);
// Takes the target out of the file (deleted): a regular file of at most 4 KiB of UTF-8; none otherwise.
std::optional<std::string> acilis_hedefi_oku(const std::filesystem::path& yol);

// The link entry ${XDG_DATA_HOME:-~/.local/share}/applications/norvu-vezarov-baglanti.desktop.
std::filesystem::path baglanti_girdisi_yolu();
// Writes the entry for `program` and names it in mimeapps.list for x-scheme-handler/norvu (the
// file's other lines kept). Nothing for a path with a control character. Throws Hata on a write failure.
void baglanti_semasini_kaydet(const std::filesystem::path& program);

}  // namespace uygulama
