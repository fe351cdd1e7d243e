#include "goruntu/kaydirma.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "goruntu/karo.hpp"
#include "goruntu/karo_plan.hpp"
#include "temel/paralel.hpp"

namespace cekirdek {

namespace {
constexpr std::size_t AZAMI_ISCI = 4;
constexpr std::size_t EN_AZ_ADAY = 8;
constexpr std::size_t KALABALIK_OZET = 4;  // a digest of more old rows than this casts no votes
constexpr std::uint32_t EN_AZ_SAYILAN = 8;  // a run needs more than 7 counted rows
}  // namespace

SatirKaydi satir_ozeti(const std::uint32_t* p, std::uint32_t W, std::uint32_t satir, std::uint32_t x0,
                       std::uint32_t x1) {
    const std::uint32_t* s = p + std::size_t(satir) * W + x0;
    const std::size_t n = x1 - x0;
    SatirKaydi k;
    k.ozet = piksel_ozeti(s, n);
    k.tekduze = std::all_of(s, s + n, [&](std::uint32_t c) { return c == s[0]; });
    return k;
}

namespace {

// More votes wins; then the larger magnitude; then the positive offset. The last rule is our own
// choice, so that the result does not hang on the order of a table.
bool ustun(const Oy& a, const Oy& b) {
    if (a.sayi != b.sayi) return a.sayi > b.sayi;
    const std::int64_t ma = a.kayma < 0 ? -a.kayma : a.kayma, mb = b.kayma < 0 ? -b.kayma : b.kayma;
    if (ma != mb) return ma > mb;
    return a.kayma > b.kayma;
}

bool tekduze_mu(const std::uint32_t* s, std::size_t n) {
    return std::all_of(s, s + n, [&](std::uint32_t c) { return c == s[0]; });
}

// One band's shift from its row records; a shift `ipucu` (0 for none) is tried before any vote.
std::optional<BantSonucu> bant_coz(const SatirKaydi* e, const SatirKaydi* y, std::uint32_t H, std::int64_t ipucu = 0);

}  // namespace

// Row records of every band for rows bas .. son - 1, into kayit[band * H + row]. Walking row by row
// reads memory in order, where walking band by band would jump a whole row for every 64 pixels.
void satir_kayitlari(const std::uint32_t* p, std::uint32_t W, std::uint32_t H, std::uint32_t bas, std::uint32_t son,
                     SatirKaydi* kayit) {
    const std::uint32_t tam = W / KARO;  // bands of the full 64 columns
    for (std::uint32_t i = bas; i < son; ++i) {
        const std::uint32_t* satir = p + std::size_t(i) * W;
        std::uint32_t b = 0;
        for (; b + 4 <= tam; b += 4) {
            const std::uint32_t* s[4] = {satir + KARO * b, satir + KARO * (b + 1), satir + KARO * (b + 2),
                                         satir + KARO * (b + 3)};
            std::uint64_t o[4];
            dort_ozet(s, KARO, o);
            for (int k = 0; k < 4; ++k) kayit[std::size_t(b + k) * H + i] = SatirKaydi{o[k], tekduze_mu(s[k], KARO)};
        }
        for (; b < karo_sutunlari(W); ++b)
            kayit[std::size_t(b) * H + i] = satir_ozeti(p, W, i, KARO * b, std::min(W, KARO * (b + 1)));
    }
}

bool aday_satir_mi(const SatirKaydi& eski, const SatirKaydi& yeni) { return yeni.ozet != eski.ozet && !yeni.tekduze; }

std::optional<Oy> en_cok_oy(const std::unordered_map<std::int64_t, std::uint32_t>& oylar) {
    std::optional<Oy> en;
    for (const auto& [kayma, sayi] : oylar) {
        if (kayma == 0) continue;
        Oy o{kayma, sayi};
        if (!en || ustun(o, *en)) en = o;
    }
    return en;
}

std::optional<BantSonucu> kaydirma_bul(const std::uint32_t* eski, const std::uint32_t* yeni, std::uint32_t W,
                                       std::uint32_t H, std::uint32_t x0, std::uint32_t x1) {
    std::vector<SatirKaydi> e(H), y(H);
    for (std::uint32_t i = 0; i < H; ++i) {
        e[i] = satir_ozeti(eski, W, i, x0, x1);
        y[i] = satir_ozeti(yeni, W, i, x0, x1);
    }
    return bant_coz(e.data(), y.data(), H);
}

namespace {
// The longest run of rows that offset `d` explains, counted as the vote's winner is (more than 7
// counted rows; an earlier run keeps its place against an equal later one).
std::optional<BantSonucu> kaymayi_dogrula(const SatirKaydi* e, const SatirKaydi* y, std::uint32_t H, std::int64_t d) {
    std::optional<BantSonucu> en;
    std::uint32_t en_sayilan = 0;
    std::uint32_t n = 0;
    while (n < H) {
        auto eslesir = [&](std::uint32_t r) {
            const std::int64_t o = std::int64_t(r) + d;
            return o >= 0 && o < std::int64_t(H) && e[std::size_t(o)].ozet == y[r].ozet;
        };
        if (!eslesir(n)) {
            ++n;
            continue;
        }
        const std::uint32_t ilk = n;
        std::uint32_t sayilan = 0;
        for (; n < H && eslesir(n); ++n)
            if (e[n].ozet != e[std::size_t(n + d)].ozet && !y[n].tekduze) ++sayilan;
        if (sayilan >= EN_AZ_SAYILAN && sayilan > en_sayilan) {
            en_sayilan = sayilan;
            en = BantSonucu{d, ilk, n};
        }
    }
    return en;
}

std::optional<BantSonucu> bant_coz(const SatirKaydi* e, const SatirKaydi* y, std::uint32_t H, std::int64_t ipucu) {
    // A shift the caller already saw in the pixels needs no table and no vote when its rows bear it out.
    if (ipucu != 0 && ipucu > -std::int64_t(H) && ipucu < std::int64_t(H))
        if (auto s = kaymayi_dogrula(e, y, H, ipucu)) return s;
    std::vector<std::uint32_t> adaylar;
    for (std::uint32_t i = 0; i < H; ++i)
        if (aday_satir_mi(e[i], y[i])) adaylar.push_back(i);
    if (adaylar.size() < EN_AZ_ADAY) return std::nullopt;

    // Digest index of the old non-uniform rows: open addressing over at least 2H slots, each
    // keeping the first rows of its digest and how many rows share it. The table is kept from
    // band to band; a slot belongs to this band only when it carries this band's stamp, so
    // nothing is cleared (clearing it was a memset of the whole table per band and frame).
    struct Yuva {
        std::uint64_t ozet;
        std::uint32_t damga;
        std::uint32_t sayi;
        std::array<std::uint32_t, KALABALIK_OZET> satirlar;
    };
    const std::size_t maske = std::bit_ceil(std::size_t(2) * H) - 1;
    thread_local std::vector<Yuva> dizin;
    thread_local std::uint32_t damga = 0;
    if (dizin.size() != maske + 1 || ++damga == 0) {
        dizin.assign(maske + 1, Yuva{});
        damga = 1;
    }
    auto yuva_bul = [&](std::uint64_t ozet) -> Yuva& {
        std::size_t i = std::size_t((ozet * 0x9E3779B97F4A7C15ull) >> 32) & maske;
        while (dizin[i].damga == damga && dizin[i].ozet != ozet) i = (i + 1) & maske;
        return dizin[i];
    };
    for (std::uint32_t i = 0; i < H; ++i) {
        if (e[i].tekduze) continue;
        Yuva& y_ = yuva_bul(e[i].ozet);
        if (y_.damga != damga) y_.damga = damga, y_.ozet = e[i].ozet, y_.sayi = 0;
        if (y_.sayi < KALABALIK_OZET) y_.satirlar[y_.sayi] = i;
        ++y_.sayi;
    }

    // Votes by offset: oylar[d + H] for d in -(H - 1) .. H - 1, all zero between bands: the
    // offsets that got votes are remembered and only they are looked at and cleared.
    thread_local std::vector<std::uint32_t> oylar, oylanan;
    if (oylar.size() != 2 * std::size_t(H)) oylar.assign(2 * std::size_t(H), 0);
    oylanan.clear();
    for (std::uint32_t u : adaylar) {
        const Yuva& y_ = yuva_bul(y[u].ozet);
        if (y_.damga != damga || y_.sayi > KALABALIK_OZET) continue;
        for (std::uint32_t k = 0; k < y_.sayi; ++k) {
            const std::uint32_t i = y_.satirlar[k] + H - u;
            if (oylar[i]++ == 0) oylanan.push_back(i);
        }
    }
    std::optional<Oy> kazanan;
    for (std::uint32_t i : oylanan) {
        const Oy o{std::int64_t(i) - std::int64_t(H), oylar[i]};
        oylar[i] = 0;
        if (o.kayma != 0 && (!kazanan || ustun(o, *kazanan))) kazanan = o;
    }
    const std::size_t N = adaylar.size();
    if (!kazanan || kazanan->sayi < std::max<std::size_t>(8, N / 4)) return std::nullopt;

    return kaymayi_dogrula(e, y, H, kazanan->kayma);
}
}  // namespace

void satir_kayitlari_hesapla(const std::uint32_t* p, std::uint32_t W, std::uint32_t H, std::vector<SatirKaydi>& kayit,
                             std::size_t islemci) {
    kayit.resize(std::size_t(karo_sutunlari(W)) * H);
    if (W == 0 || H == 0) return;
    const std::size_t T = parca_sayisi(islemci, std::size_t(W) * H, AZAMI_ISCI);
    const std::size_t satir_adimi = std::max<std::size_t>((H + T - 1) / T, 1);
    paralel_calistir((H + satir_adimi - 1) / satir_adimi, [&](std::size_t parca) {
        const auto bas = std::uint32_t(parca * satir_adimi);
        const auto son = std::uint32_t(std::min<std::size_t>(H, (parca + 1) * satir_adimi));
        satir_kayitlari(p, W, H, bas, son, kayit.data());
    });
}

std::vector<Kopya> kaydirma_tara(const std::uint32_t* eski, const std::uint32_t* yeni, std::uint32_t W,
                                 std::uint32_t H, std::size_t islemci) {
    if (W == 0 || H == 0) return {};
    std::vector<SatirKaydi> e, y;
    satir_kayitlari_hesapla(eski, W, H, e, islemci);
    satir_kayitlari_hesapla(yeni, W, H, y, islemci);
    return kaydirma_tara_kayitlarla(e.data(), y.data(), W, H, islemci);
}

std::vector<Kopya> kaydirma_tara_kayitlarla(const SatirKaydi* e, const SatirKaydi* y, std::uint32_t W,
                                            std::uint32_t H, std::size_t islemci, std::int64_t ipucu) {
    const std::size_t bantlar = karo_sutunlari(W);
    if (bantlar == 0 || H == 0) return {};
    std::vector<std::optional<BantSonucu>> sonuclar(bantlar);
    const std::size_t T = parca_sayisi(islemci, std::size_t(W) * H, AZAMI_ISCI);
    const std::size_t adim = std::max<std::size_t>((bantlar + T - 1) / T, 1);
    paralel_calistir((bantlar + adim - 1) / adim, [&](std::size_t parca) {
        for (std::size_t b = parca * adim; b < std::min(bantlar, (parca + 1) * adim); ++b)
            sonuclar[b] = bant_coz(&e[b * H], &y[b * H], H, ipucu);
    });

    std::vector<Kopya> kopyalar;
    for (std::size_t b = 0; b < bantlar; ++b) {
        if (!sonuclar[b]) continue;
        const BantSonucu& s = *sonuclar[b];
        const auto x0 = std::uint32_t(b * KARO);
        const std::uint32_t en = std::min(W, x0 + KARO) - x0;
        Kopya k{x0, std::uint32_t(std::int64_t(s.ilk) + s.kayma), en, s.son - s.ilk, x0, s.ilk};
        if (!kopyalar.empty()) {
            Kopya& o = kopyalar.back();
            if (o.kaynak_x + o.genislik == x0 && o.kaynak_y == k.kaynak_y && o.yukseklik == k.yukseklik &&
                o.hedef_y == k.hedef_y) {
                o.genislik += en;
                continue;
            }
        }
        kopyalar.push_back(k);
    }
    return kopyalar;
}

}  // namespace cekirdek
