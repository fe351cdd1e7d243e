// The tile and resampling paths on a synthetic 1920 x 1080 desktop: flat areas, text, a photo.
#include <benchmark/benchmark.h>

#include <random>
#include <string_view>

#include "cekirdek/test/destek/karo_kodlama.hpp"
#include "temel/ikili.hpp"
#include "goruntu/kaydirma.hpp"
#include "goruntu/karo.hpp"
#include "goruntu/karo_plan.hpp"
#include "goruntu/olcekleme.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t W = 1920, H = 1080;
const Zaman T0 = Zaman{} + 1000s;

// Text rows 16 pixels apart with glyph-like strokes, every row distinct: `kayma` scrolls the page.
std::uint32_t metin_pikseli(std::uint32_t x, std::uint32_t satir) {
    const std::uint32_t hucre = (x / 9) * 2654435761u ^ (satir / 16) * 40503u;
    const std::uint32_t ic_y = satir % 16, ic_x = x % 9;
    if (ic_y > 12 || ic_x > 6 || (hucre >> 7) % 6 == 0) return 0xFFFFFF;
    const std::uint32_t h = (hucre ^ (ic_y * 0x9E37u) ^ (ic_x * 0x85EBu)) * 0x27D4EB2Du;
    return (h >> 29) < 3 ? 0x1E1E1E : ((h >> 29) == 3 ? 0x7F7F7F : 0xFFFFFF);
}

// A desktop: a title bar and taskbar (flat), a text window (scrolled by `kayma` rows) and a photo.
std::vector<std::uint32_t> masaustu(std::uint32_t kayma = 0, std::uint32_t tohum = 1) {
    std::vector<std::uint32_t> p(std::size_t(W) * H);
    std::mt19937 r(tohum);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            std::uint32_t& v = p[std::size_t(y) * W + x];
            if (y >= H - 40)
                v = 0x202830;
            else if (y < 32)
                v = 0x3C5A78;
            else if (x < 1200)
                v = metin_pikseli(x, y + kayma);
            else {
                const int g = int((r() & 31)) - 16;
                auto kanal = [&](int b) { return std::uint32_t(std::clamp(b + g, 0, 255)); };
                v = kanal(int(x - 1200) * 255 / 720) << 16 | kanal(int(y) * 255 / 1040) << 8 | kanal(96);
            }
        }
    return p;
}

Kare kare(const std::vector<std::uint32_t>& p) { return test::kare_yap(p, W, H); }

// A planner whose viewer already holds `resim` (all tiles sent and acknowledged).
KaroPlanlayici esitlenmis(const std::vector<std::uint32_t>& resim) {
    KaroPlanlayici p;
    karo_plani_kare_yukle(p, kare(resim), T0);
    std::uint32_t n = 0;
    while (auto g = karo_plani_yap(p, ++n, 1 << 24, T0)) karo_alindi_isle(p, n);
    return p;
}

std::vector<std::uint32_t> karo_al(const std::vector<std::uint32_t>& resim, std::uint32_t x0, std::uint32_t y0) {
    std::vector<std::uint32_t> t;
    for (std::uint32_t y = y0; y < y0 + 64; ++y)
        t.insert(t.end(), resim.begin() + std::size_t(y) * W + x0, resim.begin() + std::size_t(y) * W + x0 + 64);
    return t;
}

void BM_KareYukle(benchmark::State& s) {
    const Kare k = kare(masaustu());
    KaroPlanlayici p;
    p.islemci = std::size_t(s.range(0));
    karo_plani_kare_yukle(p, k, T0);
    for (auto _ : s) karo_plani_kare_yukle(p, k, T0);
}
BENCHMARK(BM_KareYukle)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// Frames of a text window scrolling by one line in turn: every text row changes, the margins and
// the rows between lines do not.
void BM_KareYukleSatirKaydirma(benchmark::State& s) {
    const Kare a = kare(masaustu(0)), b = kare(masaustu(16));
    KaroPlanlayici p;
    p.islemci = 1;
    karo_plani_kare_yukle(p, a, T0);
    bool sira = false;
    for (auto _ : s) {
        karo_plani_kare_yukle(p, sira ? a : b, T0);
        p.bekleyen_kopyalar.clear();  // no plan takes them
        sira = !sira;
    }
}
BENCHMARK(BM_KareYukleSatirKaydirma)->Unit(benchmark::kMillisecond);

