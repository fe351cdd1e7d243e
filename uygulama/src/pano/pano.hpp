// The application's clipboard backend: the desktop clipboard behind the session's PanoArkasi,
// images as PNG (encoded the same way on both sides, so that a pasted image read back is
// recognised), large images staged as files for the file transfer, and the `pano-dosyalar`
// command that prints the clipboard's file list.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dosya/dosya.hpp"
#include "temel/ikili.hpp"
#include "sistem/masaustu_panosu.hpp"

namespace uygulama {

namespace fs = std::filesystem;
using cekirdek::Baytlar;
using sistem::RgbaResim;

// Set once by the host that the service started: its backend stages images in the shared
// folder and reads file lists through the helper in the user's session.
extern std::atomic<bool> pano_hizmet_kipi;

// Images whose PNG is larger than this travel as a staged file.
inline constexpr std::size_t PANO_SATIR_ICI_SINIRI = cekirdek::PANO_RESIM_SINIRI;
// A staged image from the other side larger than this is put on the clipboard as a file.
inline constexpr std::uint64_t PANO_RESIM_DOSYA_SINIRI = 128u << 20;
inline constexpr std::string_view PANO_RESIM_ON_EKI = "NorvuConnect-pano-";

// PNG of RGBA pixels: colour type RGBA, 8 bits, no interlacing, the library's fixed defaults
// otherwise, so that the same pixels give the same bytes. None for a size that does not match.
std::optional<Baytlar> png_kodla(const RgbaResim& r);
// The first frame as RGBA (16-bit samples reduced, palettes and transparency expanded). None for
// any decoding error and for an image above PANO_AZAMI_PIKSEL, refused before any pixel memory is taken.
std::optional<RgbaResim> png_coz(std::span<const std::uint8_t> png);

// SipHash-c-d of a byte sequence (the fingerprint uses 1-3 with both keys 0).
std::uint64_t siphash(std::span<const std::uint8_t> b, std::uint64_t k0, std::uint64_t k1, int c, int d);
// The image fingerprint of this process's cache: the three sizes, every 4,099th pixel byte
// and the last 4,096 bytes backwards; never sent.
std::uint64_t resim_parmak_izi(std::uint32_t genislik, std::uint32_t yukseklik, std::span<const std::uint8_t> pikseller);

// What an image on the clipboard amounts to.
struct ResimYok {};
struct ResimPng {
    Baytlar png;
};
struct ResimDosya {
    fs::path yol;
};
using ResimSonucu = std::variant<ResimYok, ResimPng, ResimDosya>;

// The staging folder of a process: the shared one for the service's host, else the user's
// temporary one. Throws when it cannot be made safe.
fs::path pano_hazirlama_klasoru(bool hizmet = pano_hizmet_kipi.load());
// A PNG that fits a session message as it is; a larger one written to a new staged file
// "NorvuConnect-pano-<ms>.png" in the folder that `klasor` gives (then the folder is pruned to
// three of each kind); ResimYok when the folder or the file cannot be had. The file and the
// pruning are jobs of `calistirici` when one is given (the service's host: its user's folder).
ResimSonucu png_yerlestir(Baytlar png, const std::function<fs::path()>& klasor,
                          const std::shared_ptr<cekirdek::DosyaCalistiricisi>& calistirici = nullptr);
// Whether the last component names a staged image.
bool hazirlanmis_resim_mi(const fs::path& yol);

// The helper's output as a file list: a JSON array of strings and nothing after it but white
// space; anything else is an empty list.
std::vector<fs::path> yardimci_listesi_coz(std::string_view cikti);
// One compact JSON array of the paths; throws Hata "path contains invalid UTF-8 characters".
std::string dosya_listesi_json(const std::vector<fs::path>& yollar);

// Runs `pano-dosyalar` in the logged-on user's session and gives its standard output.
using PanoYardimcisi = std::function<std::optional<std::string>()>;

// The backend that the factory makes for each session. Used by one watcher thread only.
class UygulamaPanosu : public cekirdek::PanoArkasi {
public:
    // `hizmet`: behave as the service's host (shared staging folder, helper for file lists).
    UygulamaPanosu(std::shared_ptr<sistem::MasaustuPanosu> pano, bool hizmet, PanoYardimcisi yardimci = {});

    std::optional<cekirdek::PanoOgesi> oku() override;
    void yaz(const cekirdek::PanoOgesi& oge) override;
    std::vector<fs::path> dosyalari_oku() override;
    void dosyalari_yaz(const std::vector<fs::path>& yollar) override;
    // The desktop clipboard's owner changes, where the display reports them.
    std::optional<std::uint32_t> degisim_sayaci() override;

    // The image path that oku and dosyalari_oku share.
    ResimSonucu pano_resmi_oku();

private:
    std::shared_ptr<sistem::MasaustuPanosu> pano_;
    bool hizmet_;
    // The service's host touches staged files as the session's user.
    std::shared_ptr<cekirdek::DosyaCalistiricisi> calistirici_;
    PanoYardimcisi yardimci_;
    std::optional<std::pair<std::uint64_t, ResimSonucu>> resim_onbellegi_;
    std::vector<fs::path> yardimci_listesi_;
    std::uint32_t son_sira_no_ = 0;
};

// The factory that the host and the viewer hand to their sessions: a new backend on the
// desktop clipboard of DISPLAY, one per call.
std::unique_ptr<cekirdek::PanoArkasi> pano_arkasi_olustur();

// The command `pano-dosyalar`: the clipboard's file list as one JSON array and a line feed.
void pano_dosyalari_yazdir(std::ostream& cikti);

}  // namespace uygulama
