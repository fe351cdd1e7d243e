#include "goruntu/karo_plan.hpp"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>
#include <tuple>

#include "temel/hata.hpp"
#include "goruntu/kaydirma.hpp"
#include "goruntu/tekrar.hpp"
#include "temel/paralel.hpp"

namespace cekirdek {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t AZAMI_ISCI = 4;
constexpr std::size_t KAYDIRMA_ESIGI = 6;  // changed tiles that make scroll detection worth it
constexpr auto INCELTME_BEKLEMESI = 300ms;  // unchanged this long, a quality-70 tile is refined
constexpr std::uint64_t OZET_TOHUMU = 0x243f6a8885a308d3ull;
constexpr std::uint64_t OZET_CARPANI = 0x9e3779b97f4a7c15ull;

std::size_t isci_sayisi(const KaroPlanlayici& p, std::uint32_t W, std::uint32_t H) {
    return parca_sayisi(p.islemci, std::size_t(W) * H, AZAMI_ISCI);
}

// Cuts `n` items into consecutive chunks of ceil(n / T) (at least 1), one thread each.
template <class F>
void parcala(std::size_t n, std::size_t T, F&& is) {
    if (n == 0) return;
    const std::size_t adim = std::max<std::size_t>((n + T - 1) / T, 1);
    paralel_calistir((n + adim - 1) / adim,
                     [&](std::size_t i) { is(i * adim, std::min(n, (i + 1) * adim)); });
}

// The machine's widest vectors for the loops that run over every pixel of every frame, chosen
// when the program loads; other processors take the plain build of the same code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define NORVU_GENIS_VEKTOR __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define NORVU_GENIS_VEKTOR
#endif

// One row of B, G, R, A bytes repacked over the row it replaces, alpha dropped; per 64-pixel
// band whether it differed. The number of bands that did. A band is compared first and written
// only when it differs: the segment of the row is then still in the cache, and an unchanged one
// (blank margins, the empty rows between lines of text) costs no write back to memory.
NORVU_GENIS_VEKTOR std::uint32_t satiri_karsilastir(const std::uint8_t* __restrict b, std::uint32_t* __restrict o,
                                                    std::uint32_t W, std::uint8_t* __restrict degisti) {
    std::uint32_t degisen = 0;
    for (std::uint32_t x0 = 0, bant = 0; x0 < W; x0 += KARO, ++bant) {
        const std::uint32_t n = std::min<std::uint32_t>(KARO, W - x0);
        std::uint32_t fark = 0;
        for (std::uint32_t x = x0; x < x0 + n; ++x) {
            std::uint32_t v;
            std::memcpy(&v, b + 4 * std::size_t(x), 4);
            fark |= o[x] ^ (v & 0x00FFFFFFu);
        }
        degisti[bant] = fark != 0;
        degisen += fark != 0;
        if (fark == 0) continue;
        for (std::uint32_t x = x0; x < x0 + n; ++x) {
            std::uint32_t v;
            std::memcpy(&v, b + 4 * std::size_t(x), 4);
            o[x] = v & 0x00FFFFFFu;
        }
    }
    return degisen;
}

NORVU_GENIS_VEKTOR void satiri_paketle(const std::uint8_t* __restrict b, std::uint32_t* __restrict o, std::uint32_t W) {
    for (std::uint32_t x = 0; x < W; ++x) {
        std::uint32_t v;
        std::memcpy(&v, b + 4 * std::size_t(x), 4);
        o[x] = v & 0x00FFFFFFu;
    }
}

// One row of B, G, R, A bytes repacked into `o`, compared per 64-pixel band with `e`, another row
// of the last frame (the row a scroll brought here); per band whether it differed.
NORVU_GENIS_VEKTOR void satiri_kaydirarak_karsilastir(const std::uint8_t* __restrict b, const std::uint32_t* __restrict e,
                                                      std::uint32_t* __restrict o, std::uint32_t W,
                                                      std::uint8_t* __restrict degisti) {
    for (std::uint32_t x0 = 0, bant = 0; x0 < W; x0 += KARO, ++bant) {
        const std::uint32_t n = std::min<std::uint32_t>(KARO, W - x0);
        std::uint32_t fark = 0;
        for (std::uint32_t x = x0; x < x0 + n; ++x) {
            std::uint32_t v;
            std::memcpy(&v, b + 4 * std::size_t(x), 4);
            v &= 0x00FFFFFFu;
            fark |= e[x] ^ v;
            o[x] = v;
        }
        degisti[bant] = fark != 0;
    }
}

// Whether row `y` of the view equals row `r` of the last frame, alpha aside.
bool satir_esit(const KareGorunumu& kare, const std::vector<std::uint32_t>& onceki, std::uint32_t y, std::uint32_t r) {
    const std::uint8_t* b = kare.baytlar + std::size_t(y) * kare.satir_adimi;
    const std::uint32_t* e = onceki.data() + std::size_t(r) * kare.genislik;
    for (std::uint32_t x = 0; x < kare.genislik; ++x) {
        std::uint32_t v;
        std::memcpy(&v, b + 4 * std::size_t(x), 4);
        if ((v & 0x00FFFFFFu) != e[x]) return false;
    }
    return true;
}

// The vertical shift (old row = new row + kayma) that brought most of the changed rows of a view,
// among the last scroll's and its multiples (a terminal's lines come one or a few at a time), from
// a few changed rows looked at; 0 when none explains at least half of them.
std::int64_t kaymayi_tahmin_et(const KaroPlanlayici& p, const KareGorunumu& kare, std::size_t ilk, std::size_t bitis) {
    const std::int64_t s = p.son_kayma, H = kare.yukseklik;
    if (s == 0 || bitis - ilk < 2 * std::size_t(s < 0 ? -s : s)) return 0;
    constexpr int ORNEK = 16;
    std::array<std::uint32_t, ORNEK> satirlar;
    int n = 0;
    // Spread over the band of changed rows; a row the change left as it was tells nothing.
    for (std::size_t k = 0; k < 4 * ORNEK && n < ORNEK; ++k) {
        const auto y = std::uint32_t(ilk + (bitis - ilk) * (2 * k + 1) / (8 * ORNEK));
        if (n > 0 && satirlar[n - 1] == y) continue;
        if (!satir_esit(kare, p.kare, y, y)) satirlar[n++] = y;
    }
    if (n < 4) return 0;
    std::int64_t en = 0;
    int en_sayi = 0;
    for (std::int64_t kat = 1; kat <= 3; ++kat) {
        const std::int64_t d = s * kat;
        int sayi = 0;
        for (int i = 0; i < n; ++i) {
            const std::int64_t r = std::int64_t(satirlar[i]) + d;
            if (r >= 0 && r < H && satir_esit(kare, p.kare, satirlar[i], std::uint32_t(r))) ++sayi;
        }
        if (sayi > en_sayi) en = d, en_sayi = sayi;
    }
    return 2 * en_sayi >= n ? en : 0;
}

// Rows ilk .. bitis - 1 of a view that a scroll by `kayma` brought: each row's bands that equal
// the last frame's row y + kayma take that row's records instead of being hashed again. In place,
// in the order that reads every old row before it is overwritten; one thread, since the rows a
// chunk reads belong to the next.
void kaydirarak_yukle(KaroPlanlayici& p, const KareGorunumu& kare, std::size_t ilk, std::size_t bitis,
                      std::int64_t kayma) {
    const std::uint32_t W = kare.genislik, H = kare.yukseklik, C = karo_sutunlari(W);
    thread_local std::vector<std::uint8_t> degisti;
    degisti.assign(C, 0);
    std::uint32_t* o = p.kare.data();
    SatirKaydi* k = p.kare_satirlari.data();
    auto satir = [&](std::uint32_t y) {
        const std::int64_t r = std::int64_t(y) + kayma;
        const std::uint8_t* b = kare.baytlar + std::size_t(y) * kare.satir_adimi;
        if (r < 0 || r >= std::int64_t(H)) {
            satiri_paketle(b, o + std::size_t(y) * W, W);
            satir_kayitlari(o, W, H, y, y + 1, k);
            return;
        }
        satiri_kaydirarak_karsilastir(b, o + std::size_t(r) * W, o + std::size_t(y) * W, W, degisti.data());
        for (std::uint32_t bant = 0; bant < C; ++bant)
            k[std::size_t(bant) * H + y] = degisti[bant] ? satir_ozeti(o, W, y, bant * KARO, std::min(W, (bant + 1) * KARO))
                                                         : k[std::size_t(bant) * H + std::size_t(r)];
    };
    if (kayma > 0)
        for (std::size_t y = ilk; y < bitis; ++y) satir(std::uint32_t(y));
    else
        for (std::size_t y = bitis; y-- > ilk;) satir(std::uint32_t(y));
}

void kirlet(KaroDurumu& d, Zaman simdi) {
    d.kirli = true;
    if (!d.kirli_beri) d.kirli_beri = simdi;
}

// One row's digest into a tile's. A plain D = row ^ rotl(D, 17) cancels out: over the 64 rows of
// a tile whose rows are all alike (a window's vertical edge, a bar) the rotations of one row
// digest XOR to all zeros or all ones, so such tiles collide by the parity of that digest alone.
// The multiply keeps every row, and its place, in the result.
std::uint64_t ozete_kat(std::uint64_t D, std::uint64_t satir) { return std::rotl((D ^ satir) * OZET_CARPANI, 29); }

// The tile digest (karo_ozetleri) folded from a table of row records.
std::uint64_t kayitlardan_ozet(const std::vector<SatirKaydi>& kayit, std::uint32_t W, std::uint32_t H,
                               std::uint32_t sutun, std::uint32_t satir) {
    const Dikdortgen r = karo_dikdortgeni(W, H, sutun, satir);
    const SatirKaydi* k = &kayit[std::size_t(sutun) * H + r.y];
    std::uint64_t D = OZET_TOHUMU;
    for (std::uint32_t i = 0; i < r.yukseklik; ++i) D = ozete_kat(D, k[i].ozet);
    return D;
}

// The mirror's records of rows y0 .. y1 - 1 of one band, from its pixels.
void ayna_bandini_yenile(KaroPlanlayici& p, std::uint32_t bant, std::uint32_t y0, std::uint32_t y1) {
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik;
    const std::uint32_t x0 = bant * KARO, x1 = std::min(W, x0 + KARO);
    for (std::uint32_t y = y0; y < y1; ++y)
        p.ayna_satirlari[std::size_t(bant) * H + y] = satir_ozeti(p.ayna.pikseller.data(), W, y, x0, x1);
}

// A copy applied to the mirror moves the records of the bands it spans whole and straight down
// or up, like the rows it moves; a band it covers only in part is hashed again.
void ayna_kopyasini_izle(KaroPlanlayici& p, const Kopya& k) {
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik;
    if (k.genislik == 0 || k.yukseklik == 0) return;
    const std::uint32_t son_x = k.hedef_x + k.genislik;
    for (std::uint32_t b = k.hedef_x / KARO; b <= (son_x - 1) / KARO; ++b) {
        const std::uint32_t x0 = b * KARO, x1 = std::min(W, x0 + KARO);
        if (k.kaynak_x == k.hedef_x && k.hedef_x <= x0 && x1 <= son_x) {
            SatirKaydi* bant = &p.ayna_satirlari[std::size_t(b) * H];
            std::memmove(bant + k.hedef_y, bant + k.kaynak_y, std::size_t(k.yukseklik) * sizeof(SatirKaydi));
        } else {
            ayna_bandini_yenile(p, b, k.hedef_y, k.hedef_y + k.yukseklik);
        }
    }
}

void ayna_degisti(KaroPlanlayici& p, std::uint32_t karo) { p.aynada_ayni[karo] = 0; }

// After a copy applied to the mirror: its records follow it, and the tiles under it are the
// mirror's, exact, with no send of them known; they still wait to be sent when their source did.
void kopyayi_izle(KaroPlanlayici& p, const Kopya& k, bool kaynak_kirli) {
    ayna_kopyasini_izle(p, k);
    for (std::uint32_t i :
         karo_araligi(p.ayna.genislik, p.durumlar.size(), k.hedef_x, k.hedef_y, k.genislik, k.yukseklik)) {
        ayna_degisti(p, i);
        KaroDurumu& d = p.durumlar[i];
        d.gonderilen_ozet = 0;
        d.kalite = 0;
        d.kirli = d.kirli || kaynak_kirli;
    }
}

bool karo_aynada_ayni(const KaroPlanlayici& p, std::uint32_t sutun, std::uint32_t satir) {
    const std::uint32_t W = p.ayna.genislik;
    const Dikdortgen r = karo_dikdortgeni(W, p.ayna.yukseklik, sutun, satir);
    for (std::uint32_t i = 0; i < r.yukseklik; ++i) {
        const std::size_t bas = std::size_t(r.y + i) * W + r.x;
        if (std::memcmp(&p.kare[bas], &p.ayna.pikseller[bas], r.genislik * sizeof(std::uint32_t)) != 0)
            return false;
    }
    return true;
}

void kopya_hedeflerini_kirlet(KaroPlanlayici& p, const std::vector<Kopya>& kopyalar, Zaman simdi) {
    for (const Kopya& k : kopyalar)
        for (std::uint32_t i :
             karo_araligi(p.ayna.genislik, p.durumlar.size(), k.hedef_x, k.hedef_y, k.genislik, k.yukseklik))
            kirlet(p.durumlar[i], simdi);
}

// The plan's comparison of a tile with the mirror: differing digests prove a difference without
// reading pixels, equal ones are confirmed row by row, and an equal result holds until either
// image changes in that tile.
bool aynada_ayni_mi(KaroPlanlayici& p, std::uint32_t i) {
    if (p.aynada_ayni[i]) return true;
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik, C = karo_sutunlari(W);
    if (kayitlardan_ozet(p.ayna_satirlari, W, H, i % C, i / C) != p.durumlar[i].ozet) return false;
    if (!karo_aynada_ayni(p, i % C, i / C)) return false;
    p.aynada_ayni[i] = 1;
    return true;
}

void onaylananlari_at(KaroPlanlayici& p) {
    while (!p.gonderilenler.empty() && p.gonderilenler.front().onaylandi) p.gonderilenler.pop_front();
}

// Scroll copies between the mirror and the new frame, applied to the mirror at once.
void kaydirmalari_uygula(KaroPlanlayici& p, std::int64_t ipucu) {
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik;
    // The shift of the largest copy is the next frame's guess.
    std::uint64_t en_alan = 0;
    for (const Kopya& k :
         kaydirma_tara_kayitlarla(p.ayna_satirlari.data(), p.kare_satirlari.data(), W, H, p.islemci, ipucu)) {
        if (const std::uint64_t alan = std::uint64_t(k.genislik) * k.yukseklik; alan > en_alan) {
            en_alan = alan;
            p.son_kayma = std::int64_t(k.kaynak_y) - std::int64_t(k.hedef_y);
        }
        bool kaynak_kirli = false;
        for (std::uint32_t i : karo_araligi(W, p.durumlar.size(), k.kaynak_x, k.kaynak_y, k.genislik, k.yukseklik))
            kaynak_kirli = kaynak_kirli || p.durumlar[i].kirli;
        try {
            kopya_uygula(p.ayna, k);
        } catch (const Hata&) {
            continue;
        }
        kopyayi_izle(p, k, kaynak_kirli);
        p.bekleyen_kopyalar.push_back(k);
    }
}

// Rows that changed and already stand elsewhere in the same band of the viewer's image become
// copies from a source whose tiles the viewer holds as the mirror does, applied to the mirror at once.
void tekrarlari_kopyala(KaroPlanlayici& p, const std::vector<std::uint8_t>& bant_degisti) {
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik, C = karo_sutunlari(W);
    const std::size_t yer = C > p.bekleyen_kopyalar.size() ? C - p.bekleyen_kopyalar.size() : 0;
    if (yer == 0) return;
    std::uint64_t alan = 0;
    for (const Kopya& k : p.bekleyen_kopyalar) alan += std::uint64_t(k.genislik) * k.yukseklik;
    const std::uint64_t alan_siniri = 2 * std::uint64_t(W) * H;

    auto kirli_var = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        for (std::uint32_t i : karo_araligi(W, p.durumlar.size(), x, y, w, h))
            if (p.durumlar[i].kirli) return true;
        return false;
    };
    auto uygula = [&](const Kopya& k) {
        kopya_uygula(p.ayna, k);
        kopyayi_izle(p, k, false);
    };
    const std::vector<Kopya> kopyalar =
        tekrarlari_bul(p.ayna.pikseller.data(), p.ayna_satirlari.data(), p.kare.data(), p.kare_satirlari.data(), W, H,
                       bant_degisti, yer, alan_siniri > alan ? alan_siniri - alan : 0, kirli_var, uygula);
    p.bekleyen_kopyalar.insert(p.bekleyen_kopyalar.end(), kopyalar.begin(), kopyalar.end());
}