void BM_KaydirmaTara(benchmark::State& s) {
    const auto eski = masaustu(0), yeni = masaustu(40);
    for (auto _ : s)
        benchmark::DoNotOptimize(kaydirma_tara(eski.data(), yeni.data(), W, H, std::size_t(s.range(0))));
}
BENCHMARK(BM_KaydirmaTara)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlanTamEkran(benchmark::State& s) {
    const Kare k = kare(masaustu());
    for (auto _ : s) {
        s.PauseTiming();
        KaroPlanlayici p;
        p.islemci = 2;
        karo_plani_kare_yukle(p, k, T0);
        s.ResumeTiming();
        benchmark::DoNotOptimize(karo_plani_yap(p, 1, 33000, T0));
    }
}
BENCHMARK(BM_PlanTamEkran)->Unit(benchmark::kMillisecond);

void BM_PlanMetinKaydirma(benchmark::State& s) {
    const KaroPlanlayici hazir = esitlenmis(masaustu(0));
    const Kare sonra = kare(masaustu(40));
    std::size_t bayt = 0;
    for (auto _ : s) {
        s.PauseTiming();
        KaroPlanlayici p = hazir;
        p.islemci = 2;
        karo_plani_kare_yukle(p, sonra, T0 + 33ms);
        s.ResumeTiming();
        auto g = karo_plani_yap(p, 1000, 33000, T0 + 33ms);
        bayt = kodla(*g).size();
    }
    s.counters["bayt"] = double(bayt);
}
BENCHMARK(BM_PlanMetinKaydirma)->Unit(benchmark::kMillisecond);

void BM_PlanInceltme(benchmark::State& s) {
    const auto resim = masaustu();
    KaroPlanlayici p = esitlenmis(resim);
    p.islemci = 2;
    const Kare k = kare(resim);
    karo_plani_kare_yukle(p, k, T0 + 400ms);
    std::size_t karolar = 0;
    for (auto _ : s) {
        auto g = karo_plani_yap(p, 1000, 33000, T0 + 400ms);
        karolar = g ? g->karolar.size() : 0;
        s.PauseTiming();
        // Back to "holds a quality-70 copy", so every round refines the same tiles again.
        for (auto& d : p.durumlar)
            if (d.kalite == 2) d.kalite = 1;
        s.ResumeTiming();
    }
    s.counters["karo"] = double(karolar);
}
BENCHMARK(BM_PlanInceltme)->Unit(benchmark::kMillisecond);

void BM_KaroKodla(benchmark::State& s) {
    const auto resim = masaustu();
    // Tiles of the desktop: taskbar (solid), text (palette), gradient photo (raw or JPEG).
    const std::vector<std::uint32_t> karolar[] = {std::vector<std::uint32_t>(4096, 0x202830), karo_al(resim, 128, 128),
                                                  karo_al(resim, 1280, 256)};
    const auto& t = karolar[s.range(0)];
    const char* adlar[] = {"duz", "palet", "ham", "jpeg"};
    KaroKodu kod;
    for (auto _ : s) kod = karo_kodla(t.data(), t.size(), 64, 64);
    s.SetLabel(adlar[kod.index()]);
}
BENCHMARK(BM_KaroKodla)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HamKaroKodla(benchmark::State& s) {
    // A smooth ramp of many colours: raw planes plus the zstd measurement.
    std::vector<std::uint32_t> t(4096);
    for (std::uint32_t i = 0; i < 4096; ++i) t[i] = (i & 63) << 17 | (i >> 6) << 9 | ((i * 7) & 0xFF);
    KaroKodu kod;
    for (auto _ : s) kod = karo_kodla(t.data(), t.size(), 64, 64);
    s.SetLabel(kod.index() == 2 ? "ham" : "beklenmeyen");
}
BENCHMARK(BM_HamKaroKodla)->Unit(benchmark::kMicrosecond);

void BM_JpegKodla64(benchmark::State& s) {
    const auto t = karo_al(masaustu(), 1280, 256);
    for (auto _ : s) benchmark::DoNotOptimize(jpeg_kodla(t.data(), t.size(), 64, 64, 70));
}
BENCHMARK(BM_JpegKodla64)->Unit(benchmark::kMicrosecond);

void BM_GuncellemeUygula(benchmark::State& s) {
    KaroPlanlayici p;
    karo_plani_kare_yukle(p, kare(masaustu()), T0);
    const KaroGuncellemesi g = coz<KaroGuncellemesi>(kodla(*karo_plani_yap(p, 1, 30000, T0)));
    Tuval t = tuval_yeni(W, H);
    for (auto _ : s) guncelleme_uygula(t, g);
    s.counters["bayt"] = double(kodla(g).size());
    s.counters["karo"] = double(g.karolar.size());
}
BENCHMARK(BM_GuncellemeUygula)->Unit(benchmark::kMillisecond);

void BM_YenidenBoyutla(benchmark::State& s) {
    const auto resim = masaustu();
    const auto hg = std::size_t(s.range(0)), hy = std::size_t(s.range(1));
    for (auto _ : s) benchmark::DoNotOptimize(yeniden_boyutla(resim, W, H, hg, hy, 2));
}
BENCHMARK(BM_YenidenBoyutla)->Args({1440, 810})->Args({960, 540})->Unit(benchmark::kMillisecond);

