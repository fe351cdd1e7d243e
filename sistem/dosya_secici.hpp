// The desktop's file-open dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sistem {

// Lets the user pick one or more files in the desktop's open dialog titled `baslik` (no filter,
// no start folder) and waits for the answer. Empty when cancelled or when no display can be opened.
std::vector<std::filesystem::path> dosyalari_sec(const std::string& baslik);

// One named filter: the files whose name ends in "." and one of the extensions, in any letter case.
struct DosyaSuzgeci {
    std::string ad;
    std::vector<std::string> uzantilar;  // without the dot
};
// The glob pattern of an extension that matches it in any ASCII letter case ("csv" -> "*.[cC][sS][vV]").
std::string uzanti_deseni(const std::string& uzanti);
// One file through the open dialog, offering only that filter. None when cancelled or without a display.
std::optional<std::filesystem::path> dosya_sec(const std::string& baslik, const DosyaSuzgeci& suzgec);

}  // namespace sistem