// The update as the viewer will decode it, into the mirror. A lossless tile decodes to the very
// pixels it was made of, so those come from the frame; JPEG cells are decoded, since the viewer
// shows their losses. A batch that the encoder lost fails here as it fails the viewer.
void aynaya_yaz(KaroPlanlayici& p, const KaroGuncellemesi& g) {
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik;
    const bool kayipsiz = std::any_of(g.karolar.begin(), g.karolar.end(), [](const KaroGirdisi& e) {
        return std::holds_alternative<Palet>(e.tur) || std::holds_alternative<Ham>(e.tur);
    });
    if (kayipsiz && g.toplu.empty()) throw Hata("kayıpsız veri eksik");
    std::vector<JpegSeridi> seritler;
    seritler.reserve(g.seritler.size());
    for (const Baytlar& s : g.seritler) seritler.push_back(jpeg_karo_coz(s));
    for (const KaroGirdisi& e : g.karolar) {
        const Dikdortgen r = karo_dikdortgeni(W, H, e.x, e.y);
        const std::uint32_t* kaynak = p.kare.data() + std::size_t(r.y) * W + r.x;
        std::size_t adim = W;
        if (auto* j = std::get_if<Jpeg>(&e.tur)) {
            if (j->serit >= seritler.size()) throw Hata("JPEG şeridi yok");
            const JpegSeridi& s = seritler[j->serit];
            if (s.yukseklik < r.yukseklik || std::size_t(s.genislik) < KARO * std::size_t(j->hucre) + r.genislik)
                throw Hata("JPEG hücresi şeridin dışında");
            kaynak = s.pikseller.data() + KARO * std::size_t(j->hucre);
            adim = s.genislik;
        }
        for (std::uint32_t i = 0; i < r.yukseklik; ++i)
            std::memcpy(&p.ayna.pikseller[std::size_t(r.y + i) * W + r.x], kaynak + i * adim,
                        r.genislik * sizeof(std::uint32_t));
    }
}

}  // namespace

