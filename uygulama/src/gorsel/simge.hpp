// The tray's images: the 32 × 32 icon (with the connection badge when due) scaled from the
// built-in 256 × 256 source, and the strip's logo. The main window's own tray icon is the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "pano/pano.hpp"

namespace uygulama::gorsel {

inline constexpr std::uint32_t SIMGE_BOYU = 32;

// The built-in PNG files.
std::span<const std::uint8_t> gomulu_simge_png();
std::span<const std::uint8_t> gomulu_logo_png();

// 32 × 32 RGBA by 8 × 8 block averages of the decoded PNG (a transparent pixel when it does not
// decode), with a blue dot in a white ring around pixel (24, 24) when `rozet`.
sistem::RgbaResim simge_olcekle(std::span<const std::uint8_t> png, bool rozet);
sistem::RgbaResim tepsi_simgesi_olustur(bool rozet);

// The icon written once as a PNG file (the tray library takes files); none when it cannot be.
std::optional<std::filesystem::path> simge_dosyasi_yaz(const std::filesystem::path& klasor, bool rozet);

// The built-in icon in the XDG icon theme below a share folder (~/.local/share, /usr/share), which
// desktop entries name by "Icon=norvu-vezarov".
inline constexpr std::string_view TEMA_SIMGESI_ADI = "norvu-vezarov";
std::filesystem::path tema_simgesi_yolu(const std::filesystem::path& paylasim);
// Writes it (readable by all) unless the same bytes stand there; a failure is thrown.
void tema_simgesini_kur(const std::filesystem::path& paylasim);

}  // namespace uygulama::gorsel
