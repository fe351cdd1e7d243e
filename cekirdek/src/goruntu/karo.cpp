#include "goruntu/karo.hpp"

#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "temel/hata.hpp"

namespace cekirdek {

namespace {

constexpr std::uint32_t AZAMI_GENISLIK = 7680;
constexpr std::uint32_t AZAMI_YUKSEKLIK = 4320;
constexpr int SERIT_AZAMI_GENISLIK = 64 * 256;
constexpr int SERIT_AZAMI_YUKSEKLIK = 64;
// Above this many compressed bytes a raw tile is worth a JPEG trial.
constexpr std::size_t HAM_JPEG_ESIGI = 2500;

std::string boyut_metni(std::uint32_t g, std::uint32_t y) {
    return std::to_string(g) + "×" + std::to_string(y);
}

// TurboJPEG handles are costly to make; one per thread per direction.
tjhandle sikistirici() {
    thread_local std::unique_ptr<void, int (*)(tjhandle)> h(tjInitCompress(), tjDestroy);
    if (!h) throw Hata("JPEG kodlayıcı kurulamadı");
    return h.get();
}
std::unique_ptr<void, int (*)(tjhandle)>& acici_tutamagi() {
    thread_local std::unique_ptr<void, int (*)(tjhandle)> h(nullptr, tjDestroy);
    return h;
}
tjhandle acici() {
    auto& h = acici_tutamagi();
    if (!h) h.reset(tjInitDecompress());
    if (!h) throw Hata("JPEG çözücü kurulamadı");
    return h.get();
}
// A decode that stopped half way leaves the handle inside that image: the next one would then
// read as tables only ("JPEG başlığı yok"). The next decode gets a fresh handle.
[[noreturn]] void acici_birak_ve_at(Hata h) {
    acici_tutamagi().reset();
    throw h;
}

ZSTD_CCtx* olcum_baglami() {
    thread_local std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
    return c.get();
}
ZSTD_DCtx* acma_baglami() {
    thread_local std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> c(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!c) throw Hata("zstd çözücü kurulamadı");
    return c.get();
}

std::uint8_t palet_biti(std::size_t renk) {
    if (renk < 3) return 1;
    if (renk < 5) return 2;
    if (renk < 17) return 4;
    return 8;
}

// Indices of B bits, most significant first, into zeroed bytes.
template <unsigned B>
void paketle(const std::uint8_t* sira, std::size_t n, std::uint8_t* o) {
    constexpr std::size_t BAYT_BASINA = 8 / B;
    std::size_t i = 0;
    for (; i + BAYT_BASINA <= n; i += BAYT_BASINA) {
        unsigned v = 0;
        for (std::size_t j = 0; j < BAYT_BASINA; ++j) v = (v << B) | sira[i + j];
        *o++ = std::uint8_t(v);
    }
    if (i < n) {
        unsigned v = 0;
        for (std::size_t j = 0; j < BAYT_BASINA; ++j) v = (v << B) | (i + j < n ? sira[i + j] : 0u);
        *o = std::uint8_t(v);
    }
}

// Three planes (blue, green, red), each byte minus the same byte of the left pixel, or of the
// pixel above in the first column.
template <int KAY>
void ham_duzlemi(const std::uint32_t* __restrict p, std::uint32_t w, std::uint32_t h, std::uint8_t* __restrict o) {
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t* __restrict satir = p + std::size_t(y) * w;
        std::uint8_t* __restrict os = o + std::size_t(y) * w;
        os[0] = std::uint8_t(std::uint8_t(satir[0] >> KAY) - (y == 0 ? 0 : std::uint8_t(satir[-std::ptrdiff_t(w)] >> KAY)));
        // Each byte from the two pixels it depends on, not from the byte before: this vectorises.
        for (std::uint32_t x = 1; x < w; ++x)
            os[x] = std::uint8_t(std::uint8_t(satir[x] >> KAY) - std::uint8_t(satir[x - 1] >> KAY));
    }
}

void ham_duzlemler(const std::uint32_t* p, std::uint32_t w, std::uint32_t h, std::uint8_t* cikti) {
    const std::size_t n = std::size_t(w) * h;
    if (w == 0) return;
    ham_duzlemi<0>(p, w, h, cikti);
    ham_duzlemi<8>(p, w, h, cikti + n);
    ham_duzlemi<16>(p, w, h, cikti + 2 * n);
}

// All three planes in one pass, each pixel written once.
void ham_geri(const std::uint8_t* girdi, std::uint32_t w, std::uint32_t h, std::uint32_t* p) {
    const std::size_t n = std::size_t(w) * h;
    const std::uint8_t *g0 = girdi, *g1 = girdi + n, *g2 = girdi + 2 * n;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint32_t* satir = p + std::size_t(y) * w;
        const std::uint32_t ust = y == 0 ? 0 : satir[-std::ptrdiff_t(w)];
        std::uint8_t b0 = std::uint8_t(ust), b1 = std::uint8_t(ust >> 8), b2 = std::uint8_t(ust >> 16);
        const std::size_t bas = std::size_t(y) * w;
        for (std::uint32_t x = 0; x < w; ++x) {
            b0 = std::uint8_t(b0 + g0[bas + x]);
            b1 = std::uint8_t(b1 + g1[bas + x]);
            b2 = std::uint8_t(b2 + g2[bas + x]);
            satir[x] = std::uint32_t(b0) | std::uint32_t(b1) << 8 | std::uint32_t(b2) << 16;
        }
    }
}

