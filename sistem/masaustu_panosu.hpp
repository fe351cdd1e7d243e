// The desktop clipboard: text, images and file lists on the CLIPBOARD selection of the X
// display. GTK serves it from one thread of its own that owns every display connection; each
// call is handed to that thread and waited for, and GTK keeps answering other programs'
// requests for what we put there for as long as the process runs. Every operation may fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sistem {

// The largest image taken from or put on the clipboard (8192 x 8192).
inline constexpr std::uint64_t PANO_AZAMI_PIKSEL = 8192ull * 8192;

// 8-bit RGBA pixels, 4 bytes per pixel, rows from the top.
struct RgbaResim {
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    std::vector<std::uint8_t> pikseller;
};

// The clipboard of one X display. A process owns the clipboard of one display at a time: GTK
// keeps one owner per selection name, so putting something on a second display's clipboard
// drops what this process had put on the first one's.
class MasaustuPanosu {
public:
    // The display named by DISPLAY now; without one (or when it cannot be opened) every
    // operation fails.
    MasaustuPanosu();
    // The display stays open after its last clipboard while it still serves what we put there.
    ~MasaustuPanosu();
    MasaustuPanosu(const MasaustuPanosu&) = delete;
    MasaustuPanosu& operator=(const MasaustuPanosu&) = delete;

    bool bagli() const { return b_ != nullptr; }

    // The text; fails when the clipboard holds a file list or no text.
    std::optional<std::string> metin_al();
    bool metin_ata(std::string_view metin);
    // Whether metin_al would find a text, without fetching it.
    bool metin_var();
    // The image in whatever format its owner offers.
    std::optional<RgbaResim> resim_al();
    // Offered as PNG and every other format GTK can write.
    bool resim_ata(const RgbaResim& resim);
    // The file:// entries of text/uri-list or x-special/gnome-copied-files; fails when neither is offered.
    std::optional<std::vector<std::filesystem::path>> dosyalari_al();
    // Offered as text/uri-list, x-special/gnome-copied-files and plain text (one path a line).
    bool dosyalari_ata(const std::vector<std::filesystem::path>& yollar);
    // The names of the offered formats, in the owner's order.
    std::optional<std::vector<std::string>> bicimler();
    // Starts at 1 and grows by one with every change of the clipboard's owner seen so far
    // (our own changes included); 0 without a display.
    std::uint32_t sira_no() const;
    // Whether the display reports owner changes (XFixes); without it sira_no stays where it is.
    bool sahip_bildirimi_var() const;

private:
    std::shared_ptr<struct PanoBaglantisi> b_;
};

// The paths of the file:// lines of a URI list (also the "copy"/"cut" first line of
// gnome-copied-files is skipped): percent-decoded, with an empty, "localhost" or own host name;
// other schemes, other hosts, relative paths and encoded NUL bytes are left out.
std::vector<std::filesystem::path> uri_listesi_coz(std::string_view metin);
// A file:// URI of an absolute path: every byte but the unreserved ones and "/" percent-encoded,
// so that no name can add or break a line of the list.
std::string dosya_uri(const std::filesystem::path& yol);

}  // namespace sistem
