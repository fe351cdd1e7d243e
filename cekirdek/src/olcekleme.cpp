/*
 * Resizes 32-bit pixel images with integer weights in two passes, first across each row and then
 * down the columns. agirliklari_hesapla gives every target position its first source index and its
 * weights, interpolating when enlarging and averaging by covered length when shrinking. Each pass
 * is cut into row ranges for paralel_calistir; a range writes only its own target rows, so the
 * ranges need no lock between them. kare_olcekle wraps this for frames stored as bytes.
 */
#include "olcekleme.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paralel.hpp"

namespace cekirdek {

namespace {

constexpr std::uint32_t BIR = 16384;  // 1.0 in 14-bit fixed point
constexpr std::size_t AZAMI_ISCI = 8;
constexpr std::size_t EN_AZ_SATIR = 16;

// Blue and green share one 64-bit word 32 bits apart and red has its own word: a full channel sum
// (255 x 16384) stays below 2^22, so each sum is exact in its own 32 bits.
struct Toplam {
    std::uint64_t mavi_yesil = 0;
    std::uint64_t kirmizi = 0;
    // Green moves from bit 8 to bit 32, so one multiplication weights blue and green together. The
    // top byte of the pixel is dropped.
    void ekle(std::uint32_t p, std::uint64_t w) {
        mavi_yesil += ((p & 0xFFu) | (std::uint64_t(p & 0xFF00u) << 24)) * w;
        kirmizi += ((p >> 16) & 0xFFu) * w;
    }
};
// Adding half of BIR before the shift rounds to nearest: 0 and 255 at weight 8192 each sum to
// 2088960, which gives 128.
inline std::uint32_t kanal(std::uint64_t S) {
    return std::min<std::uint32_t>((std::uint32_t(S) + 8192u) >> 14, 255);
}
inline std::uint32_t topla(const Toplam& t) {
    return kanal(t.mavi_yesil) | (kanal(t.mavi_yesil >> 32) << 8) | (kanal(t.kirmizi) << 16);
}

// Runs satirlar(first, end) over the rows of a pass in parts of parca_satiri rows.
template <class F>
void gecis(std::size_t R, std::size_t islemci, F&& satirlar) {
    if (R == 0) return;
    const std::size_t adim = parca_satiri(R, islemci);
    // Rounded up so that a short last part is counted: 100 rows in steps of 16 make 7 parts, the
    // last being rows 96 to 99.
    const std::size_t parca = (R + adim - 1) / adim;
    paralel_calistir(parca, [&](std::size_t i) { satirlar(i * adim, std::min(R, (i + 1) * adim)); });
}

}  // namespace

std::size_t parca_satiri(std::size_t satir, std::size_t islemci) {
    const std::size_t T = std::min(islemci_ya_da(islemci), AZAMI_ISCI);
    return std::max((satir + T - 1) / T, EN_AZ_SATIR);
}

std::vector<Agirlik> agirliklari_hesapla(std::size_t n, std::size_t m) {
    std::vector<Agirlik> sonuc(m);
    if (n == 0 || m == 0) return sonuc;
    const double s = double(n) / double(m);
    for (std::size_t x = 0; x < m; ++x) {
        Agirlik& a = sonuc[x];
        if (s <= 1.0) {
            // Maps pixel centres onto each other and clamps at the edges. For n = 2 and m = 4, x =
            // 1 gives c = 0.25 and the weights 12288 and 4096, while x = 0 gives -0.25, clamped to
            // 0.
            double c = s * (double(x) + 0.5) - 0.5;
            c = std::max(c, 0.0);
            c = std::min(c, double(n - 1));
            const std::size_t i = std::size_t(std::floor(c));
            const auto w = std::uint32_t(std::round(double(BIR) * (c - double(i))));
            a.ilk = i;
            // The second neighbour is listed only if it exists, since the passes read every listed
            // index without a bounds check.
            if (i + 1 <= n - 1 && w != 0)
                a.agirliklar = {BIR - w, w};
            else
                a.agirliklar = {BIR};
            continue;
        }
        // Target x covers the source span from lo to hi, and each source pixel weighs as much as
        // its overlap. For n = 3 and m = 2, x = 0 covers 0 to 1.5 and gets the weights 10923 and
        // 5461.
        const double lo = double(x) * s;
        const double hi = std::min(double(x + 1) * s, double(n));
        const auto ilk = std::size_t(std::floor(lo));
        const auto son = std::size_t(std::ceil(hi));
        a.ilk = ilk;
        if (son <= ilk) continue;
        std::vector<double> kapsam;
        double toplam = 0;
        for (std::size_t j = ilk; j < son; ++j) {
            double k = std::max(std::min(hi, double(j + 1)) - std::max(lo, double(j)), 0.0);
            kapsam.push_back(k);
            toplam += k;
        }
        std::uint32_t agirlik_toplami = 0;
        for (double k : kapsam) {
            double v = std::round(double(BIR) * (toplam > 0 ? k / toplam : 0.0));
            auto w = std::uint32_t(std::clamp(v, 0.0, 4294967295.0));
            a.agirliklar.push_back(w);
            agirlik_toplami += w;
        }
        // Rounding can leave the sum off BIR, so the largest weight, the last one on a tie, takes
        // the difference: three equal shares of 5461 become 5461, 5461 and 5462. A flat colour
        // then keeps its exact value.
        std::size_t en_buyuk = 0;
        for (std::size_t j = 0; j < a.agirliklar.size(); ++j)
            if (a.agirliklar[j] >= a.agirliklar[en_buyuk]) en_buyuk = j;
        a.agirliklar[en_buyuk] += BIR - agirlik_toplami;  // wraps like the sum when it is negative
    }
    return sonuc;
}

std::vector<std::uint32_t> yeniden_boyutla(std::span<const std::uint32_t> kaynak, std::size_t kg, std::size_t ky,
                                           std::size_t hg, std::size_t hy, std::size_t islemci) {
    // Unusable sizes or a short source give zeros, still in the requested target size.
    if (kg == 0 || ky == 0 || hg == 0 || hy == 0 || kaynak.size() < kg * ky)
        return std::vector<std::uint32_t>(hg * hy, 0u);
    if (kg == hg && ky == hy) return std::vector<std::uint32_t>(kaynak.begin(), kaynak.begin() + kg * ky);

    const auto yatay = agirliklari_hesapla(kg, hg);
    const auto dikey = agirliklari_hesapla(ky, hy);

    // Holds the new width at the old height, already rounded to 8 bits per channel.
    std::vector<std::uint32_t> ara(hg * ky, 0u);
    gecis(ky, islemci, [&](std::size_t bas, std::size_t son) {
        for (std::size_t y = bas; y < son; ++y) {
            const std::uint32_t* s = kaynak.data() + y * kg;
            std::uint32_t* o = ara.data() + y * hg;
            for (std::size_t x = 0; x < hg; ++x) {
                const Agirlik& a = yatay[x];
                if (a.agirliklar.empty()) continue;
                Toplam S;
                for (std::size_t i = 0; i < a.agirliklar.size(); ++i) S.ekle(s[a.ilk + i], a.agirliklar[i]);
                o[x] = topla(S);
            }
        }
    });

    std::vector<std::uint32_t> hedef(hg * hy, 0u);
    gecis(hy, islemci, [&](std::size_t bas, std::size_t son) {
        // One sum per target column, private to this part. Adding whole source rows reads memory
        // in order, and the sums must be cleared for each target row.
        std::vector<Toplam> toplam(hg);
        for (std::size_t y = bas; y < son; ++y) {
            const Agirlik& a = dikey[y];
            if (a.agirliklar.empty()) continue;
            std::fill(toplam.begin(), toplam.end(), Toplam{});
            for (std::size_t i = 0; i < a.agirliklar.size(); ++i) {
                const std::uint32_t* s = ara.data() + (a.ilk + i) * hg;
                const std::uint64_t w = a.agirliklar[i];
                for (std::size_t x = 0; x < hg; ++x) toplam[x].ekle(s[x], w);
            }
            std::uint32_t* o = hedef.data() + y * hg;
            for (std::size_t x = 0; x < hg; ++x) o[x] = topla(toplam[x]);
        }
    });
    return hedef;
}

namespace {
// Scales, cuts the fraction, then rounds down to an even number of at least 16: 1366 at 0.5 gives
// 683 and so 682. The range is tested before the cast because converting an out-of-range float is
// undefined.
std::uint32_t olcekli_boyut(std::uint32_t d, float f) {
    const float v = static_cast<float>(d) * f;
    std::uint32_t t;
    if (!(v > 0.0f))
        t = 0;  // negative or NaN
    else if (v >= 4294967296.0f)
        t = 0xFFFFFFFFu;
    else
        t = static_cast<std::uint32_t>(v);
    if (t < 17) t = 16;
    return t & ~1u;
}
}  // namespace

Kare kare_olcekle(const Kare& k, float f, std::size_t islemci) {
    const std::uint32_t g = olcekli_boyut(k.genislik, f);
    const std::uint32_t y = olcekli_boyut(k.yukseklik, f);
    if (g == k.genislik && y == k.yukseklik) return k;
    std::vector<std::uint32_t> kaynak(k.baytlar.size() / 4);
    for (std::size_t i = 0; i < kaynak.size(); ++i) {
        const std::uint8_t* b = &k.baytlar[4 * i];
        kaynak[i] = b[0] | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    }
    // A frame with too few bytes for its size comes back as zeros here and ends up opaque black.
    const auto sonuc = yeniden_boyutla(kaynak, k.genislik, k.yukseklik, g, y, islemci);
    Kare yeni;
    yeni.genislik = g;
    yeni.yukseklik = y;
    yeni.baytlar.resize(sonuc.size() * 4);
    for (std::size_t i = 0; i < sonuc.size(); ++i) {
        std::uint8_t* b = &yeni.baytlar[4 * i];
        b[0] = std::uint8_t(sonuc[i]);
        b[1] = std::uint8_t(sonuc[i] >> 8);
        b[2] = std::uint8_t(sonuc[i] >> 16);
        // The sums carry no alpha, so it is set to opaque here.
        b[3] = 0xFF;
    }
    return yeni;
}

}  // namespace cekirdek
