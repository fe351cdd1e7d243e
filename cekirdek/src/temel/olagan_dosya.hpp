// Opening a stored file for reading without ever waiting on what stands at its name.
#pragma once

#include <filesystem>

namespace cekirdek {

// The text for something at a stored file's name that is no regular file (a FIFO, a device...).
inline constexpr const char* OLAGAN_DEGIL = "olağan bir dosya değil";

// Opens `yol` for reading (close-on-exec, never as a controlling terminal) without blocking: a
// FIFO or a device there would hold the caller until someone else acted. The descriptor of a
// regular file, in blocking mode; else -1, with `olagan_degil` set for something that is no
// regular file and errno for every other failure (EISDIR for a folder).
int olagan_dosya_ac(const std::filesystem::path& yol, bool& olagan_degil);

}  // namespace cekirdek
