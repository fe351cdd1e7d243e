/*
 * Scales an embedded PNG down to a square icon, optionally paints a round badge on it, and stores
 * icons on disk. The scaled picture is encoded again before simge_dosyasi_yaz writes it, while
 * tema_simgesini_kur installs the embedded bytes unchanged.
 */
#include "gorsel/simge.hpp"

#include <algorithm>
#include <cmath>

#include "kayit/veri.hpp"

namespace uygulama {
extern const unsigned char GOMULU_TEPSI_SIMGESI[];
extern const std::size_t GOMULU_TEPSI_SIMGESI_BOYUTU;
extern const unsigned char GOMULU_TEPSI_LOGOSU[];
extern const std::size_t GOMULU_TEPSI_LOGOSU_BOYUTU;
}  // namespace uygulama

namespace uygulama::gorsel {

std::span<const std::uint8_t> gomulu_simge_png() { return {GOMULU_TEPSI_SIMGESI, GOMULU_TEPSI_SIMGESI_BOYUTU}; }
std::span<const std::uint8_t> gomulu_logo_png() { return {GOMULU_TEPSI_LOGOSU, GOMULU_TEPSI_LOGOSU_BOYUTU}; }

// Each output pixel is the plain average of one block of source pixels: a source three times the
// icon's width and height averages 3 x 3 = 9 pixels for each.
sistem::RgbaResim simge_olcekle(std::span<const std::uint8_t> png, bool rozet) {
    auto kaynak = png_coz(png);
    // A picture that does not decode, or has fewer bytes than its size needs, becomes one
    // transparent pixel, so the loops below have something valid to read.
    if (!kaynak || kaynak->genislik == 0 || kaynak->yukseklik == 0 ||
        kaynak->pikseller.size() < std::size_t(kaynak->genislik) * kaynak->yukseklik * 4)
        kaynak = sistem::RgbaResim{1, 1, std::vector<std::uint8_t>(4, 0)};
    const std::uint32_t w = kaynak->genislik, h = kaynak->yukseklik;
    // Whole-number ratios; they are 0 for a source smaller than the icon, hence the max with 1 in
    // the loops, which keeps at least one pixel in each block.
    const std::uint32_t bw = w / SIMGE_BOYU, bh = h / SIMGE_BOYU;
    sistem::RgbaResim r{SIMGE_BOYU, SIMGE_BOYU, std::vector<std::uint8_t>(SIMGE_BOYU * SIMGE_BOYU * 4)};
    for (std::uint32_t j = 0; j < SIMGE_BOYU; ++j) {
        for (std::uint32_t i = 0; i < SIMGE_BOYU; ++i) {
            std::uint32_t toplam[4] = {0, 0, 0, 0}, n = 0;
            for (std::uint32_t y = j * bh; y < j * bh + std::max(bh, 1u); ++y) {
                for (std::uint32_t x = i * bw; x < i * bw + std::max(bw, 1u); ++x) {
                    // A source smaller than the icon repeats its first column or row.
                    const std::uint32_t sx = x < w ? x : 0, sy = y < h ? y : 0;
                    const std::uint8_t* p = &kaynak->pikseller[(std::size_t(sy) * w + sx) * 4];
                    for (int k = 0; k < 4; ++k) toplam[k] += p[k];
                    ++n;
                }
            }
            std::uint8_t* o = &r.pikseller[(std::size_t(j) * SIMGE_BOYU + i) * 4];
            for (int k = 0; k < 4; ++k) o[k] = std::uint8_t(toplam[k] / std::max(n, 1u));
            if (!rozet) continue;
            // Distance from the pixel's centre to the badge's. In row 24, column 19 is 5 away and
            // takes the fill, column 18 is 6 away and falls in the white ring, column 16 is 8 away
            // and keeps the picture.
            const double d = std::hypot(i + 0.5 - 24.5, j + 0.5 - 24.5);
            if (d <= 5.5) o[0] = 111, o[1] = 134, o[2] = 255, o[3] = 255;
            else if (d <= 7.5) o[0] = o[1] = o[2] = o[3] = 255;
        }
    }
    return r;
}

sistem::RgbaResim tepsi_simgesi_olustur(bool rozet) { return simge_olcekle(gomulu_simge_png(), rozet); }

std::optional<std::filesystem::path> simge_dosyasi_yaz(const std::filesystem::path& klasor, bool rozet) {
    try {
        // The two states have separate names, so writing one leaves the other's file in place.
        const auto yol = klasor / (rozet ? "norvu-vezarov-tepsi-bagli.png" : "norvu-vezarov-tepsi.png");
        const auto b = png_kodla(tepsi_simgesi_olustur(rozet));
        if (!b) return std::nullopt;
        atomik_yaz(yol, *b, 0600);
        return yol;
    } catch (const std::exception&) {
        // Failing to encode or write yields no path, not an exception.
        return std::nullopt;
    }
}

std::filesystem::path tema_simgesi_yolu(const std::filesystem::path& paylasim) {
    return paylasim / "icons" / "hicolor" / "256x256" / "apps" / (std::string(TEMA_SIMGESI_ADI) + ".png");
}

void tema_simgesini_kur(const std::filesystem::path& paylasim) {
    const auto yol = tema_simgesi_yolu(paylasim);
    const auto png = gomulu_simge_png();
    try {
        const Baytlar var = dosya_oku(yol);
        // The four-iterator form also compares lengths, so a truncated file does not match. An
        // identical file is left untouched.
        if (std::equal(var.begin(), var.end(), png.begin(), png.end())) return;
    } catch (const std::exception&) {
        // Missing or unreadable: written anew.
    }
    // Errors from here on reach the caller, unlike in simge_dosyasi_yaz.
    std::filesystem::create_directories(yol.parent_path());
    atomik_yaz(yol, png, 0644);
}

}  // namespace uygulama::gorsel
