// The planner's units for a fixed frame sequence on a fixed clock, byte for byte: the digests
// below were taken from the planner before its per-frame work was cut down, and again when the
// batch stopped being flushed after every tile (its units compress better, and the first frame
// takes one unit more within the budget); any other change of what peers see shows here.
#include "goruntu/karo_plan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <utility>

#include "cekirdek/test/destek/karo_kodlama.hpp"
#include "temel/ikili.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

const Zaman T0 = Zaman{} + 1000s;
constexpr std::uint32_t W = 300, H = 200;  // edge tiles 44 wide and 8 high

using Resim = std::vector<std::uint32_t>;

Kare kare_yap(const Resim& p) { return test::kare_yap(p, W, H); }

// A page of text lines: line n is a row pattern of its own, on white, with blank gaps.
Resim sayfa(std::uint32_t ilk_satir) {
    Resim p(std::size_t(W) * H, 0xFFFFFF);
    for (std::uint32_t y = 0; y < H; ++y) {
        const std::uint32_t satir = (y + ilk_satir) / 10, ic = (y + ilk_satir) % 10;
        if (ic >= 7) continue;
        std::mt19937 r(satir * 131 + ic);
        for (std::uint32_t x = 4; x < W - 4; ++x)
            if (r() % 3 == 0) p[std::size_t(y) * W + x] = 0x101820;
    }
    return p;
}

// A photo-like area (JPEG tiles) pasted into a picture.
void fotograf(Resim& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t tohum) {
    std::mt19937 r(tohum);
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x) {
            const std::uint32_t t = r() % 24;
            p[std::size_t(y) * W + x] = ((x * 3 + t) & 0xFF) << 16 | ((y * 2 + t) & 0xFF) << 8 | ((x + y + t) & 0xFF);
        }
}

void yama(Resim& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint32_t renk) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x) p[std::size_t(y) * W + x] = renk;
}

std::uint64_t fnv(const Baytlar& b) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t c : b) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// One step of the sequence: a frame to load (or none: a round without a capture) and the time
// since the start. The first unit of a `kaybet` step is never acknowledged; the next step
// reports it lost before anything else.
struct Adim {
    const char* ad;
    std::optional<Resim> kare;
    std::chrono::milliseconds zaman;
    bool kaybet = false;
};

std::vector<Adim> dizi() {
    std::vector<Adim> a;
    Resim r = sayfa(0);
    a.push_back({"ilk", r, 0ms, {}});
    a.push_back({"degisiklik yok", r, 33ms, {}});
    a.push_back({"kare yok", std::nullopt, 66ms, {}});
    r = sayfa(20);
    a.push_back({"kaydirma", r, 100ms, {}});
    yama(r, 70, 70, 10, 10, 0xC03020);
    a.push_back({"kucuk degisiklik", r, 133ms, {}});
    fotograf(r, 128, 0, 172, 128, 7);
    a.push_back({"fotograf", r, 166ms, true});
    a.push_back({"kayip onarimi", std::nullopt, 300ms, {}});
    a.push_back({"inceltme", std::nullopt, 500ms, {}});
    a.push_back({"kare yok 2", std::nullopt, 533ms, {}});
    r = sayfa(57);
    fotograf(r, 0, 100, 300, 100, 9);
    a.push_back({"tam degisiklik", r, 566ms, {}});
    a.push_back({"tam degisiklik ayni", r, 600ms, {}});
    a.push_back({"son inceltme", std::nullopt, 1000ms, {}});
    return a;
}

