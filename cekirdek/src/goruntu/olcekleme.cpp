#include "goruntu/olcekleme.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "temel/paralel.hpp"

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
    void ekle(std::uint32_t p, std::uint64_t w) {
        mavi_yesil += ((p & 0xFFu) | (std::uint64_t(p & 0xFF00u) << 24)) * w;
        kirmizi += ((p >> 16) & 0xFFu) * w;
    }
};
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
            double c = s * (double(x) + 0.5) - 0.5;
            c = std::max(c, 0.0);
            c = std::min(c, double(n - 1));
            const std::size_t i = std::size_t(std::floor(c));
            const auto w = std::uint32_t(std::round(double(BIR) * (c - double(i))));
            a.ilk = i;
            if (i + 1 <= n - 1 && w != 0)
                a.agirliklar = {BIR - w, w};
            else
                a.agirliklar = {BIR};
            continue;
        }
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
        std::size_t en_buyuk = 0;
        for (std::size_t j = 0; j < a.agirliklar.size(); ++j)
            if (a.agirliklar[j] >= a.agirliklar[en_buyuk]) en_buyuk = j;
        a.agirliklar[en_buyuk] += BIR - agirlik_toplami;  // wraps like the sum when it is negative
    }
    return sonuc;
}

namespace {

// The weight table padded to the same K taps for every entry (zero weights add nothing), with the
// first index moved back where needed so that all K taps stay inside the source. Entries without
// taps get K zero weights and so give pixel 0, as they must.
struct DuzTablo {
    std::size_t K = 1;
    std::vector<std::size_t> ilk;
    std::vector<std::uint32_t> w;  // K per entry
};

DuzTablo duzle(const std::vector<Agirlik>& tablo, std::size_t n) {
    DuzTablo d;
    for (const Agirlik& a : tablo) d.K = std::max(d.K, a.agirliklar.size());
    d.ilk.resize(tablo.size());
    d.w.assign(tablo.size() * d.K, 0);
    for (std::size_t x = 0; x < tablo.size(); ++x) {
        const Agirlik& a = tablo[x];
        const std::size_t ilk = std::min(a.ilk, n - d.K);
        d.ilk[x] = ilk;
        for (std::size_t i = 0; i < a.agirliklar.size(); ++i) d.w[x * d.K + (a.ilk - ilk) + i] = a.agirliklar[i];
    }
    return d;
}

template <std::size_t K>
void yatay_satir(const std::uint32_t* s, std::uint32_t* o, const DuzTablo& t, std::size_t hg) {
    const std::size_t k = K != 0 ? K : t.K;
    for (std::size_t x = 0; x < hg; ++x) {
        const std::uint32_t* kay = s + t.ilk[x];
        const std::uint32_t* w = &t.w[x * k];
        Toplam S;
        for (std::size_t i = 0; i < k; ++i) S.ekle(kay[i], w[i]);
        o[x] = topla(S);
    }
}

template <std::size_t K>
void dikey_satir(const std::uint32_t* ara, std::uint32_t* o, const DuzTablo& t, std::size_t y, std::size_t hg) {
    const std::size_t k = K != 0 ? K : t.K;
    const std::uint32_t* w = &t.w[y * k];
    const std::uint32_t* satir = ara + t.ilk[y] * hg;
    for (std::size_t x = 0; x < hg; ++x) {
        Toplam S;
        for (std::size_t i = 0; i < k; ++i) S.ekle(satir[i * hg + x], w[i]);
        o[x] = topla(S);
    }
}

// Picks a fixed-tap body for the common tap counts so the tap loop unrolls.
template <template <std::size_t> class Govde, class... A>
void taplara_gore(std::size_t K, A&&... a) {
    switch (K) {
        case 1: Govde<1>::calis(a...); break;
        case 2: Govde<2>::calis(a...); break;
        case 3: Govde<3>::calis(a...); break;
        case 4: Govde<4>::calis(a...); break;
        default: Govde<0>::calis(a...); break;
    }
}
template <std::size_t K>
struct Yatay {
    static void calis(const std::uint32_t* s, std::uint32_t* o, const DuzTablo& t, std::size_t hg) {
        yatay_satir<K>(s, o, t, hg);
    }
};
template <std::size_t K>
struct Dikey {
    static void calis(const std::uint32_t* ara, std::uint32_t* o, const DuzTablo& t, std::size_t y, std::size_t hg) {
        dikey_satir<K>(ara, o, t, y, hg);
    }
};

}  // namespace

std::vector<std::uint32_t> yeniden_boyutla(std::span<const std::uint32_t> kaynak, std::size_t kg, std::size_t ky,
                                           std::size_t hg, std::size_t hy, std::size_t islemci) {
    if (kg == 0 || ky == 0 || hg == 0 || hy == 0 || kaynak.size() < kg * ky)
        return std::vector<std::uint32_t>(hg * hy, 0u);
    if (kg == hg && ky == hy) return std::vector<std::uint32_t>(kaynak.begin(), kaynak.begin() + kg * ky);

    const DuzTablo yatay = duzle(agirliklari_hesapla(kg, hg), kg);
    const DuzTablo dikey = duzle(agirliklari_hesapla(ky, hy), ky);

    // Every pixel of the intermediate image is written, so a reused buffer needs no clearing.
    // (thread_local: the workers must reach the caller's buffer through this pointer, not by name)
    thread_local std::vector<std::uint32_t> ara_tamponu;
    ara_tamponu.resize(hg * ky);
    std::uint32_t* const ara = ara_tamponu.data();
    gecis(ky, islemci, [&](std::size_t bas, std::size_t son) {
        for (std::size_t y = bas; y < son; ++y)
            taplara_gore<Yatay>(yatay.K, kaynak.data() + y * kg, ara + y * hg, yatay, hg);
    });

    std::vector<std::uint32_t> hedef(hg * hy);
    gecis(hy, islemci, [&](std::size_t bas, std::size_t son) {
        for (std::size_t y = bas; y < son; ++y)
            taplara_gore<Dikey>(dikey.K, ara, hedef.data() + y * hg, dikey, y, hg);
    });
    return hedef;
}

namespace {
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
        b[3] = 0xFF;
    }
    return yeni;
}

}  // namespace cekirdek