// Fills the tile at (64x, 64y) from a w x h block.
void karo_yaz(Tuval& t, const Dikdortgen& r, const std::uint32_t* p) {
    for (std::uint32_t i = 0; i < r.yukseklik; ++i)
        std::memcpy(&t.pikseller[std::size_t(r.y + i) * t.genislik + r.x], p + std::size_t(i) * r.genislik,
                    r.genislik * sizeof(std::uint32_t));
}

bool kopya_sigar(const Kopya& k, std::uint32_t W, std::uint32_t H) {
    auto sigar = [](std::uint32_t a, std::uint32_t b, std::uint32_t sinir) { return std::uint64_t(a) + b <= sinir; };
    return sigar(k.kaynak_x, k.genislik, W) && sigar(k.kaynak_y, k.yukseklik, H) && sigar(k.hedef_x, k.genislik, W) &&
           sigar(k.hedef_y, k.yukseklik, H);
}

std::size_t kayipsiz_boyut(const KaroTuru& tur, std::size_t n) {
    if (std::holds_alternative<Ham>(tur)) return 3 * n;
    if (auto* p = std::get_if<Palet>(&tur)) return palet_boyutu(n, p->renk_sayisi, p->bit);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- canvas

Tuval tuval_yeni(std::uint32_t genislik, std::uint32_t yukseklik) {
    return Tuval{std::vector<std::uint32_t>(std::size_t(genislik) * yukseklik, 0u), genislik, yukseklik};
}

void tuval_boyutla(Tuval& t, std::uint32_t genislik, std::uint32_t yukseklik) {
    if (t.genislik == genislik && t.yukseklik == yukseklik) return;
    std::vector<std::uint32_t> yeni(std::size_t(genislik) * yukseklik, 0u);
    if (t.genislik != 0 && t.yukseklik != 0 && genislik != 0 && yukseklik != 0) {
        std::vector<std::uint32_t> sutun(genislik);
        for (std::uint32_t j = 0; j < genislik; ++j)
            sutun[j] = std::uint32_t(std::uint64_t(t.genislik) * j / genislik);
        for (std::uint32_t i = 0; i < yukseklik; ++i) {
            const std::uint32_t* eski =
                &t.pikseller[std::size_t(std::uint64_t(t.yukseklik) * i / yukseklik) * t.genislik];
            std::uint32_t* o = &yeni[std::size_t(i) * genislik];
            for (std::uint32_t j = 0; j < genislik; ++j) o[j] = eski[sutun[j]];
        }
    }
    t.pikseller = std::move(yeni);
    t.genislik = genislik;
    t.yukseklik = yukseklik;
}

void kopya_uygula(Tuval& t, const Kopya& k) {
    if (!kopya_sigar(k, t.genislik, t.yukseklik)) throw Hata("kopya ekran dışında");
    if (k.genislik == 0) return;
    auto satir = [&](std::uint32_t i) {
        std::memmove(&t.pikseller[std::size_t(k.hedef_y + i) * t.genislik + k.hedef_x],
                     &t.pikseller[std::size_t(k.kaynak_y + i) * t.genislik + k.kaynak_x],
                     k.genislik * sizeof(std::uint32_t));
    };
    // Moving down over itself must take the lowest rows first.
    if (k.kaynak_y < k.hedef_y)
        for (std::uint32_t i = k.yukseklik; i-- > 0;) satir(i);
    else
        for (std::uint32_t i = 0; i < k.yukseklik; ++i) satir(i);
}

void Degisim::ekle(const Dikdortgen& d) {
    if (hepsi || d.genislik == 0 || d.yukseklik == 0) return;
    if (!alanlar.empty()) {
        Dikdortgen& o = alanlar.back();
        if (o.y == d.y && o.yukseklik == d.yukseklik && o.x + o.genislik == d.x) {
            o.genislik += d.genislik;
            return;
        }
    }
    alanlar.push_back(d);
    if (alanlar.size() <= 64) return;
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const Dikdortgen& a : alanlar) {
        x0 = std::min(x0, a.x), y0 = std::min(y0, a.y);
        x1 = std::max(x1, a.x + a.genislik), y1 = std::max(y1, a.y + a.yukseklik);
    }
    alanlar.assign(1, Dikdortgen{x0, y0, x1 - x0, y1 - y0});
}

