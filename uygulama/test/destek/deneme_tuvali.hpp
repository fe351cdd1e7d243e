// A canvas of the tests that draw chrome: a vector of pixels with a view of it and a few counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "arac_cubugu/tuval.hpp"

namespace uygulama {

struct DenemeTuvali {
    std::vector<std::uint32_t> p;
    std::size_t w, h;

    DenemeTuvali(std::size_t w, std::size_t h, std::uint32_t zemin = 0) : p(w * h, zemin), w(w), h(h) {}
    TuvalGorunumu g() { return tuval_gorunumu(p, w, h); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return p[y * w + x]; }

    // Pixels of exactly this colour in columns [x0, x1) and rows [y0, y1).
    int say(std::uint32_t renk, double x0, double x1, double y0 = 0, double y1 = 1e9) const {
        int n = 0;
        for (std::size_t y = std::size_t(std::max(y0, 0.0)); y < h && double(y) < y1; ++y)
            for (std::size_t x = std::size_t(std::max(x0, 0.0)); x < w && double(x) < x1; ++x) n += at(x, y) == renk;
        return n;
    }
    // The first and last columns that hold a pixel other than `zemin`; -1 for none.
    std::pair<long, long> murekkep_sutunlari(std::uint32_t zemin = 0) const {
        long ilk = -1, son = -1;
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t y = 0; y < h; ++y)
                if (at(x, y) != zemin) {
                    if (ilk < 0) ilk = long(x);
                    son = long(x);
                    break;
                }
        return {ilk, son};
    }
};

}  // namespace uygulama