std::uint64_t piksel_ozeti(const std::uint32_t* p, std::size_t n) {
    std::uint64_t h = std::uint64_t(n) ^ OZET_TOHUMU;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);  // little-endian: first pixel in the low half
        h = std::rotl((h ^ w) * OZET_CARPANI, 29);
    }
    if (i < n) h = std::rotl((h ^ std::uint64_t(p[i])) * OZET_CARPANI, 29);
    return h;
}

void dort_ozet(const std::uint32_t* const s[4], std::size_t n, std::uint64_t cikti[4]) {
    std::uint64_t h[4];
    for (int k = 0; k < 4; ++k) h[k] = std::uint64_t(n) ^ OZET_TOHUMU;
    std::size_t i = 0;
    for (; i + 1 < n; i += 2)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, s[k] + i, sizeof w);
            h[k] = std::rotl((h[k] ^ w) * OZET_CARPANI, 29);
        }
    if (i < n)
        for (int k = 0; k < 4; ++k) h[k] = std::rotl((h[k] ^ std::uint64_t(s[k][i])) * OZET_CARPANI, 29);
    for (int k = 0; k < 4; ++k) cikti[k] = h[k];
}

std::uint64_t karo_ozetleri(const std::uint32_t* p, std::uint32_t W, std::uint32_t H, std::uint32_t sutun,
                            std::uint32_t satir) {
    const Dikdortgen r = karo_dikdortgeni(W, H, sutun, satir);
    auto satir_basi = [&](std::uint32_t i) { return p + std::size_t(r.y + i) * W + r.x; };
    std::uint64_t D = OZET_TOHUMU;
    std::uint32_t i = 0;
    for (; i + 4 <= r.yukseklik; i += 4) {
        const std::uint32_t* s[4] = {satir_basi(i), satir_basi(i + 1), satir_basi(i + 2), satir_basi(i + 3)};
        std::uint64_t o[4];
        dort_ozet(s, r.genislik, o);
        for (auto v : o) D = ozete_kat(D, v);
    }
    for (; i < r.yukseklik; ++i) D = ozete_kat(D, piksel_ozeti(satir_basi(i), r.genislik));
    return D;
}

