/*
 * Fills two shapes straight into a pixel view, deciding by pixel centres, so edges are hard and
 * nothing is blended. Both clip their row and column ranges to the view before they write, so a
 * shape may lie partly or wholly outside it.
 */
#include "arac_cubugu/tuval.hpp"

#include <algorithm>
#include <cmath>

namespace uygulama {

namespace {

// Truncation toward zero, held to [0, sinir].
std::size_t sinirli(double v, std::size_t sinir) {
    const double t = std::trunc(v);
    // Written as a negated test so that NaN also gives 0 and does not reach the integer
    // conversion.
    if (!(t > 0)) return 0;
    return t >= double(sinir) ? sinir : std::size_t(t);
}

}  // namespace

TuvalGorunumu tuval_gorunumu(std::vector<std::uint32_t>& p, std::size_t genislik, std::size_t yukseklik) {
    return {std::span(p.data(), genislik * yukseklik), genislik, yukseklik, genislik};
}

void yuvarlak_dikdortgen_doldur(TuvalGorunumu t, const Alan& a, std::uint32_t renk, double r) {
    const std::size_t s0 = sinirli(std::max(a.y, 0.0), t.yukseklik);
    const std::size_t s1 = sinirli(a.y + a.yukseklik, t.yukseklik);
    const std::size_t k0 = sinirli(std::max(a.x, 0.0), t.genislik);
    const std::size_t k1 = sinirli(a.x + a.genislik, t.genislik);
    if (k1 <= k0) return;
    for (std::size_t satir = s0; satir < s1; ++satir) {
        const double orta_y = double(satir) + 0.5;
        const double dy = std::min(a.y + a.yukseklik - orta_y, orta_y - a.y);
        std::uint32_t* p = &t.at(0, satir);
        // At least r away from both horizontal edges no corner arc is in reach, so the row is
        // filled in one go.
        if (r <= dy) {
            std::fill(p + k0, p + k1, renk);
            continue;
        }
        for (std::size_t sutun = k0; sutun < k1; ++sutun) {
            const double orta_x = double(sutun) + 0.5;
            const double dx = std::min(a.x + a.genislik - orta_x, orta_x - a.x);
            // (r - dx, r - dy) is the offset from the corner arc's centre. With r = 4, a pixel at
            // dx = dy = 0.5 is 4.95 away and stays unpainted; at 1.5 it is 3.54 away and is
            // filled.
            if (r > dx && std::hypot(r - dx, r - dy) > r) continue;
            p[sutun] = renk;
        }
    }
}

void disk_ciz(TuvalGorunumu t, double cx, double cy, double r, std::uint32_t renk) {
    const double s0 = std::floor(cy - r), s1 = std::floor(cy + r);
    const double k0 = std::floor(cx - r), k1 = std::floor(cx + r);
    for (double satir = std::max(s0, 0.0); satir <= s1 && satir < double(t.yukseklik); ++satir)
        for (double sutun = std::max(k0, 0.0); sutun <= k1 && sutun < double(t.genislik); ++sutun)
            if (std::hypot(sutun + 0.5 - cx, satir + 0.5 - cy) <= r) t.at(std::size_t(sutun), std::size_t(satir)) = renk;
}

}  // namespace uygulama
