// Capture, H.264 encode and decode, and the colour conversions at desktop sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "goruntu/kodlama.hpp"
#include "goruntu/mf.hpp"
#include "goruntu/yakalama.hpp"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

using namespace cekirdek;

namespace {

// Desktop-like content that changes a little every frame: gradients, flat windows, text stripes.
Kare masaustu(std::uint32_t g, std::uint32_t y, int n) {
    Kare k;
    k.genislik = g;
    k.yukseklik = y;
    // Four bytes per pixel; the cast comes first so that the product is computed in size_t.
    k.baytlar.resize(std::size_t(g) * y * 4);
    for (std::uint32_t sy = 0; sy < y; ++sy)
        for (std::uint32_t sx = 0; sx < g; ++sx) {
            std::uint8_t* p = &k.baytlar[(std::size_t(sy) * g + sx) * 4];
            // Stays below 255: at g = 1920 the last column gives 1919 * 255 / 1920 = 254.
            p[0] = std::uint8_t(sx * 255 / g);
            p[1] = std::uint8_t(sy * 255 / y);
            p[2] = 110;
            p[3] = 255;
            // The flat window: at 1920 x 1080 it covers columns 385 to 1151 and rows 181 to 719.
            if (sx > g / 5 && sx < g * 3 / 5 && sy > y / 6 && sy < y * 4 / 6) {
                p[0] = p[1] = p[2] = 245;
                // Text-like stripes fill every other band of 14 rows. Along a row 4 of every 11
                // pixels are dark, since 7 and 11 share no factor and the remainder takes each
                // value once per 11 columns.
                if ((sy / 14) % 2 == 0 && ((sx * 7 + sy * 3 + std::uint32_t(n) * (sy / 14 == 10)) % 11) < 4) p[0] = p[1] = p[2] = 30;
            }
        }
    return k;
}

// The variable is set just around the constructor call, as the environment is shared by the whole
// process and would otherwise affect encoders made later.
Kodlayici yazilim() {
    ::setenv("NORVU_KODLAYICI", "yazilim", 1);
    auto k = kodlayici_yeni();
    ::unsetenv("NORVU_KODLAYICI");
    return k;
}

void BM_OpenH264Kodlama(benchmark::State& s) {
    const auto g = std::uint32_t(s.range(0)), y = std::uint32_t(s.range(1)), kbit = std::uint32_t(s.range(2));
    std::vector<Kare> kareler;
    // Frames are drawn before timing starts, so the loop measures encoding alone.
    for (int i = 0; i < 8; ++i) kareler.push_back(masaustu(g, y, i));
    auto k = yazilim();
    // The first frame of a stream has nothing to predict from and costs more, so it is encoded
    // outside the loop. Timing therefore starts at index 1 and goes 1 to 7, then 0.
    kare_kodla(k, kareler[0], kbit, 30, false);
    std::size_t i = 1, bayt = 0;
    for (auto _ : s) {
        auto r = kare_kodla(k, kareler[i++ % kareler.size()], kbit, 30, false);
        bayt += r.baytlar.size();
        benchmark::DoNotOptimize(r);
    }
    s.counters["bayt/kare"] = double(bayt) / double(s.iterations());
}
BENCHMARK(BM_OpenH264Kodlama)
    ->Args({1280, 720, 1500})
    ->Args({1280, 720, 3000})
    ->Args({1920, 1080, 1500})
    ->Args({1920, 1080, 3000})
    ->Unit(benchmark::kMillisecond);

void BM_CozmeVeRenk1080p(benchmark::State& s) {
    auto k = yazilim();
    std::vector<Baytlar> akis;
    // A keyframe is requested for frame 0 only, so the stream has to be decoded in order from its
    // start.
    for (int i = 0; i < 30; ++i) akis.push_back(kare_kodla(k, masaustu(1920, 1080, i), 3000, 30, i == 0).baytlar);
    auto c = cozucu_yeni();
    std::size_t i = 0;
    for (auto _ : s) {
        // Restart at the keyframe when the stream runs out.
        if (i == akis.size()) {
            // A new decoder carries no reference frames over from the end of the stream. Its
            // creation is timed, once per 30 frames.
            c = cozucu_yeni();
            i = 0;
        }
        auto t = kare_coz(c, akis[i++]);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_CozmeVeRenk1080p)->Unit(benchmark::kMillisecond);

void BM_BgraI420_1080p(benchmark::State& s) {
    const Kare k = masaustu(1920, 1080, 0);
    // I420 keeps three planes, with U and V at half the width and height. The buffers live outside
    // the loop so that they can be reused.
    Baytlar y, u, v;
    for (auto _ : s) {
        bgra_i420(k, y, u, v);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_BgraI420_1080p)->Unit(benchmark::kMillisecond);

void BM_BgraNv12_1080p(benchmark::State& s) {
    const Kare k = masaustu(1920, 1080, 0);
    // NV12 needs one buffer: the Y plane followed by interleaved U and V samples.
    Baytlar t;
    for (auto _ : s) {
        bgra_nv12(k, t);
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_BgraNv12_1080p)->Unit(benchmark::kMillisecond);

// Needs an X display of 1920 x 1080 (for example `xvfb-run -a -s "-screen 0 1920x1080x24"`);
// skipped without one. Each iteration paints a pixel so that the screen counts as changed.
void BM_X11Yakalama1080p(benchmark::State& s) {
    std::unique_ptr<EkranKaynagi> kaynak;
    try {
        // Creation throws when the source cannot be set up, and the benchmark is then marked as
        // skipped with that message.
        kaynak = x11_kaynagi_yeni();
    } catch (const std::exception& e) {
        s.SkipWithError(e.what());
        return;
    }
    // A second connection to the display, used only to paint.
    Display* d = XOpenDisplay(nullptr);
    const Window kok = DefaultRootWindow(d);
    GC gc = XCreateGC(d, kok, 0, nullptr);
    unsigned long renk = 0;
    std::size_t kare = 0;
    for (auto _ : s) {
        // A new colour each time, so that the pixel really changes.
        XSetForeground(d, gc, ++renk);
        XFillRectangle(d, kok, gc, 10, 10, 1, 1);
        // Waits until the server has handled the drawing, so the change is on screen before the
        // capture is asked for.
        XSync(d, False);
        auto k = kaynak->kare_al(std::chrono::milliseconds(100));
        // kare_al may return nothing; comparing this counter with the iterations shows how often a
        // frame came.
        kare += k.has_value();
        benchmark::DoNotOptimize(k);
    }
    s.counters["kare"] = double(kare);
    // The graphics context belongs to the display connection, so it is freed before that is
    // closed.
    XFreeGC(d, gc);
    XCloseDisplay(d);
}
BENCHMARK(BM_X11Yakalama1080p)->Unit(benchmark::kMillisecond);

}  // namespace