std::vector<std::uint32_t> karo_araligi(std::uint32_t genislik, std::size_t karo_sayisi, std::uint32_t x,
                                        std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> sonuc;
    if (w == 0 || h == 0 || karo_sayisi == 0) return sonuc;
    const std::uint64_t C = karo_sutunlari(genislik);
    const std::uint64_t s0 = y / KARO, s1 = (std::uint64_t(y) + h - 1) / KARO;
    const std::uint64_t c0 = x / KARO, c1 = (std::uint64_t(x) + w - 1) / KARO;
    for (std::uint64_t s = s0; s <= s1; ++s)
        for (std::uint64_t c = c0; c <= c1; ++c) {
            if (c >= C) break;
            const std::uint64_t i = s * C + c;
            if (i >= karo_sayisi) return sonuc;
            sonuc.push_back(std::uint32_t(i));
        }
    return sonuc;
}

void karo_plani_kare_yukle(KaroPlanlayici& p, const Kare& kare, Zaman simdi) {
    KareGorunumu g = kare_gorunumu(kare);
    // Rows the bytes do not reach are black, as a short frame has always been loaded.
    thread_local std::vector<std::uint8_t> tam;
    const std::size_t gereken = std::size_t(kare.genislik) * kare.yukseklik * 4;
    if (kare.baytlar.size() < gereken) {
        tam.assign(gereken, 0);
        std::copy(kare.baytlar.begin(), kare.baytlar.end(), tam.begin());
        g.baytlar = tam.data();
    }
    karo_plani_kare_yukle(p, g, simdi);
}

