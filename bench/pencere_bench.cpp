// The viewer window's drawing: glyphs, text lines, the toolbar and the file panel, the resample of a
// 1920 x 1080 frame into the window and a whole redraw with the cached resample.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "arac_cubugu/arac_cubugu.hpp"
#include "arac_cubugu/yazi.hpp"
#include "dosya_paneli/dosya_paneli.hpp"
#include "goruntuleyici/pencere_resmi.hpp"
#include "temel/ikili.hpp"

using namespace uygulama;

namespace {

constexpr std::size_t W = 1920, H = 1080;
const char* const SATIR = "Karşı tarafın onayı bekleniyor · 12,5 MB / 150 MB";

std::vector<std::uint32_t>& tuval() {
    static std::vector<std::uint32_t> t(W * H, PENCERE_ZEMINI);
    return t;
}

std::vector<std::uint32_t> kare() {
    std::vector<std::uint32_t> p(W * H);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) p[y * W + x] = std::uint32_t((x * 255 / W) << 16 | (y * 255 / H) << 8 | 96);
    return p;
}

DosyaPaneli dolu_panel() {
    DosyaPaneli p;
    p.acik = true;
    p.klasor = "/home/ayse/Belgeler/Projeler/2024";
    for (int i = 0; i < 60; ++i)
        p.ogeler.push_back({"Toplantı notları ve sunum taslağı " + std::to_string(i) + ".pdf", i % 5 == 0,
                            std::uint64_t(i) * 123457, 1'700'000'000 + std::uint64_t(i)});
    p.secim = {2, 3};
    return p;
}

// Glyphs per second of yazi_ciz: args are the text size in tenths of a logical pixel and the scale.
void BM_SekilCizimi(benchmark::State& st) {
    const YaziTipiTutamagi f = yazi_tipi_al();
    const float boyut = float(st.range(0)) / 10 * float(st.range(1));
    const std::size_t n = cekirdek::utf8_coz(SATIR).size();
    for (auto _ : st) benchmark::DoNotOptimize(yazi_ciz(tuval_gorunumu(tuval(), W, H), *f, boyut, 100.3, 200, SATIR, 0xE8EAEF));
    st.SetItemsProcessed(std::int64_t(st.iterations() * n));
}
BENCHMARK(BM_SekilCizimi)->Args({120, 1})->Args({135, 1})->Args({170, 1})->Args({120, 2})->Args({170, 2});

void BM_YaziOlcumu(benchmark::State& st) {
    const YaziTipiTutamagi f = yazi_tipi_al();
    const std::size_t n = cekirdek::utf8_coz(SATIR).size();
    for (auto _ : st) benchmark::DoNotOptimize(yazi_genisligi(*f, 12, SATIR));
    st.SetItemsProcessed(std::int64_t(st.iterations() * n));
}
BENCHMARK(BM_YaziOlcumu);

void BM_AracCubugu(benchmark::State& st) {
    AracCubugu a = arac_cubugu_yeni("Muhasebe-PC-03");
    a.numara_metni = "123 456 789";
    a.yontem = "Aktarıcı üzerinden";
    a.gecikme_ms = 42;
    a.ctrl_alt_del_var = a.dosyalar_var = true;
    a.ekran_sayisi = 2;
    a.durum = "Karşı bilgisayarda yönetici şifresi bekleniyor";
    const double s = double(st.range(0));
    for (auto _ : st) arac_cubugu_ciz(a, tuval_gorunumu(tuval(), W, H), s);
}
BENCHMARK(BM_AracCubugu)->Arg(1)->Arg(2);

void BM_DosyaPaneli(benchmark::State& st) {
    DosyaPaneli p = dolu_panel();
    const YaziTipiTutamagi f = yazi_tipi_al();
    for (auto _ : st) dosya_paneli_ciz(p, tuval_gorunumu(tuval(), W, H), 40, 1, *f);
    st.counters["satir"] = double(p.gorunen_satir);
}
BENCHMARK(BM_DosyaPaneli);

// A new frame every time: the resample into the free area of a window of the given size.
void BM_KareOlcekleme(benchmark::State& st) {
    const std::vector<std::uint32_t> k = kare();
    const double pw = double(st.range(0)), ph = double(st.range(1));
    const ResimYerlesimi y = resim_yerlesimi(pw, ph, 40, 0, W, H);
    OlcekOnbellegi o;
    std::uint32_t sayac = 0;
    for (auto _ : st) benchmark::DoNotOptimize(olcekli_kare(o, {k, W, H}, y.hedef_genislik, y.hedef_yukseklik, ++sayac).data());
    st.counters["hedef_genislik"] = y.hedef_genislik;
}
BENCHMARK(BM_KareOlcekleme)->Args({1280, 760})->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond);

// A redraw that finds the resample cached (a toolbar or card change): fill, copy, panel, bar, card.
void BM_YenidenCizim(benchmark::State& st) {
    const std::vector<std::uint32_t> k = kare();
    ResimDurumu r;
    DosyaPaneli p = dolu_panel();
    p.acik = st.range(0) != 0;
    AracCubugu a = arac_cubugu_yeni("Muhasebe-PC-03");
    a.dosyalar_var = true;
    AktarimGorunumu kart;
    kart.ad = "rapor.pdf", kart.biten = 5 << 20, kart.toplam = 10 << 20, kart.hiz = 3 << 20;
    PencereIcerigi i{KareGorunumu{k, W, H}, 1, kart, std::nullopt, 0, std::nullopt};
    const YaziTipiTutamagi f = yazi_tipi_al();
    for (auto _ : st) pencere_resmini_olustur(tuval_gorunumu(tuval(), W, H), 1, r, p, *f, a, i);
}
BENCHMARK(BM_YenidenCizim)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The last stage of a redraw: the composed picture into the window surface and onto the screen
// (the X server when DISPLAY is set, else SDL's off-screen driver).
void BM_Sunum(benchmark::State& st) {
    if (!std::getenv("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return st.SkipWithError(SDL_GetError());
    SDL_Window* w = SDL_CreateWindow("sunum", 0, 0, int(W), int(H), SDL_WINDOW_SHOWN);
    SDL_Surface* y = w ? SDL_GetWindowSurface(w) : nullptr;
    if (!y) {
        SDL_Quit();
        return st.SkipWithError(SDL_GetError());
    }
    std::vector<std::uint32_t>& t = tuval();
    for (auto _ : st) {
        SDL_ConvertPixels(y->w, y->h, SDL_PIXELFORMAT_RGB888, t.data(), y->w * 4, y->format->format, y->pixels, y->pitch);
        SDL_UpdateWindowSurface(w);
    }
    st.SetLabel(SDL_GetCurrentVideoDriver());
    SDL_DestroyWindow(w);
    SDL_Quit();
}
BENCHMARK(BM_Sunum)->Unit(benchmark::kMillisecond);

}  // namespace
