// acilis/: what the main window, the tray and the launcher share of their processes: the
// single-instance lock names, starting the tray, the start-target file and the restart.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calisma/secenekler.hpp"

namespace uygulama {

// A start target: none for an empty one and for one that begins with "-" (never an option).
std::optional<std::string> hedef_degeri(const std::optional<std::string>& v);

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

}  // namespace uygulama