void karo_plani_kare_yukle(KaroPlanlayici& p, const KareGorunumu& kare, Zaman simdi) {
    const std::uint32_t W = kare.genislik, H = kare.yukseklik;
    const std::size_t n = std::size_t(W) * H;
    const std::size_t T = isci_sayisi(p, W, H);
    // Rows equal to the last frame's keep their records: a screen where little moves costs one
    // pass of comparing, not a digest of every row.
    const bool onceki_gecerli = p.ayna.genislik == W && p.ayna.yukseklik == H && p.kare.size() == n &&
                                p.kare_satirlari.size() == std::size_t(karo_sutunlari(W)) * H;
    // A view that follows the one loaded last names the rows that may have changed since: the
    // others are compared with nothing.
    std::size_t ilk = 0, bitis = H;
    if (onceki_gecerli && kare.onceki != 0 && kare.onceki == p.son_gorunum) {
        ilk = std::min<std::size_t>(kare.degisen_bas, H);
        bitis = std::clamp<std::size_t>(kare.degisen_son, ilk, H);
    }
    p.son_gorunum = kare.kimlik;
    p.kare.resize(n);
    p.kare_satirlari.resize(std::size_t(karo_sutunlari(W)) * H);
    // Repacked and hashed in one pass over chunks of rows, each row hashed while still in the
    // cache; the tile digests are folded from the row records below.
    // A scroll like the last one moves most rows to rows the last frame had: their records move
    // with them, and only what the scroll did not bring is hashed.
    const std::int64_t kayma = onceki_gecerli ? kaymayi_tahmin_et(p, kare, ilk, bitis) : 0;
    if (kayma == 0) parcala(bitis - ilk, T, [&](std::size_t bas, std::size_t son) {
        bas += ilk, son += ilk;
        // B, G, R, A read little-endian is 0xAARRGGBB: dropping alpha is one mask, which vectorises.
        std::uint32_t* o = p.kare.data();
        if (!onceki_gecerli) {
            for (std::size_t y = bas; y < son; ++y) satiri_paketle(kare.baytlar + y * kare.satir_adimi, o + y * W, W);
            satir_kayitlari(p.kare.data(), W, H, std::uint32_t(bas), std::uint32_t(son), p.kare_satirlari.data());
            return;
        }
        // Per 64-pixel segment: text scrolling in one column changes every row, but only in
        // the bands of that column. A row changed nearly all across is hashed four segments at
        // a time, as a new frame is.
        const std::uint32_t C = karo_sutunlari(W);
        thread_local std::vector<std::uint8_t> degisti;
        degisti.assign(C, 0);
        for (std::size_t y = bas; y < son; ++y) {
            const std::uint32_t degisen = satiri_karsilastir(kare.baytlar + y * kare.satir_adimi, o + y * W, W, degisti.data());
            if (degisen == 0) continue;
            if (2 * degisen > C) {
                satir_kayitlari(o, W, H, std::uint32_t(y), std::uint32_t(y + 1), p.kare_satirlari.data());
                continue;
            }
            for (std::uint32_t bant = 0; bant < C; ++bant)
                if (degisti[bant])
                    p.kare_satirlari[std::size_t(bant) * H + y] =
                        satir_ozeti(o, W, std::uint32_t(y), bant * KARO, std::min(W, (bant + 1) * KARO));
        }
    });
    else kaydirarak_yukle(p, kare, ilk, bitis, kayma);

    const bool boyut_degisti = p.ayna.genislik != W || p.ayna.yukseklik != H;
    const std::uint32_t C = karo_sutunlari(W), R = karo_satirlari(H);
    if (boyut_degisti) {
        p.ayna = tuval_yeni(W, H);
        KaroDurumu ilk;
        ilk.son_degisim = simdi;
        ilk.kirli_beri = simdi;
        ilk.kirli = true;
        p.durumlar.assign(std::size_t(C) * R, ilk);
        p.bekleyen_kopyalar.clear();
        p.gonderilenler.clear();
        satir_kayitlari_hesapla(p.ayna.pikseller.data(), W, H, p.ayna_satirlari, T);
        p.aynada_ayni.assign(p.durumlar.size(), 0);
        p.son_kayma = 0;
    }

    std::size_t degisen = 0;
    thread_local std::vector<std::uint8_t> bant_degisti;
    bant_degisti.assign(C, 0);
    // Only tiles over the rows looked at can have changed.
    const std::size_t karo_ilk = ilk / KARO * C,
                      karo_son = std::min(p.durumlar.size(), (bitis + KARO - 1) / KARO * std::size_t(C));
    for (std::size_t i = karo_ilk; i < karo_son; ++i) {
        const std::uint64_t ozet = kayitlardan_ozet(p.kare_satirlari, W, H, std::uint32_t(i % C), std::uint32_t(i / C));
        KaroDurumu& d = p.durumlar[i];
        if (d.ozet == ozet) continue;
        d.ozet = ozet;
        d.son_degisim = simdi;
        p.aynada_ayni[i] = 0;
        bant_degisti[i % C] = 1;
        ++degisen;
    }
    if (boyut_degisti || degisen == 0) return;
    if (degisen >= KAYDIRMA_ESIGI) kaydirmalari_uygula(p, kayma);
    tekrarlari_kopyala(p, bant_degisti);
}

