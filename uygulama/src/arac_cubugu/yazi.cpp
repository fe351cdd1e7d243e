/*
 * Turns font bytes and UTF-8 text into line widths and blended pixels. Opening a font yields an
 * immutable object whose queries answer in font units; one factor, size over ascent minus descent,
 * takes them to pixels. Drawing walks a line with a pen, reads the outline of a glyph that may be
 * visible, accumulates its signed area in a buffer of its own, and blends the resulting coverage
 * into the canvas. The measuring paths add their terms in the same order and grouping, so that
 * widths agree to the last bit. FreeType calls on an opened face are made under that font's lock.
 */
#include "arac_cubugu/yazi.hpp"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include "temel/ikili.hpp"

namespace uygulama {

// Made from the font file at build time (gomulu_yazi.cmake).
extern const unsigned char GOMULU_YAZI[];
extern const std::size_t GOMULU_YAZI_BOYUTU;

// ================================================================ the font

struct YaziTipi::Ic {
    FT_Library kutuphane = nullptr;
    FT_Face yuz = nullptr;
    std::vector<std::uint8_t> sahip;
    // A FreeType face keeps one glyph slot and is not safe for concurrent calls.
    mutable std::mutex kilit;
    bool aralikli = false;

    // The face belongs to the library, so it goes first. `sahip` is destroyed after this body has
    // run, so the bytes still exist while the face closes.
    ~Ic() {
        if (yuz) FT_Done_Face(yuz);
        if (kutuphane) FT_Done_FreeType(kutuphane);
    }
};

YaziTipi::YaziTipi(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}
// Defined here because destroying the unique_ptr needs the complete Ic, which the header only
// declares.
YaziTipi::~YaziTipi() = default;

// Takes over `ic` and fills it step by step. On an early return its destructor releases whatever
// had been opened by then, so the failure paths need no cleanup of their own.
std::shared_ptr<const YaziTipi> YaziTipi::ac(std::unique_ptr<Ic> ic, std::span<const std::uint8_t> bayt) {
    if (bayt.empty() || FT_Init_FreeType(&ic->kutuphane) != 0) return nullptr;
    if (FT_New_Memory_Face(ic->kutuphane, bayt.data(), FT_Long(bayt.size()), 0, &ic->yuz) != 0) return nullptr;
    // Only outline fonts with a Unicode map and a usable vertical extent can serve.
    if (!FT_IS_SCALABLE(ic->yuz) || FT_Select_Charmap(ic->yuz, FT_ENCODING_UNICODE) != 0 ||
        ic->yuz->ascender - ic->yuz->descender <= 0)
        return nullptr;
    // Set once before the font is shared, which is why aralik() may read it without the lock.
    ic->aralikli = FT_HAS_KERNING(ic->yuz);
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const YaziTipi>(new YaziTipi(std::move(ic)));
}

std::shared_ptr<const YaziTipi> YaziTipi::coz(std::span<const std::uint8_t> bayt) {
    return ac(std::make_unique<Ic>(), bayt);
}

std::shared_ptr<const YaziTipi> YaziTipi::coz(std::vector<std::uint8_t> bayt) {
    auto ic = std::make_unique<Ic>();
    ic->sahip = std::move(bayt);
    // Taken after the bytes have reached their final owner and before `ic` is moved away. Moving
    // the unique_ptr leaves the Ic and its vector where they are, so the span stays valid.
    const std::span<const std::uint8_t> s(ic->sahip);
    return ac(std::move(ic), s);
}

YaziTipi::Kutu YaziTipi::kutu() const {
    const FT_BBox& k = ic_->yuz->bbox;
    return {double(k.xMin), double(k.yMin), double(k.xMax), double(k.yMax)};
}
int YaziTipi::yukselis() const { return ic_->yuz->ascender; }
int YaziTipi::inis() const { return ic_->yuz->descender; }

std::uint32_t YaziTipi::sekil_kimligi(char32_t c) const {
    std::lock_guard k(ic_->kilit);
    return FT_Get_Char_Index(ic_->yuz, FT_ULong(c));
}

int YaziTipi::ilerleme(std::uint32_t sekil) const {
    std::lock_guard k(ic_->kilit);
    FT_Fixed a = 0;
    // Unscaled, so no pixel size has to be set on the face first. A glyph whose advance cannot be
    // read counts as 0 wide.
    if (FT_Get_Advance(ic_->yuz, sekil, FT_LOAD_NO_SCALE, &a) != 0) return 0;
    return int(a);
}

int YaziTipi::aralik(std::uint32_t sol, std::uint32_t sag) const {
    if (!ic_->aralikli) return 0;
    std::lock_guard k(ic_->kilit);
    FT_Vector v{};
    if (FT_Get_Kerning(ic_->yuz, sol, sag, FT_KERNING_UNSCALED, &v) != 0) return 0;
    return int(v.x);
}

namespace {

// State handed through FreeType's untyped callback argument. The callbacks receive control and end
// points but no start, so `son` remembers where the previous segment ended.
struct Toplayici {
    SekilCizgisi* c;
    YaziNoktasi son;
};

YaziNoktasi nokta(const FT_Vector* v) { return {double(v->x), double(v->y)}; }

// Opens a contour: this sets the start of the next segment and stores none. FreeType emits the
// closing line by itself. Returning 0, here and in the other callbacks, lets the walk go on.
int tasi(const FT_Vector* v, void* k) {
    static_cast<Toplayici*>(k)->son = nokta(v);
    return 0;
}
int dogru_ekle(const FT_Vector* v, void* k) {
    auto* t = static_cast<Toplayici*>(k);
    t->c->parcalar.push_back({SekilParcasi::Tur::Dogru, {t->son, nokta(v)}});
    t->son = nokta(v);
    return 0;
}
int ikinci_ekle(const FT_Vector* d, const FT_Vector* v, void* k) {
    auto* t = static_cast<Toplayici*>(k);
    t->c->parcalar.push_back({SekilParcasi::Tur::Ikinci, {t->son, nokta(d), nokta(v)}});
    t->son = nokta(v);
    return 0;
}
int ucuncu_ekle(const FT_Vector* d1, const FT_Vector* d2, const FT_Vector* v, void* k) {
    auto* t = static_cast<Toplayici*>(k);
    t->c->parcalar.push_back({SekilParcasi::Tur::Ucuncu, {t->son, nokta(d1), nokta(d2), nokta(v)}});
    t->son = nokta(v);
    return 0;
}

}  // namespace

SekilCizgisi YaziTipi::cizgi(std::uint32_t sekil) const {
    SekilCizgisi c;
    // Held until the box has been read: the outline lives in the face's single glyph slot, which
    // the next load overwrites.
    std::lock_guard k(ic_->kilit);
    if (FT_Load_Glyph(ic_->yuz, sekil, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return c;
    FT_GlyphSlot g = ic_->yuz->glyph;
    if (g->format != FT_GLYPH_FORMAT_OUTLINE || g->outline.n_contours <= 0) return c;
    // The two zeros are shift and delta: points arrive as stored, in font units.
    static const FT_Outline_Funcs ISLEVLER = {tasi, dogru_ekle, ikinci_ekle, ucuncu_ekle, 0, 0};
    Toplayici t{&c, {}};
    // Room for about a segment per point plus a closing one per contour, to avoid regrowth.
    c.parcalar.reserve(std::size_t(g->outline.n_points) + std::size_t(g->outline.n_contours));
    // An empty outline instead of `c`, which may already hold part of the segments.
    if (FT_Outline_Decompose(&g->outline, &ISLEVLER, &t) != 0) return {};
    FT_BBox kutu;
    // The control box also spans the off-curve points. It can be larger than the shape but not
    // smaller, which is what a raster buffer needs.
    FT_Outline_Get_CBox(&g->outline, &kutu);
    c.xmin = double(kutu.xMin), c.ymin = double(kutu.yMin), c.xmax = double(kutu.xMax), c.ymax = double(kutu.yMax);
    return c;
}

YaziTipiTutamagi gomulu_yazi_tipi(std::span<const std::uint8_t> bayt) {
    auto f = YaziTipi::coz(bayt);
    if (!f) {
        std::fputs("gömülü yazı\n", stderr);
        std::abort();
    }
    return f;
}

YaziTipiTutamagi arac_yazi_tipi_yukle() { return gomulu_yazi_tipi({GOMULU_YAZI, GOMULU_YAZI_BOYUTU}); }

YaziTipiTutamagi yazi_tipi_al() {
    static const YaziTipiTutamagi ortak = arac_yazi_tipi_yukle();
    return ortak;
}

// ================================================================ measuring

double yazi_olcegi(const YaziTipi& f, float boyut) { return double(boyut) / double(f.yukselis() - f.inis()); }

double yazi_genisligi(const YaziTipi& f, float boyut, std::u32string_view metin) {
    if (metin.empty()) return 0;
    // With ascent 800, descent -200 and size 20 the factor is 0.02, so an advance of 500 units
    // counts 10 pixels.
    const double k = yazi_olcegi(f, boyut);
    std::uint32_t onceki = f.sekil_kimligi(metin[0]);
    double g = k * f.ilerleme(onceki);
    for (std::size_t i = 1; i < metin.size(); ++i) {
        const std::uint32_t s = f.sekil_kimligi(metin[i]);
        // Kerning and advance are added together first and then to the sum. MetinOlcusu groups
        // them the same way; another grouping could round differently and break the exact match.
        g += k * f.aralik(onceki, s) + k * f.ilerleme(s);
        onceki = s;
    }
    return g;
}

double yazi_genisligi(const YaziTipi& f, float boyut, std::string_view metin) {
    return yazi_genisligi(f, boyut, cekirdek::utf8_coz(metin));
}

// Fills three parallel arrays with one entry per character. `aralik_[i]` is the kerning between i
// - 1 and i, so entry 0 is zero.
MetinOlcusu::MetinOlcusu(const YaziTipi& f, float boyut, std::u32string_view metin) {
    const double k = yazi_olcegi(f, boyut);
    sekiller_.reserve(metin.size());
    ilerleme_.reserve(metin.size());
    aralik_.reserve(metin.size());
    std::uint32_t onceki = 0;
    for (std::size_t i = 0; i < metin.size(); ++i) {
        const std::uint32_t s = f.sekil_kimligi(metin[i]);
        sekiller_.push_back(s);
        ilerleme_.push_back(k * f.ilerleme(s));
        aralik_.push_back(i == 0 ? 0.0 : k * f.aralik(onceki, s));
        onceki = s;
    }
}

double MetinOlcusu::genislik(std::size_t bas, std::size_t son) const {
    son = std::min(son, ilerleme_.size());
    if (bas >= son) return 0;
    // The first character's kerning belongs to a neighbour outside the range and is left out. With
    // advances 10, 8, 6 and kernings 0, -1, -0.5, the range [1, 3) measures 8 + 5.5 = 13.5, while
    // the whole text measures 22.5.
    double g = ilerleme_[bas];
    for (std::size_t i = bas + 1; i < son; ++i) g += aralik_[i] + ilerleme_[i];
    return g;
}

double MetinOlcusu::onekli_genislik(double onek, double aralik, std::size_t bas, std::size_t son) const {
    son = std::min(son, ilerleme_.size());
    // With no characters behind it the prefix stands alone, so the kerning is not added either.
    if (bas >= son) return onek;
    double g = onek;
    // The given kerning takes the place of `aralik_[bas]`, which was measured against the
    // character before `bas` in the text and not against the prefix.
    g += aralik + ilerleme_[bas];
    for (std::size_t i = bas + 1; i < son; ++i) g += aralik_[i] + ilerleme_[i];
    return g;
}

std::size_t MetinOlcusu::sigan_bas(double sinir, std::size_t en_az) const {
    // Widths of every head, summed in the order a line's own measure sums them.
    std::vector<double> bas(ilerleme_.size() + 1, 0.0);
    for (std::size_t i = 0; i < ilerleme_.size(); ++i) bas[i + 1] = i == 0 ? ilerleme_[0] : bas[i] + (aralik_[i] + ilerleme_[i]);
    // For advances 10, 8, 6 and kernings 0, -1, -0.5 the heads measure 0, 10, 17 and 22.5, so a
    // limit of 18 keeps two characters. If `en_az` exceeds the length, nothing is dropped.
    std::size_t n = ilerleme_.size();
    while (n > en_az && bas[n] > sinir) --n;
    return n;
}

std::size_t MetinOlcusu::sigan_son(double sinir, std::size_t en_az, double onek,
                                   const std::function<double(std::size_t)>& onek_araligi) const {
    const std::size_t n = ilerleme_.size();
    // Nothing may be dropped here. This also catches the empty text, for which n - 1 below would
    // wrap around.
    if (n <= en_az) return 0;
    // Calling an empty std::function throws, so a missing callback counts as zero kerning.
    auto aralik = [&](std::size_t i) { return onek_araligi ? onek_araligi(i) : 0.0; };
    auto tam = [&](std::size_t i) {
        // A callback selects the prefixed measure even when `onek` is 0, because its kerning still
        // counts.
        return onek_araligi || onek != 0 ? onekli_genislik(onek, aralik(i), i, n) : genislik(i, n);
    };
    // Tails summed from the end round differently from a line's own measure, by far less than
    // `pay`; every tail estimated wider than sinir + pay is wider than sinir, so the exact measure
    // starts at the first one that may fit.
    std::vector<double> kuyruk(n, 0.0);
    double mutlak = std::abs(onek);
    // `kuyruk[i]` is the width of everything after character i, including the kerning that leads
    // into i + 1. Advances 10, 8, 6 with kernings 0, -1, -0.5 give 12.5, 5.5 and 0.
    for (std::size_t i = n - 1; i-- > 0;) kuyruk[i] = kuyruk[i + 1] + (aralik_[i + 1] + ilerleme_[i + 1]);
    // Absolute values, because negative kerning could cancel in a plain sum and make the rounding
    // margin too small.
    for (std::size_t i = 0; i < n; ++i) mutlak += std::abs(ilerleme_[i]) + std::abs(aralik_[i]);
    const double pay = 1e-9 * (mutlak + 1);
    auto tahmin = [&](std::size_t i) { return onek + aralik(i) + ilerleme_[i] + kuyruk[i]; };
    // The cheap estimate skips the tails that are clearly too wide, then the exact measure settles
    // the rest. Measuring exactly from the start would cost a full pass per dropped character.
    // With the widths above and a limit of 14, the estimates 22.5 and 13.5 stop it at index 1.
    std::size_t i = 0;
    while (n - i > en_az && tahmin(i) > sinir + pay) ++i;
    while (n - i > en_az && tam(i) > sinir) ++i;
    return i;
}

// ================================================================ rasterising

namespace {

struct Nk {
    float x, y;
};

Nk ara(float t, Nk a, Nk b) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }
float uzaklik(Nk a, Nk b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Signed-area accumulation: every straight segment adds, per row it crosses, its signed height to
// the cells under its horizontal extent, split by area. A running sum over the whole buffer then
// gives each cell's coverage; a contribution past a row's end carries into the next row, which is
// where the sum needs it.
class Biriktirici {
public:
    // The two spare cells take what a segment at the right edge of the last row puts into the
    // cells past it.
    Biriktirici(int w, int h) : w_(w), h_(h), a_(std::size_t(w) * std::size_t(h) + 2, 0.f) {}

    void dogru(Nk p0, Nk p1) {
        // A level segment has no height to contribute, and the slope below would divide by nearly
        // zero.
        if (std::abs(p0.y - p1.y) <= FLT_EPSILON) return;
        float yon = 1;
        // Rows are walked downwards, so the ends are swapped and `yon` keeps the original
        // direction. Edges running opposite ways then cancel in the running sum, which returns to
        // zero past the shape.
        if (p0.y > p1.y) std::swap(p0, p1), yon = -1;
        const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
        float x = p0.x;
        int y = 0;
        // A start above the buffer is slid along the slope to row 0: from y = -2 with a slope of
        // 0.5, x grows by 1.
        if (p0.y < 0)
            x -= p0.y * dxdy;
        else
            y = int(p0.y);
        const int son = std::min(h_, int(std::ceil(p1.y)));
        for (; y < son; ++y) {
            const long satir = long(y) * w_;
            // The height inside this row: a segment from y = 1.25 to 3.5 gives 0.75, 1 and 0.5.
            const float dy = std::min(float(y + 1), p1.y) - std::max(float(y), p0.y);
            const float sonraki = x + dxdy * dy;
            const float d = dy * yon;
            const float x0 = std::min(x, sonraki), x1 = std::max(x, sonraki);
            const float x0t = std::floor(x0), x1t = std::ceil(x1);
            const long i0 = long(x0t), i1 = long(x1t);
            if (i1 <= i0 + 1) {
                // Within one column the mean distance from the cell's left edge splits the height.
                // For d = 1 and x from 2 to 2.5 it is 0.25, so cell 2 gets 0.75 and cell 3 gets
                // 0.25, and the running sum reads 0.75, then 1.
                const float orta = 0.5f * (x + sonraki) - x0t;
                ekle(satir + i0, d - d * orta);
                ekle(satir + i0 + 1, d * orta);
            } else {
                // Across several columns `s` is the share of height per column, and `a0` and `am`
                // are the triangles at both ends. For d = 1 and x from 0.5 to 2.5, s is 0.5 and
                // the cells get 0.0625, 0.4375, 0.4375 and 0.0625. The shares add up to d, so
                // later cells see the full height.
                const float s = 1.f / (x1 - x0);
                const float f0 = x0 - x0t;
                const float a0 = 0.5f * s * (1 - f0) * (1 - f0);
                const float f1 = x1 - x1t + 1;
                const float am = 0.5f * s * f1 * f1;
                ekle(satir + i0, d * a0);
                if (i1 == i0 + 2) {
                    ekle(satir + i0 + 1, d * (1 - a0 - am));
                } else {
                    const float a1 = s * (1.5f - f0);
                    ekle(satir + i0 + 1, d * (a1 - a0));
                    for (long xi = i0 + 2; xi < i1 - 1; ++xi) ekle(satir + xi, d * s);
                    const float a2 = a1 + float(i1 - i0 - 3) * s;
                    ekle(satir + i1 - 1, d * (1 - a2 - am));
                }
                ekle(satir + i1, d * am);
            }
            x = sonraki;
        }
    }

    void ikinci(Nk p0, Nk p1, Nk p2) {
        const float dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 < 0.333f) {
            dogru(p0, p2);
            return;
        }
        // The number of pieces grows with the fourth root of `d2`, the squared bend: 27 gives 3 +
        // 1 = 4 pieces.
        const int n = int(std::floor(std::sqrt(std::sqrt(3 * d2)))) + 1;
        Nk p = p0;
        for (int i = 1; i < n; ++i) {
            const float t = float(i) / float(n);
            const Nk q = ara(t, ara(t, p0, p1), ara(t, p1, p2));
            dogru(p, q);
            p = q;
        }
        dogru(p, p2);
    }

    void ucuncu(Nk p0, Nk p1, Nk p2, Nk p3, int derinlik = 0) {
        const float yol = uzaklik(p0, p1) + uzaklik(p1, p2) + uzaklik(p2, p3);
        const float kiris = uzaklik(p0, p3);
        // Flatness is judged by control polygon against chord. Lengths 10 and 9.99 differ by about
        // 0.2 in their squares and split again; 10 and 9.995 differ by about 0.1 and become a
        // line. The depth limit bounds the recursion.
        if (derinlik < 16 && yol * yol - kiris * kiris > 0.1225f) {
            const Nk a = ara(0.5f, p0, p1), b = ara(0.5f, p1, p2), c = ara(0.5f, p2, p3);
            const Nk ab = ara(0.5f, a, b), bc = ara(0.5f, b, c), m = ara(0.5f, ab, bc);
            // Both halves share the point `m`, so the flattened outline has no gap there.
            ucuncu(p0, a, ab, m, derinlik + 1);
            ucuncu(m, bc, c, p3, derinlik + 1);
            return;
        }
        dogru(p0, p3);
    }

    float hucre(std::size_t i) const { return a_[i]; }

private:
    void ekle(long i, float v) {
        if (i >= 0 && std::size_t(i) < a_.size()) a_[std::size_t(i)] += v;
    }

    int w_, h_;
    std::vector<float> a_;
};

// Mixes the channels one by one and truncates: 255 under a colour value of 0 at a = 0.25 gives
// 191. The top byte comes out as 0, as the canvas format wants.
std::uint32_t karistir(std::uint32_t eski, std::uint32_t renk, float a) {
    std::uint32_t o = 0;
    for (int kaydir : {16, 8, 0}) {
        const float r = float(renk >> kaydir & 0xFF), e = float(eski >> kaydir & 0xFF);
        o |= std::uint32_t(r * a + e * (1 - a)) << kaydir;
    }
    return o;
}

}  // namespace

void sekil_tara(const KonumluSekil& s, TuvalGorunumu t, std::uint32_t renk) {
    const int w = s.genislik, h = s.yukseklik;
    if (w <= 0 || h <= 0) return;
    Biriktirici b(w, h);
    // Moves the origin to the top left of the glyph's box; y is negated because font units point
    // up. With a baseline of 30, a top of 16 and k = 0.02, a point 700 units high lands on row 0.
    const double ox = s.kalem_x - s.sol, oy = s.taban - s.ust;
    auto donustur = [&](const YaziNoktasi& p) { return Nk{float(s.k * p.x + ox), float(oy - s.k * p.y)}; };
    for (const auto& p : s.cizgi.parcalar) switch (p.tur) {
            case SekilParcasi::Tur::Dogru: b.dogru(donustur(p.p[0]), donustur(p.p[1])); break;
            case SekilParcasi::Tur::Ikinci: b.ikinci(donustur(p.p[0]), donustur(p.p[1]), donustur(p.p[2])); break;
            case SekilParcasi::Tur::Ucuncu:
                b.ucuncu(donustur(p.p[0]), donustur(p.p[1]), donustur(p.p[2]), donustur(p.p[3]));
                break;
        }
    // The running sum goes over every cell, also those whose pixel is off the canvas.
    float toplam = 0;
    std::size_t i = 0;
    for (int y = 0; y < h; ++y) {
        const long ty = long(s.ust) + y;
        const bool satir_icte = ty >= 0 && std::size_t(ty) < t.yukseklik;
        for (int x = 0; x < w; ++x, ++i) {
            toplam += b.hucre(i);
            const long tx = long(s.sol) + x;
            if (!satir_icte || tx < 0 || std::size_t(tx) >= t.genislik) continue;
            // The sign depends on the contour's direction, so the magnitude counts; overlapping
            // contours may exceed 1 and are capped.
            const float a = std::min(std::abs(toplam), 1.f);
            // Both ends of the blend give the pixel unchanged or the colour itself.
            if (a == 0) continue;
            std::uint32_t& p = t.at(std::size_t(tx), std::size_t(ty));
            p = a == 1 ? renk : karistir(p, renk, a);
        }
    }
}

double yazi_ciz(TuvalGorunumu t, const YaziTipi& f, float boyut, double x, double y, std::string_view metin,
                std::uint32_t renk) {
    const std::u32string k32 = cekirdek::utf8_coz(metin);
    if (k32.empty()) return 0;
    const double k = yazi_olcegi(f, boyut);
    // The descent is negative, so half the sum centres the band: 16 above and 4 below put the
    // baseline at y + 6, and the band runs from y - 10 to y + 10.
    const double taban = y + (k * f.yukselis() + k * f.inis()) / 2;
    const double iy = std::trunc(taban), fy = taban - iy;
    // A glyph whose pen is this far off the canvas has no pixel on it (the font's box, plus an em
    // for glyphs that leave it), so its outline is not even read.
    const YaziTipi::Kutu kutu = f.kutu();
    const double pay = double(boyut) + 1;
    const bool satir_disarida = taban - k * kutu.ymax - pay >= double(t.yukseklik) || taban - k * kutu.ymin + pay <= 0;
    double kalem = x, genislik = 0;
    std::uint32_t onceki = 0;
    for (std::size_t i = 0; i < k32.size(); ++i) {
        const std::uint32_t s = f.sekil_kimligi(k32[i]);
        double aralik = 0;
        if (i > 0) {
            aralik = k * f.aralik(onceki, s);
            kalem += aralik;
        }
        const bool disarida = satir_disarida || kalem + k * kutu.xmin - pay >= double(t.genislik) ||
                              kalem + k * kutu.xmax + pay <= 0;
        // A skipped glyph still passes through the advance code below, so the pen and the returned
        // width do not depend on what is visible.
        const SekilCizgisi c = disarida ? SekilCizgisi{} : f.cizgi(s);
        if (!c.parcalar.empty()) {
            const double ix = std::trunc(kalem), fx = kalem - ix;
            // Rounded outwards to whole pixels so the box holds the entire outline. A pen at 10.3
            // with scaled edges 1 and 8.5 gives columns 11 to 19, the end excluded.
            const double sol = ix + std::floor(fx + k * c.xmin), sag = ix + std::ceil(fx + k * c.xmax);
            const double ust = iy + std::floor(fy - k * c.ymax), alt = iy + std::ceil(fy - k * c.ymin);
            // A glyph wholly off the canvas has no pixel to blend.
            if (sag > 0 && alt > 0 && sol < double(t.genislik) && ust < double(t.yukseklik))
                sekil_tara({c, k, int(sol), int(ust), int(sag - sol), int(alt - ust), kalem, taban}, t, renk);
        }
        const double ilerleme = k * f.ilerleme(s);
        kalem += ilerleme;
        // Summed apart from the pen and grouped as in yazi_genisligi; `kalem - x` would carry
        // other rounding.
        genislik = i == 0 ? ilerleme : genislik + (aralik + ilerleme);
        onceki = s;
    }
    return genislik;
}

// ================================================================ size texts

std::string boyut_metni(std::uint64_t bayt) {
    double deger;
    const char* birim;
    if (bayt < (std::uint64_t(1) << 20))
        deger = double(bayt) / 1024.0, birim = "KB";
    else if (bayt < (std::uint64_t(1) << 30))
        deger = double(bayt) / double(1 << 20), birim = "MB";
    else
        deger = double(bayt) / double(1 << 30), birim = "GB";
    char tampon[64];
    // to_chars rounds to nearest and never uses the locale's decimal mark.
    const auto s = std::to_chars(tampon, tampon + sizeof tampon, deger, std::chars_format::fixed, deger < 100 ? 1 : 0);
    // 13107200 bytes are 12.5 here and become "12,5 MB". The unit is chosen before rounding, so
    // one byte below 2^20 reads "1024 KB".
    std::string o(tampon, s.ptr);
    std::replace(o.begin(), o.end(), '.', ',');
    return o + " " + birim;
}

}  // namespace uygulama