void Degisim::birlestir(const Degisim& o) {
    if (o.hepsi) return hepsini_kapla();
    for (const Dikdortgen& d : o.alanlar) ekle(d);
}

Degisim guncelleme_degisimi(const Tuval& t, const KaroGuncellemesi& g) {
    if (t.genislik != g.genislik || t.yukseklik != g.yukseklik) return Degisim{};
    // Clipped to the canvas: an update that fails part way has touched at most that much.
    const std::uint32_t W = t.genislik, H = t.yukseklik;
    Degisim d = degisim_yok();
    for (const Kopya& k : g.kopyalar)
        if (k.hedef_x < W && k.hedef_y < H)
            d.ekle({k.hedef_x, k.hedef_y, std::min(k.genislik, W - k.hedef_x), std::min(k.yukseklik, H - k.hedef_y)});
    for (const KaroGirdisi& k : g.karolar)
        if (k.x < karo_sutunlari(W) && k.y < karo_satirlari(H)) d.ekle(karo_dikdortgeni(W, H, k.x, k.y));
    return d;
}

Dikdortgen karo_dikdortgeni(std::uint32_t W, std::uint32_t H, std::uint32_t sutun, std::uint32_t satir) {
    Dikdortgen r;
    r.x = KARO * sutun;
    r.y = KARO * satir;
    r.genislik = std::min<std::uint32_t>(KARO, W - r.x);
    r.yukseklik = std::min<std::uint32_t>(KARO, H - r.y);
    return r;
}

std::size_t palet_boyutu(std::size_t piksel, std::size_t renk, std::size_t bit) {
    return 3 * renk + (piksel * bit + 7) / 8;
}

// ---------------------------------------------------------------- JPEG

Baytlar jpeg_kodla(const std::uint32_t* pikseller, std::size_t sayi, std::uint32_t genislik,
                   std::uint32_t yukseklik, std::uint8_t kalite) {
    const std::size_t tam = std::size_t(genislik) * yukseklik;
    // 0x00RRGGBB read byte by byte is B, G, R, X: the compressor takes the pixels as they are.
    const std::uint32_t* kaynak = pikseller;
    thread_local std::vector<std::uint32_t> dolgu;
    if (sayi < tam) {
        dolgu.assign(tam, 0);
        std::copy(pikseller, pikseller + sayi, dolgu.begin());
        kaynak = dolgu.data();
    }
    unsigned char* cikti = nullptr;
    unsigned long uzunluk = 0;
    tjCompress2(sikistirici(), reinterpret_cast<const unsigned char*>(kaynak), int(genislik), int(genislik) * 4,
                int(yukseklik), TJPF_BGRX, &cikti, &uzunluk, kalite >= 90 ? TJSAMP_444 : TJSAMP_420, kalite, 0);
    Baytlar b;
    if (cikti) b.assign(cikti, cikti + uzunluk);
    tjFree(cikti);
    return b;
}