std::optional<KaroGuncellemesi> karo_plani_yap(KaroPlanlayici& p, std::uint32_t numara, std::uint64_t butce,
                                               Zaman simdi) {
    if (p.durumlar.empty()) return std::nullopt;
    const std::uint32_t W = p.ayna.genislik, H = p.ayna.yukseklik;
    const std::uint32_t C = karo_sutunlari(W);

    using Anahtar = std::pair<Zaman, std::uint32_t>;
    std::vector<Anahtar> gonder, incelt, tazele;
    for (std::uint32_t i = 0; i < p.durumlar.size(); ++i) {
        KaroDurumu& d = p.durumlar[i];
        if (d.kirli) {
            if (!d.kirli_beri) d.kirli_beri = simdi;
            gonder.emplace_back(*d.kirli_beri, i);
            continue;
        }
        const bool ayni = aynada_ayni_mi(p, i);
        if (ayni) {
            d.kalite = 0;
            d.gonderilen_ozet = d.ozet;
            d.kirli_beri.reset();
        } else if ((d.kalite == 1 || d.kalite == 2) && d.gonderilen_ozet == d.ozet) {
            // The viewer holds a lossy copy of the current content.
            if (d.kalite == 1 && simdi - d.son_degisim >= INCELTME_BEKLEMESI) {
                incelt.emplace_back(d.son_degisim, i);
                continue;
            }
        } else {
            if (!d.kirli_beri) d.kirli_beri = simdi;
            gonder.emplace_back(*d.kirli_beri, i);
            continue;
        }
        if (d.dokunma && simdi - *d.dokunma >= TAZELEME_BEKLEMESI) tazele.emplace_back(*d.dokunma, i);
    }
    std::sort(gonder.begin(), gonder.end());
    std::sort(incelt.begin(), incelt.end());
    std::sort(tazele.begin(), tazele.end());
    if (gonder.empty() && incelt.empty() && tazele.empty() && p.bekleyen_kopyalar.empty()) return std::nullopt;

    // The tiles an update changes on the viewer wait for its receipt (dokunma).
    auto dokun = [&](std::uint32_t i) {
        p.durumlar[i].dokunma = simdi;
        p.durumlar[i].dokunan = numara;
    };
    for (const Kopya& c : p.bekleyen_kopyalar)
        for (std::uint32_t i : karo_araligi(W, p.durumlar.size(), c.hedef_x, c.hedef_y, c.genislik, c.yukseklik))
            dokun(i);
    KaroKodlayici k = karo_kodlayici_yeni(W, H, std::move(p.bekleyen_kopyalar));
    p.bekleyen_kopyalar.clear();
    std::vector<std::uint32_t> gonderilen;
    auto karo_al = [&](std::uint32_t i) {
        const Dikdortgen r = karo_dikdortgeni(W, H, i % C, i / C);
        p.tampon.resize(std::size_t(r.genislik) * r.yukseklik);
        for (std::uint32_t s = 0; s < r.yukseklik; ++s)
            std::memcpy(&p.tampon[std::size_t(s) * r.genislik], &p.kare[std::size_t(r.y + s) * W + r.x],
                        r.genislik * sizeof(std::uint32_t));
        return r;
    };
    auto ince_jpeg_ekle = [&](std::uint32_t i, const Dikdortgen& r) -> std::uint8_t {
        const std::size_t tahmin = jpeg_kodla(p.tampon.data(), p.tampon.size(), r.genislik, r.yukseklik, 90).size();
        k.jpeg_hucresi_ekle(std::uint16_t(i % C), std::uint16_t(i / C), p.tampon.data(), r.genislik, r.yukseklik,
                            90, tahmin);
        return 2;
    };
    auto butce_doldu = [&] {
        const std::uint64_t tahmin = 4 * std::uint64_t(k.karo_sayisi()) + k.toplu_boyutu() + k.jpeg_tahmini() +
                                     12 * std::uint64_t(k.kopya_sayisi()) + 32;
        return !gonderilen.empty() && tahmin >= butce;
    };
    // A re-sent tile leaves the viewer as it was, unless something went astray: it does not count
    // as a change to re-send once more.
    auto bitti = [&](std::uint32_t i, std::uint8_t kalite, bool yeniden) {
        KaroDurumu& d = p.durumlar[i];
        d.kirli = false;
        d.kirli_beri.reset();
        d.gonderilen_ozet = d.ozet;
        d.kalite = kalite;
        if (yeniden) d.dokunma.reset();
        else dokun(i);
        gonderilen.push_back(i);
    };
    // The tile as its content asks; a JPEG one at quality 90 when `ince` (a refinement, or a tile
    // sent again after it has settled).
    auto karo_ekle = [&](std::uint32_t i, bool ince) -> std::uint8_t {
        const Dikdortgen r = karo_al(i);
        const auto x = std::uint16_t(i % C), y = std::uint16_t(i / C);
        KaroDurumu& durum = p.durumlar[i];
        const KaroKodu kod = karo_kodla(p.tampon.data(), p.tampon.size(), r.genislik, r.yukseklik,
                                        durum.kalite != 0 ? durum.jpeg_boyutu : 0);
        durum.jpeg_boyutu = 0;
        if (auto* j = std::get_if<KoduJpeg>(&kod)) durum.jpeg_boyutu = std::uint32_t(std::min<std::uint64_t>(j->tahmin, UINT32_MAX));
        if (auto* d = std::get_if<KoduDuz>(&kod)) {
            k.duz_karo_ekle(x, y, d->renk);
        } else if (auto* pl = std::get_if<KoduPalet>(&kod)) {
            k.kayipsiz_karo_ekle(x, y, Palet{pl->renk_sayisi, pl->bit}, pl->baytlar);
        } else if (auto* h = std::get_if<KoduHam>(&kod)) {
            k.kayipsiz_karo_ekle(x, y, Ham{}, h->baytlar);
        } else if (!ince) {
            k.jpeg_hucresi_ekle(x, y, p.tampon.data(), r.genislik, r.yukseklik, 70, std::get<KoduJpeg>(kod).tahmin);
            return 1;
        } else {
            return ince_jpeg_ekle(i, r);
        }
        return 0;
    };

    for (const auto& [zaman, i] : gonder) {
        if (butce_doldu()) break;
        bitti(i, karo_ekle(i, false), false);
    }
    // A full budget above stops here at once too: the estimate only grows.
    for (const auto& [zaman, i] : incelt) {
        if (butce_doldu()) break;
        bitti(i, ince_jpeg_ekle(i, karo_al(i)), false);
    }
    for (const auto& [zaman, i] : tazele) {
        if (butce_doldu()) break;
        bitti(i, karo_ekle(i, true), true);
    }

    KaroGuncellemesi g = k.jpeg_seritleri_kodla();
    try {
        aynaya_yaz(p, g);
        for (const KaroGirdisi& e : g.karolar) {
            const Dikdortgen r = karo_dikdortgeni(W, H, e.x, e.y);
            const std::uint32_t i = std::uint32_t(e.y) * C + e.x;
            if (std::holds_alternative<Jpeg>(e.tur)) {
                ayna_bandini_yenile(p, e.x, r.y, r.y + r.yukseklik);
                ayna_degisti(p, i);
                continue;
            }
            // A lossless tile came from the frame, and a tile spans its band: the mirror's rows
            // there are the frame's, records and all.
            std::copy_n(&p.kare_satirlari[std::size_t(e.x) * H + r.y], r.yukseklik,
                        &p.ayna_satirlari[std::size_t(e.x) * H + r.y]);
            p.aynada_ayni[i] = 1;
        }
    } catch (const Hata&) {
        for (KaroDurumu& d : p.durumlar) kirlet(d, simdi);
        // Part of the update may have landed.
        satir_kayitlari_hesapla(p.ayna.pikseller.data(), W, H, p.ayna_satirlari, isci_sayisi(p, W, H));
        std::fill(p.aynada_ayni.begin(), p.aynada_ayni.end(), 0);
    }
    if (p.gonderilenler.size() >= GONDERILEN_SINIRI) p.gonderilenler.pop_front();
    p.gonderilenler.push_back(GonderilenGuncelleme{numara, std::move(gonderilen), g.kopyalar, false});
    return g;
}