// A full-screen 6x13 terminal of 1280 x 720 that prints one numbered lorem-ipsum line and scrolls
// one line per frame, as the desktop workload's text phase does: each iteration loads the frame,
// plans and encodes the update and takes its receipt. Bytes and tiles per update as counters.
constexpr std::uint32_t TW = 1280, TH = 720, TSATIR = 13, TSUTUN = 6;

// A glyph of the cell: strokes in rows 2..10 and columns 0..4, fixed per character, and the
// descenders of a few letters in rows 11 and 12.
bool glif_pikseli(char c, std::uint32_t x, std::uint32_t y) {
    if (y > 10 && y < 13 && x > 0 && x < 4 && std::string_view("gjpqy,").find(c) != std::string_view::npos) return true;
    if (c == ' ' || x > 4 || y < 2 || y > 10) return false;
    const std::uint32_t h = (std::uint32_t(std::uint8_t(c)) * 2654435761u) ^ (y * 0x9E3779B9u);
    return ((h >> (x * 3 + 5)) & 3) == 0;
}

std::string terminal_satiri(std::uint32_t i, std::size_t sutun) {
    static const std::string lorem =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
        "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
        "ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
        "fugiat nulla pariatur. ";
    const std::string uc = lorem + lorem + lorem;
    char no[16];
    std::snprintf(no, sizeof no, "%06u ", i);
    return (no + uc.substr((i * 37) % lorem.size(), sutun)).substr(0, sutun);
}

// The screen after line `son` was printed: the last lines up to it, the newest just above the
// empty line of the cursor at the bottom (rows 693..705, across two rows of tiles).
std::vector<std::uint32_t> terminal_ekrani(std::uint32_t son) {
    const std::uint32_t sutun = (TW - 8) / TSUTUN, satir = (TH - 8 + 12) / TSATIR - 1;
    std::vector<std::uint32_t> p(std::size_t(TW) * TH, 0xFFFFFF);
    for (std::uint32_t s = 0; s < satir; ++s) {
        if (son + 1 + s < satir) continue;
        const std::string metin = terminal_satiri(son + 1 + s - satir, sutun - 1);
        for (std::uint32_t y = 0; y < TSATIR; ++y) {
            const std::uint32_t py = 4 + s * TSATIR + y;
            if (py >= TH) break;
            for (std::size_t k = 0; k < metin.size(); ++k)
                for (std::uint32_t x = 0; x < TSUTUN; ++x)
                    if (glif_pikseli(metin[k], x, y)) p[std::size_t(py) * TW + 4 + k * TSUTUN + x] = 0;
        }
    }
    return p;
}

void BM_TerminalSatirSatir(benchmark::State& s) {
    constexpr std::uint32_t KARE = 64;
    std::vector<Kare> kareler;
    for (std::uint32_t i = 0; i < KARE; ++i) kareler.push_back(test::kare_yap(terminal_ekrani(100 + i), TW, TH));
    KaroPlanlayici p;
    p.islemci = 2;
    Zaman t = T0;
    std::uint32_t numara = 0, sira = 0;
    std::uint64_t bayt = 0, karo = 0, guncelleme = 0;
    // In step: the screen as it stood before the first frame measured.
    karo_plani_kare_yukle(p, test::kare_yap(terminal_ekrani(99), TW, TH), t);
    while (karo_plani_yap(p, ++numara, 1 << 24, t)) karo_alindi_isle(p, numara);
    for (auto _ : s) {
        if (sira == KARE) {
            // The frames start over: back to the screen before the first, unmeasured.
            s.PauseTiming();
            sira = 0;
            t += 1s;
            karo_plani_kare_yukle(p, test::kare_yap(terminal_ekrani(99), TW, TH), t);
            while (karo_plani_yap(p, ++numara, 1 << 24, t)) karo_alindi_isle(p, numara);
            s.ResumeTiming();
        }
        t += 25ms;
        karo_plani_kare_yukle(p, kareler[sira++], t);
        while (auto g = karo_plani_yap(p, ++numara, 33000, t)) {
            bayt += kodla(*g).size();
            karo += g->karolar.size();
            ++guncelleme;
            karo_alindi_isle(p, numara);
        }
    }
    s.counters["bayt"] = benchmark::Counter(double(bayt) / double(std::max<std::uint64_t>(guncelleme, 1)));
    s.counters["karo"] = benchmark::Counter(double(karo) / double(std::max<std::uint64_t>(guncelleme, 1)));
}
BENCHMARK(BM_TerminalSatirSatir)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