// What the planner keeps between frames agrees with its images: the mirror's row records with
// the mirror, and every tile held equal with the frame's tile.
void kayitlar_guncel(const KaroPlanlayici& p, const char* adim) {
    std::vector<SatirKaydi> ayna;
    satir_kayitlari_hesapla(p.ayna.pikseller.data(), W, H, ayna, 1);
    ASSERT_EQ(ayna.size(), p.ayna_satirlari.size()) << adim;
    for (std::size_t i = 0; i < ayna.size(); ++i) {
        EXPECT_EQ(ayna[i].ozet, p.ayna_satirlari[i].ozet) << adim << ", kayıt " << i;
        EXPECT_EQ(ayna[i].tekduze, p.ayna_satirlari[i].tekduze) << adim << ", kayıt " << i;
    }
    const std::uint32_t C = karo_sutunlari(W);
    for (std::uint32_t i = 0; i < p.aynada_ayni.size(); ++i) {
        if (!p.aynada_ayni[i]) continue;
        const Dikdortgen r = karo_dikdortgeni(W, H, i % C, i / C);
        for (std::uint32_t y = r.y; y < r.y + r.yukseklik; ++y)
            for (std::uint32_t x = r.x; x < r.x + r.genislik; ++x)
                ASSERT_EQ(p.kare[y * W + x], p.ayna.pikseller[y * W + x]) << adim << ", karo " << i;
    }
}

// Runs the sequence; per step, the digest of every unit planned, in order. The viewer's canvas
// must end equal to the planner's mirror.
std::vector<std::vector<std::uint64_t>> calistir(std::size_t islemci) {
    KaroPlanlayici p;
    p.islemci = islemci;
    Tuval izleyici;
    std::uint32_t numara = 0;
    std::optional<std::uint32_t> kaybolan;
    std::vector<std::vector<std::uint64_t>> sonuc;
    for (const Adim& a : dizi()) {
        const Zaman t = T0 + a.zaman;
        if (kaybolan) karo_onayi_isle(p, *std::exchange(kaybolan, std::nullopt), t);
        if (a.kare) karo_plani_kare_yukle(p, kare_yap(*a.kare), t);
        std::vector<std::uint64_t> birimler;
        for (int i = 0; i < 40; ++i) {
            std::optional<KaroGuncellemesi> g = karo_plani_yap(p, numara + 1, 6000, t);
            if (!g) break;
            ++numara;
            const Baytlar b = kodla(*g);
            if (a.kaybet && i == 0) {
                kaybolan = numara;
            } else {
                guncelleme_uygula(izleyici, coz<KaroGuncellemesi>(b));
                karo_alindi_isle(p, numara);
            }
            if (std::string_view(a.ad) == "kaydirma") {
                EXPECT_FALSE(g->kopyalar.empty());
            }
            birimler.push_back(fnv(b));
        }
        sonuc.push_back(std::move(birimler));
        kayitlar_guncel(p, a.ad);
    }
    EXPECT_EQ(izleyici.pikseller, p.ayna.pikseller);
    return sonuc;
}

TEST(KaroPlanOzdeslik, UnitsAreByteForByteThoseOfBefore) {
    const std::vector<std::vector<std::uint64_t>> beklenen = {
        {0xf3f1084da3ce48faull, 0x9d27990f1eb2e960ull},
        {},
        {},
        {0xb49745c87646df10ull},
        {0xaa661fc24a7c9571ull},
        {0xcc243e47640d25b7ull, 0x29fbe8524b00bcdaull},
        {0xcc243e47640d25b7ull},
        {0xbb458180ba3df554ull, 0x0f236aec3ec8be54ull, 0xf5f17cdf238b3360ull},
        {},
        {0x9e1122fb6a3f83fdull, 0x152c04839450d1eaull, 0x15f3e992be08ef3aull, 0x8c69faf0f9bbb7bdull,
         0x772f12b6b1797444ull},
        {},
        {0x2327ed933d43ebb4ull, 0x9abc329891bbfa43ull, 0xf1833fc74fb7262full},
    };
    const auto d = dizi();
    for (std::size_t islemci : {1, 4}) {
        const auto sonuc = calistir(islemci);
        ASSERT_EQ(sonuc.size(), d.size());
        for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(sonuc[i], beklenen[i]) << d[i].ad << ", " << islemci;
    }
}

}  // namespace