JpegSeridi jpeg_karo_coz(std::span<const std::uint8_t> baytlar) {
    tjhandle h = acici();
    int w = 0, y = 0, alt = 0, renk = 0;
    if (tjDecompressHeader3(h, baytlar.data(), static_cast<unsigned long>(baytlar.size()), &w, &y, &alt, &renk) !=
        0)
        acici_birak_ve_at(Hata(tjGetErrorStr2(h)));
    if (w <= 0 || y <= 0) acici_birak_ve_at(Hata("JPEG başlığı yok"));
    if (w > SERIT_AZAMI_GENISLIK || y > SERIT_AZAMI_YUKSEKLIK)
        acici_birak_ve_at(Hata("JPEG görüntüsü sınırın dışında (" + boyut_metni(std::uint32_t(w), std::uint32_t(y)) + ")"));
    JpegSeridi s;
    s.genislik = std::uint16_t(w);
    s.yukseklik = std::uint16_t(y);
    s.pikseller.assign(std::size_t(w) * y, 0);
    // Straight into the pixels as B, G, R, X; the filler byte is cleared after.
    if (tjDecompress2(h, baytlar.data(), static_cast<unsigned long>(baytlar.size()),
                      reinterpret_cast<unsigned char*>(s.pikseller.data()), w, w * 4, y, TJPF_BGRX, 0) != 0) {
        // A warning (a damaged but readable image) still gives its pixels.
        if (tjGetErrorCode(h) != TJERR_WARNING) acici_birak_ve_at(Hata(tjGetErrorStr2(h)));
        acici_tutamagi().reset();
    }
    for (std::uint32_t& p : s.pikseller) p &= 0x00FFFFFFu;
    return s;
}

// ---------------------------------------------------------------- one tile

namespace {
// The order-0 entropy of the bytes, in bytes: about what zstd makes of data without repeats
// (a photograph's predicted planes), and an upper bound of what its literals take.
std::size_t entropi_boyutu(const std::uint8_t* b, std::size_t n) {
    std::array<std::uint32_t, 256> sayi{};
    for (std::size_t i = 0; i < n; ++i) ++sayi[b[i]];
    double bit = 0;
    for (std::uint32_t s : sayi)
        if (s) bit -= double(s) * std::log2(double(s) / double(n));
    return std::size_t(bit / 8);
}

// entropi_boyutu of a tile's three predicted planes, from every other row (the first one, then
// each second one), scaled to the whole tile; no plane is built.
std::size_t ornek_entropi_boyutu(const std::uint32_t* p, std::uint32_t w, std::uint32_t h) {
    std::array<std::uint32_t, 256> sayi{};
    std::size_t ornek = 0;
    for (std::uint32_t y = 0; y < h; y += 2) {
        const std::uint32_t* satir = p + std::size_t(y) * w;
        std::uint32_t onceki = y == 0 ? 0 : satir[-std::ptrdiff_t(w)];
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t c = satir[x];
            ++sayi[std::uint8_t(c - onceki)];
            ++sayi[std::uint8_t((c >> 8) - (onceki >> 8))];
            ++sayi[std::uint8_t((c >> 16) - (onceki >> 16))];
            onceki = c;
        }
        ornek += 3 * std::size_t(w);
    }
    if (ornek == 0) return 0;
    double bit = 0;
    for (std::uint32_t s : sayi)
        if (s) bit -= double(s) * std::log2(double(s) / double(ornek));
    return std::size_t(bit / 8 * (3.0 * double(w) * h / double(ornek)));
}
}  // namespace