std::optional<Zaman> karo_plani_sonraki_is(const KaroPlanlayici& p, Zaman simdi) {
    std::optional<Zaman> ilk;
    auto aday = [&](Zaman t) {
        if (t > simdi && (!ilk || t < *ilk)) ilk = t;
    };
    for (const KaroDurumu& d : p.durumlar) {
        if (d.kalite == 1) aday(d.son_degisim + INCELTME_BEKLEMESI);
        if (d.dokunma) aday(*d.dokunma + TAZELEME_BEKLEMESI);
    }
    return ilk;
}

void karo_alindi_isle(KaroPlanlayici& p, std::uint32_t numara) {
    auto it = std::find_if(p.gonderilenler.begin(), p.gonderilenler.end(),
                           [&](const GonderilenGuncelleme& g) { return g.numara == numara; });
    if (it == p.gonderilenler.end()) return;
    it->onaylandi = true;
    // The viewer holds what this update changed: no re-send for it, unless a later update
    // changed the tile again and is still unanswered.
    auto alindi = [&](std::uint32_t i) {
        if (i >= p.durumlar.size()) return;
        KaroDurumu& d = p.durumlar[i];
        if (d.dokunma && d.dokunan == numara) d.dokunma.reset();
    };
    for (std::uint32_t i : it->karolar) alindi(i);
    for (const Kopya& c : it->kopyalar)
        for (std::uint32_t i : karo_araligi(p.ayna.genislik, p.durumlar.size(), c.hedef_x, c.hedef_y, c.genislik,
                                            c.yukseklik))
            alindi(i);
    onaylananlari_at(p);
}

void karo_onayi_isle(KaroPlanlayici& p, std::uint32_t numara, Zaman simdi) {
    auto it = std::find_if(p.gonderilenler.begin(), p.gonderilenler.end(),
                           [&](const GonderilenGuncelleme& g) { return g.numara == numara; });
    if (it == p.gonderilenler.end()) return;
    for (std::uint32_t i : it->karolar)
        if (i < p.durumlar.size()) kirlet(p.durumlar[i], simdi);
    // Everything copied since was copied on top of the lost content.
    for (auto j = it; j != p.gonderilenler.end(); ++j) kopya_hedeflerini_kirlet(p, j->kopyalar, simdi);
    kopya_hedeflerini_kirlet(p, p.bekleyen_kopyalar, simdi);
    p.gonderilenler.erase(it);
    onaylananlari_at(p);
}

}  // namespace cekirdek
