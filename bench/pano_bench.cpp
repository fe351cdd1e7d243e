// Clipboard images: PNG encoding of a 4K screenshot-like picture (time and size decide between
// a session message and a staged file), decoding, the fingerprint of an unchanged image, and
// one watcher cycle on the desktop clipboard with an image on it (needs DISPLAY).
#include <benchmark/benchmark.h>

#include <random>

#include "pano/pano.hpp"

using namespace uygulama;

namespace {

// Flat areas, gradients and a band of fine detail, as a desktop has them.
RgbaResim ekran_goruntusu(std::uint32_t w, std::uint32_t h) {
    RgbaResim r{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    std::mt19937 g(3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &r.pikseller[(std::size_t(y) * w + x) * 4];
            const bool pencere = x > w / 8 && x < w / 2 && y > h / 6 && y < h * 5 / 6;
            const bool yazi = pencere && (y / 12) % 2 == 0 && g() % 3 == 0;
            p[0] = yazi ? 20 : pencere ? 245 : std::uint8_t(30 + y * 60 / h);
            p[1] = yazi ? 20 : pencere ? 245 : std::uint8_t(60 + x * 80 / w);
            p[2] = yazi ? 20 : pencere ? 245 : 120;
            p[3] = 255;
        }
    return r;
}

void BM_PngKodla4K(benchmark::State& st) {
    const RgbaResim r = ekran_goruntusu(3840, 2160);
    std::size_t boyut = 0;
    for (auto _ : st) {
        auto p = png_kodla(r);
        boyut = p->size();
        benchmark::DoNotOptimize(p);
    }
    st.counters["png_bayt"] = double(boyut);
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(r.pikseller.size()));
}
BENCHMARK(BM_PngKodla4K)->Unit(benchmark::kMillisecond);

void BM_PngCoz4K(benchmark::State& st) {
    const Baytlar p = png_kodla(ekran_goruntusu(3840, 2160)).value();
    for (auto _ : st) benchmark::DoNotOptimize(png_coz(p));
}
BENCHMARK(BM_PngCoz4K)->Unit(benchmark::kMillisecond);

void BM_ParmakIzi4K(benchmark::State& st) {
    const RgbaResim r = ekran_goruntusu(3840, 2160);
    for (auto _ : st) benchmark::DoNotOptimize(resim_parmak_izi(r.genislik, r.yukseklik, r.pikseller));
}
BENCHMARK(BM_ParmakIzi4K)->Unit(benchmark::kMicrosecond);

// What a watcher pays every 400 ms while a full-HD image it already knows is on the clipboard.
void BM_IzleyiciTuruResimle(benchmark::State& st) {
    auto pano = std::make_shared<sistem::MasaustuPanosu>();
    if (!pano->bagli()) {
        st.SkipWithError("DISPLAY yok");
        return;
    }
    UygulamaPanosu arka(pano, false);
    arka.yaz(cekirdek::Resim{png_kodla(ekran_goruntusu(1920, 1080)).value()});
    for (auto _ : st) {
        benchmark::DoNotOptimize(arka.dosyalari_oku());
        benchmark::DoNotOptimize(arka.oku());
    }
}
BENCHMARK(BM_IzleyiciTuruResimle)->Unit(benchmark::kMillisecond);

}  // namespace