KaroKodu karo_kodla(const std::uint32_t* p, std::size_t n, std::uint32_t w, std::uint32_t h, std::size_t onceki_jpeg) {
    n = std::min(n, std::size_t(w) * h);
    if (n == 0) return KoduDuz{0};
    if (std::all_of(p + 1, p + n, [&](std::uint32_t c) { return c == p[0]; })) return KoduDuz{p[0]};

    // Palette attempt: open addressing over 1024 slots; a run of one colour costs no lookup.
    std::array<std::uint32_t, 1024> yuva;
    std::array<std::uint8_t, 1024> yuva_sira;
    yuva.fill(0xFFFFFFFFu);
    std::array<std::uint32_t, 256> palet;
    thread_local std::vector<std::uint8_t> sira;
    sira.resize(n);
    std::size_t k = 0;
    bool tasti = false;
    std::uint32_t onceki = p[0] ^ 1u;  // differs from the first pixel
    std::uint8_t onceki_sira = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = p[i];
        if (c != onceki) {
            std::uint32_t s = (c * 0x9E3779B1u) >> 22;
            while (yuva[s] != c && yuva[s] != 0xFFFFFFFFu) s = (s + 1) & 0x3FF;
            if (yuva[s] != c) {
                if (k == 256) {
                    tasti = true;
                    break;
                }
                yuva[s] = c;
                yuva_sira[s] = std::uint8_t(k);
                palet[k] = c;
                ++k;
            }
            onceki = c;
            onceki_sira = yuva_sira[s];
        }
        sira[i] = onceki_sira;
    }
    // Grey anti-aliased text with more than 16 shades packs smaller as predicted planes: the
    // three planes are alike and repeat each other, and no palette travels. Such a tile stays
    // lossless, without the measuring trials of the raw path.
    if (!tasti && k > 16 && std::all_of(palet.begin(), palet.begin() + k, [](std::uint32_t c) {
            return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
        })) {
        KoduHam ham;
        ham.baytlar.resize(3 * n);
        ham_duzlemler(p, w, h, ham.baytlar.data());
        return ham;
    }
    if (!tasti) {
        const std::uint8_t b = palet_biti(k);
        KoduPalet sonuc;
        sonuc.bit = b;
        sonuc.renk_sayisi = std::uint16_t(k);
        sonuc.baytlar.assign(palet_boyutu(n, k, b), 0);
        std::uint8_t* o = sonuc.baytlar.data();
        for (std::size_t j = 0; j < k; ++j) {
            *o++ = std::uint8_t(palet[j]);
            *o++ = std::uint8_t(palet[j] >> 8);
            *o++ = std::uint8_t(palet[j] >> 16);
        }
        switch (b) {
            case 1: paketle<1>(sira.data(), n, o); break;
            case 2: paketle<2>(sira.data(), n, o); break;
            case 4: paketle<4>(sira.data(), n, o); break;
            default: std::memcpy(o, sira.data(), n); break;
        }
        return sonuc;
    }

    // A tile that went as JPEG and still looks like a photograph goes so again on statistics of
    // half its rows, before any plane is built: the decision of the frames before holds while
    // the tile's class does.
    if (onceki_jpeg) {
        const std::size_t tahmini = ornek_entropi_boyutu(p, w, h);
        if (tahmini > 2 * HAM_JPEG_ESIGI && 4 * onceki_jpeg < tahmini) return KoduJpeg{onceki_jpeg};
    }
    KoduHam ham;
    ham.baytlar.resize(3 * n);
    ham_duzlemler(p, w, h, ham.baytlar.data());
    // A tile that went as JPEG and whose planes look like noise again skips the trial: the
    // photograph goes on. Repeats can take zstd well below the byte statistics, so the JPEG
    // must be under a quarter of them, where a trial would choose it even at half of them.
    const std::size_t tahmini = onceki_jpeg ? entropi_boyutu(ham.baytlar.data(), 3 * n) : 0;
    std::size_t j = 0;  // the JPEG trial's length, once made
    if (tahmini > 2 * HAM_JPEG_ESIGI) {
        if (4 * onceki_jpeg < tahmini) return KoduJpeg{onceki_jpeg};
        j = jpeg_kodla(p, n, w, h, 70).size();
        if (4 * j < tahmini) return KoduJpeg{j};
    }
    thread_local std::vector<std::uint8_t> olcum;
    olcum.resize(ZSTD_compressBound(3 * n));
    std::size_t S = 3 * n;
    if (ZSTD_CCtx* c = olcum_baglami()) {
        std::size_t r = ZSTD_compressCCtx(c, olcum.data(), olcum.size(), ham.baytlar.data(), 3 * n, 1);
        if (!ZSTD_isError(r)) S = r;
    }
    if (S > HAM_JPEG_ESIGI) {
        if (j == 0) j = jpeg_kodla(p, n, w, h, 70).size();
        if (2 * j < S) return KoduJpeg{j};
    }
    return ham;
}

// ---------------------------------------------------------------- update encoder

