// The window's pixel buffer as the chrome draws into it, and the two filled shapes of the chrome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace uygulama {

// A view of 0x00RRGGBB pixels (top byte 0), rows top to bottom; `adim` pixels from one row to the next.
struct TuvalGorunumu {
    std::span<std::uint32_t> piksel;
    std::size_t genislik = 0;
    std::size_t yukseklik = 0;
    std::size_t adim = 0;

    std::uint32_t& at(std::size_t x, std::size_t y) const { return piksel[y * adim + x]; }
};

// A view of a whole vector of genislik x yukseklik pixels.
TuvalGorunumu tuval_gorunumu(std::vector<std::uint32_t>& p, std::size_t genislik, std::size_t yukseklik);

// A rectangle in physical pixels, origin at the top left.
struct Alan {
    double x = 0;
    double y = 0;
    double genislik = 0;
    double yukseklik = 0;

    // Borders included.
    bool icinde(double px, double py) const {
        return x <= px && px <= x + genislik && y <= py && py <= y + yukseklik;
    }
    bool operator==(const Alan&) const = default;
};

// Fills a rounded rectangle, opaque and without anti-aliasing; a radius of 0 fills a plain one.
void yuvarlak_dikdortgen_doldur(TuvalGorunumu t, const Alan& a, std::uint32_t renk, double yaricap);
// Fills the pixels whose centres lie within `yaricap` of (cx, cy), without anti-aliasing.
void disk_ciz(TuvalGorunumu t, double cx, double cy, double yaricap, std::uint32_t renk);

}  // namespace uygulama
