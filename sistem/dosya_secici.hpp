// The desktop's file-open dialog.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cekirdek {

// Lets the user pick one or more files in the desktop's open dialog titled `baslik` (no filter,
// no start folder) and waits for the answer. Empty when cancelled or when no display can be opened.
std::vector<std::filesystem::path> dosyalari_sec(const std::string& baslik);

}  // namespace cekirdek