namespace {
// The batch's streams, kept per thread for the next update: making one is a large allocation
// and a clearing of its tables, once per update at 30 updates a second. A list, since encoders
// of one thread may overlap.
struct AkisHavuzu {
    std::vector<ZSTD_CStream*> bos;
    ~AkisHavuzu() {
        for (ZSTD_CStream* a : bos) ZSTD_freeCStream(a);
    }
};
AkisHavuzu& akis_havuzu() {
    thread_local AkisHavuzu h;
    return h;
}
}  // namespace

KaroKodlayici::KaroKodlayici(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar)
    : genislik_(genislik), yukseklik_(yukseklik), kopyalar_(std::move(kopyalar)) {
    auto& havuz = akis_havuzu().bos;
    ZSTD_CStream* a = nullptr;
    if (!havuz.empty()) {
        a = havuz.back();
        havuz.pop_back();
        if (ZSTD_isError(ZSTD_CCtx_reset(a, ZSTD_reset_session_only))) {
            ZSTD_freeCStream(a);
            a = nullptr;
        }
    }
    if (!a) {
        a = ZSTD_createCStream();
        if (!a || ZSTD_isError(ZSTD_initCStream(a, 1))) olumcul("zstd kurulamadı");
    }
    akis_ = a;
}

KaroKodlayici::~KaroKodlayici() {
    auto* a = static_cast<ZSTD_CStream*>(akis_);
    try {
        akis_havuzu().bos.push_back(a);
    } catch (...) {
        ZSTD_freeCStream(a);
    }
}

KaroKodlayici karo_kodlayici_yeni(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar) {
    return KaroKodlayici(genislik, yukseklik, std::move(kopyalar));
}

namespace {
// Drives the stream with `son` until it has taken the input and, for a flush or an end, reports
// nothing left; false on a zstd error.
bool akit(ZSTD_CStream* a, Baytlar& hedef, std::span<const std::uint8_t> girdi, ZSTD_EndDirective son) {
    ZSTD_inBuffer in{girdi.data(), girdi.size(), 0};
    std::array<std::uint8_t, 16384> parca;
    for (;;) {
        ZSTD_outBuffer out{parca.data(), parca.size(), 0};
        std::size_t kalan = ZSTD_compressStream2(a, &out, &in, son);
        if (ZSTD_isError(kalan)) return false;
        hedef.insert(hedef.end(), parca.data(), parca.data() + out.pos);
        // Without a flush or an end, zstd may keep what it took: the input taken in is enough.
        if (in.pos == in.size && (son == ZSTD_e_continue || kalan == 0)) return true;
    }
}
}  // namespace

void KaroKodlayici::duz_karo_ekle(std::uint16_t x, std::uint16_t y, std::uint32_t renk) {
    karolar_.push_back(KaroGirdisi{x, y, DuzRenk{renk}});
}

void KaroKodlayici::kayipsiz_karo_ekle(std::uint16_t x, std::uint16_t y, KaroTuru tur,
                                       std::span<const std::uint8_t> baytlar) {
    // Errors of the stream are ignored here: the finish then fails and the batch is left empty.
    // A flush per tile would end a block per tile, each with tables of its own: a text tile of
    // 500 bytes then compresses a fifth worse. The size the budget reads is exact up to the bytes
    // taken in since the last flush.
    bekleyen_ += baytlar.size();
    const bool bosalt = bekleyen_ >= TOPLU_BOSALTMA;
    akit(static_cast<ZSTD_CStream*>(akis_), toplu_, baytlar, bosalt ? ZSTD_e_flush : ZSTD_e_continue);
    if (bosalt) bekleyen_ = 0;
    kayipsiz_var_ = true;
    karolar_.push_back(KaroGirdisi{x, y, std::move(tur)});
}

void KaroKodlayici::jpeg_hucresi_ekle(std::uint16_t x, std::uint16_t y, const std::uint32_t* p,
                                      std::uint32_t w, std::uint32_t h, std::uint8_t kalite_sinifi,
                                      std::uint64_t tahmin) {
    Hucre hucre{std::vector<std::uint32_t>(KARO * KARO), karolar_.size()};
    w = std::clamp<std::uint32_t>(w, 1, KARO);
    h = std::clamp<std::uint32_t>(h, 1, KARO);
    // Padding repeats the last column and row so the edge does not bleed into the cell.
    for (std::uint32_t i = 0; i < KARO; ++i) {
        const std::uint32_t* kay = p + std::size_t(std::min(i, h - 1)) * w;
        std::uint32_t* o = &hucre.pikseller[std::size_t(i) * KARO];
        std::memcpy(o, kay, w * sizeof(std::uint32_t));
        std::fill(o + w, o + KARO, kay[w - 1]);
    }
    (kalite_sinifi >= 90 ? hucre90_ : hucre70_).push_back(std::move(hucre));
    karolar_.push_back(KaroGirdisi{x, y, Jpeg{}});
    jpeg_toplami_ += tahmin;
}

void KaroKodlayici::seritle(std::vector<Hucre>& hucreler, std::uint8_t kalite, std::vector<Baytlar>& seritler) {
    std::vector<std::uint32_t> resim;
    for (std::size_t bas = 0; bas < hucreler.size(); bas += SERIT_HUCRESI) {
        const std::size_t sayi = std::min(SERIT_HUCRESI, hucreler.size() - bas);
        const std::size_t en = KARO * sayi;
        resim.assign(en * KARO, 0);
        for (std::size_t c = 0; c < sayi; ++c) {
            const Hucre& hc = hucreler[bas + c];
            for (std::uint32_t i = 0; i < KARO; ++i)
                std::memcpy(&resim[i * en + KARO * c], &hc.pikseller[std::size_t(i) * KARO],
                            KARO * sizeof(std::uint32_t));
            karolar_[hc.girdi].tur = Jpeg{std::uint16_t(seritler.size()), std::uint16_t(c)};
        }
        seritler.push_back(jpeg_kodla(resim.data(), resim.size(), std::uint32_t(en), KARO, kalite));
    }
    hucreler.clear();
}

KaroGuncellemesi KaroKodlayici::jpeg_seritleri_kodla() {
    KaroGuncellemesi g;
    g.genislik = genislik_;
    g.yukseklik = yukseklik_;
    if (!akit(static_cast<ZSTD_CStream*>(akis_), toplu_, {}, ZSTD_e_end)) toplu_.clear();
    bekleyen_ = 0;
    seritle(hucre70_, 70, g.seritler);
    seritle(hucre90_, 90, g.seritler);
    g.kopyalar = std::move(kopyalar_);
    g.karolar = std::move(karolar_);
    if (kayipsiz_var_) g.toplu = std::move(toplu_);
    return g;
}

// ---------------------------------------------------------------- decoder

namespace {

// The host packs its JPEG cells by quality class into strips of up to 256, so an update never
// needs more than this many strips; more could only make the viewer decode for nothing.
void serit_sayisini_denetle(const KaroGuncellemesi& g) {
    const auto jpeg = std::size_t(std::count_if(g.karolar.begin(), g.karolar.end(),
                                                [](const KaroGirdisi& k) { return std::holds_alternative<Jpeg>(k.tur); }));
    if (g.seritler.size() > (jpeg + SERIT_HUCRESI - 1) / SERIT_HUCRESI + 1) throw Hata("çok fazla JPEG şeridi");
}

// Scroll detection gives at most one copy per 64-pixel band, together no more than the screen;
// a list beyond twice that only stalls the viewer.
void kopyalari_denetle(const KaroGuncellemesi& g) {
    if (g.kopyalar.size() > karo_sutunlari(g.genislik)) throw Hata("çok fazla kopya");
    const std::uint64_t sinir = 2 * std::uint64_t(g.genislik) * g.yukseklik;
    std::uint64_t alan = 0;
    for (const Kopya& k : g.kopyalar) {
        // The first copy off the screen ends the update with its own text; nothing after it runs.
        if (!kopya_sigar(k, g.genislik, g.yukseklik)) return;
        if ((alan += std::uint64_t(k.genislik) * k.yukseklik) > sinir) throw Hata("kopyalanan alan çok büyük");
    }
}

}  // namespace

void guncelleme_uygula(Tuval& t, const KaroGuncellemesi& g) {
    if (g.genislik < 1 || g.genislik > AZAMI_GENISLIK || g.yukseklik < 1 || g.yukseklik > AZAMI_YUKSEKLIK)
        throw Hata("geçersiz ekran boyutu " + boyut_metni(g.genislik, g.yukseklik));
    // Refused before the canvas changes at all.
    kopyalari_denetle(g);
    serit_sayisini_denetle(g);
    tuval_boyutla(t, g.genislik, g.yukseklik);
    for (const Kopya& k : g.kopyalar) kopya_uygula(t, k);
    karolari_coz(t, g);
}

void karolari_coz(Tuval& t, const KaroGuncellemesi& g) {
    if (g.genislik != t.genislik || g.yukseklik != t.yukseklik)
        throw Hata("güncelleme tuvalle aynı boyutta değil");
    const std::uint32_t C = karo_sutunlari(t.genislik);
    const std::uint32_t R = karo_satirlari(t.yukseklik);
    if (g.karolar.size() > 2 * std::size_t(C) * R) throw Hata("çok fazla karo");

    std::size_t L = 0;
    for (const KaroGirdisi& k : g.karolar) {
        if (k.x >= C || k.y >= R) throw Hata("karo ekran dışında");
        if (auto* p = std::get_if<Palet>(&k.tur)) {
            const unsigned b = p->bit;
            if ((b & 0x0F) == 0 || (b & (b - 1)) != 0 || p->renk_sayisi < 2 || p->renk_sayisi > 256 ||
                (1u << b) < p->renk_sayisi)
                throw Hata("geçersiz palet");
        }
        Dikdortgen r = karo_dikdortgeni(t.genislik, t.yukseklik, k.x, k.y);
        L += kayipsiz_boyut(k.tur, std::size_t(r.genislik) * r.yukseklik);
    }
    serit_sayisini_denetle(g);

    std::unique_ptr<std::uint8_t[]> toplu;
    if (L > 0) {
        toplu = std::make_unique_for_overwrite<std::uint8_t[]>(L);
        std::size_t r = ZSTD_decompressDCtx(acma_baglami(), toplu.get(), L, g.toplu.data(), g.toplu.size());
        if (ZSTD_isError(r)) throw Hata(ZSTD_getErrorName(r));
        if (r < L) throw Hata("kayıpsız veri eksik");
    }

    std::vector<JpegSeridi> seritler;
    seritler.reserve(g.seritler.size());
    for (const Baytlar& s : g.seritler) seritler.push_back(jpeg_karo_coz(s));

    std::array<std::uint32_t, KARO * KARO> karo;
    const std::uint8_t* okunan = toplu.get();
    for (const KaroGirdisi& k : g.karolar) {
        const Dikdortgen r = karo_dikdortgeni(t.genislik, t.yukseklik, k.x, k.y);
        const std::size_t n = std::size_t(r.genislik) * r.yukseklik;
        if (auto* d = std::get_if<DuzRenk>(&k.tur)) {
            std::fill(karo.begin(), karo.begin() + n, d->renk & 0x00FFFFFFu);
        } else if (auto* p = std::get_if<Palet>(&k.tur)) {
            std::array<std::uint32_t, 256> palet;
            for (std::size_t j = 0; j < p->renk_sayisi; ++j, okunan += 3)
                palet[j] = okunan[0] | (std::uint32_t(okunan[1]) << 8) | (std::uint32_t(okunan[2]) << 16);
            const unsigned b = p->bit;
            const unsigned maske = (1u << b) - 1;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t bit = i * b;
                const unsigned s = (okunan[bit / 8] >> (8 - b - bit % 8)) & maske;
                if (s >= p->renk_sayisi) throw Hata("palet dışı indeks");
                karo[i] = palet[s];
            }
            okunan += (n * b + 7) / 8;
        } else if (std::holds_alternative<Ham>(k.tur)) {
            ham_geri(okunan, r.genislik, r.yukseklik, karo.data());
            okunan += 3 * n;
        } else {
            const Jpeg& j = std::get<Jpeg>(k.tur);
            if (j.serit >= seritler.size()) throw Hata("JPEG şeridi yok");
            const JpegSeridi& s = seritler[j.serit];
            if (s.yukseklik < r.yukseklik || std::size_t(s.genislik) < KARO * std::size_t(j.hucre) + r.genislik)
                throw Hata("JPEG hücresi şeridin dışında");
            for (std::uint32_t i = 0; i < r.yukseklik; ++i)
                std::memcpy(&karo[std::size_t(i) * r.genislik],
                            &s.pikseller[std::size_t(i) * s.genislik + KARO * std::size_t(j.hucre)],
                            r.genislik * sizeof(std::uint32_t));
        }
        karo_yaz(t, r, karo.data());
    }
}

}  // namespace cekirdek
