/*
 * Checks the tile codec end to end: how a tile's pixels choose an encoding, how an encoder gathers
 * tiles into one update, and how a decoder applies that update to a canvas. Tiles take the path
 * karo_kodla, KaroKodlayici, jpeg_seritleri_kodla, then often kodla and coz for the wire form, and
 * last guncelleme_uygula, which runs copies before tiles. Lossless tiles share one zstd batch,
 * while JPEG cells share strips that they name by strip and cell index. The refusal tests break a
 * small valid update in one way and compare both the error text and the canvas. Random input comes
 * from fixed seeds, so a failure repeats.
 */
#include "goruntu/karo.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zstd.h>

#include <cstdlib>
#include <random>
#include <set>

#include "cekirdek/test/destek/karo_kodlama.hpp"
#include "temel/bicim.hpp"
#include "temel/hata.hpp"
#include "temel/ikili.hpp"

using namespace cekirdek;

namespace {

// A tile of w x h pixels using exactly `renk` colours (0x10101 steps, so they are distinct).
std::vector<std::uint32_t> renkli_karo(std::uint32_t w, std::uint32_t h, std::size_t renk) {
    std::vector<std::uint32_t> p(std::size_t(w) * h);
    // The multiplier is odd, so products stay distinct after the mask to 24 bits: index 256 gives
    // 0x01020300, cut to 0x020300. The colours cycle by index, so the tile needs at least `renk`
    // pixels to show them all, and `renk` must not be zero.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint32_t((i % renk) * 0x010203u) & 0xFFFFFFu;
    return p;
}

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same pixels on
// every platform and the size-dependent checks see the same input each run.
std::vector<std::uint32_t> gurultu(std::size_t n, std::uint32_t tohum) {
    std::mt19937 r(tohum);
    std::vector<std::uint32_t> p(n);
    for (auto& v : p) v = r() & 0xFFFFFFu;
    return p;
}

// A small desktop: a flat background, a text-like two-colour band, a smooth gradient and a noisy photo.
Tuval masaustu(std::uint32_t W, std::uint32_t H) {
    // The bands are cut by fractions of the size, not by tiles, so some tiles straddle two of
    // them. At 300 x 280 the flat band ends at row 70: the first tile row is one solid colour, and
    // the second mixes the flat colour with black and white into a three-colour palette.
    Tuval t = tuval_yeni(W, H);
    std::mt19937 r(7);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            std::uint32_t& p = t.pikseller[std::size_t(y) * W + x];
            if (y < H / 4)
                p = 0x336699;
            else if (y < H / 2)
                p = ((x * 7 + y * 3) % 11 < 3) ? 0x000000 : 0xFFFFFF;
            else if (x < W / 2)
                p = (x * 255 / W) << 16 | (y * 255 / H) << 8 | 0x40;
            else
                p = r() & 0xFFFFFF;
        }
    return t;
}

using test::hepsini_kodla;

Baytlar zstd(const Baytlar& b) {
    // ZSTD_compressBound gives the worst-case size, so a one-shot compression has room even for
    // input that does not shrink; the buffer is then cut to the length really written.
    Baytlar o(ZSTD_compressBound(b.size()));
    o.resize(ZSTD_compress(o.data(), o.size(), b.data(), b.size(), 1));
    return o;
}

// Turns a refusal into a string, so that a test can compare the exact text or the absence of an
// error with one EXPECT_EQ. Only Hata is caught: any other exception escapes and fails the calling
// test.
std::string hata_metni(const std::function<void()>& f) {
    try {
        f();
    } catch (const Hata& h) {
        return h.metin();
    }
    return "(hata yok)";
}

// ------------------------------------------------------------ per-tile encoding

TEST(KaroKodla, PaletteBitsFollowTheColourCount) {
    // One row on each side of every point where the index width changes. Widths step through 1, 2,
    // 4 and 8 bits, so 3 colours already take 2 bits and 5 take 4; colour 257 no longer fits an
    // 8-bit index.
    struct Durum {
        std::size_t renk;
        int bit;  // 0 = not a palette tile
    };
    for (auto d : {Durum{2, 1}, Durum{3, 2}, Durum{4, 2}, Durum{5, 4}, Durum{16, 4}, Durum{17, 8},
                   Durum{256, 8}, Durum{257, 0}}) {
        auto p = renkli_karo(64, 64, d.renk);
        auto kod = karo_kodla(p.data(), p.size(), 64, 64);
        auto* palet = std::get_if<KoduPalet>(&kod);
        if (d.bit == 0) {
            EXPECT_EQ(palet, nullptr) << d.renk;
            continue;
        }
        ASSERT_NE(palet, nullptr) << d.renk;
        EXPECT_EQ(palet->bit, d.bit) << d.renk;
        EXPECT_EQ(palet->renk_sayisi, d.renk);
        // Three bytes for each palette entry, then the indices rounded up to whole bytes: 3
        // colours at 2 bits make 9 + 1024 = 1033 bytes.
        EXPECT_EQ(palet->baytlar.size(), 3 * d.renk + (4096 * d.bit + 7) / 8);
    }
}

// Grey anti-aliased text: beyond 16 shades the predicted planes pack smaller than a palette
// (no palette travels, and the three planes repeat each other), and they stay lossless.
TEST(KaroKodla, GreyTextOfManyShadesGoesAsPlanes) {
    for (std::uint32_t tonlar : {16u, 17u, 100u}) {
        std::mt19937 r(tonlar);
        std::vector<std::uint32_t> p(64 * 64, 0xFFFFFF);
        // About a quarter of the pixels turn grey, the rest stay white. For 17 shades the greys
        // are (i % 16) * 11, from 0 to 165, so none of them reaches white and white is the
        // seventeenth colour.
        for (std::size_t i = 0; i < p.size(); ++i)
            if (r() % 4 == 0) p[i] = 0x010101u * (i % (tonlar - 1) * (200 / tonlar));  // with white: `tonlar`
        const auto kod = karo_kodla(p.data(), p.size(), 64, 64);
        if (tonlar <= 16) {
            EXPECT_TRUE(std::holds_alternative<KoduPalet>(kod)) << tonlar;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<KoduHam>(kod)) << tonlar;
        // Sends the planes through a real encoder and decoder rather than undoing the prediction
        // here, so the check covers both directions. The empty canvas takes its size from the
        // update.
        KaroKodlayici k = karo_kodlayici_yeni(64, 64, {});
        k.kayipsiz_karo_ekle(0, 0, Ham{}, std::get<KoduHam>(kod).baytlar);
        Tuval t;
        guncelleme_uygula(t, k.jpeg_seritleri_kodla());
        EXPECT_EQ(t.pikseller, p) << tonlar;
    }
}

TEST(KaroKodla, PaletteLayoutBytes) {
    auto iki = renkli_karo(64, 64, 2);
    // Two colours take 6 bytes of palette and 4096 one-bit indices, 512 bytes.
    EXPECT_EQ(std::get<KoduPalet>(karo_kodla(iki.data(), iki.size(), 64, 64)).baytlar.size(), 6u + 512u);
    auto kenar = renkli_karo(10, 3, 3);
    // Thirty pixels at 2 bits are 60 bits, so 8 bytes. Indices run on from row to row: padding
    // each 20-bit row to whole bytes would need 9.
    EXPECT_EQ(std::get<KoduPalet>(karo_kodla(kenar.data(), kenar.size(), 10, 3)).baytlar.size(), 9u + 8u);

    // Colours as blue, green, red; indices most significant bit first, the last byte zero-filled.
    std::vector<std::uint32_t> p = {0x112233, 0xAABBCC, 0x112233, 0xAABBCC, 0xAABBCC};
    auto kod = std::get<KoduPalet>(karo_kodla(p.data(), p.size(), 5, 1));
    // The indices are 0, 1, 0, 1, 1, which fill the byte from the top as 01011, with three zero
    // bits after them.
    EXPECT_EQ(kod.baytlar, (Baytlar{0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA, 0b01011000}));
}

// One colour is its own kind and carries no pixel data. The odd 37 x 5 size shows that this does
// not depend on a full tile.
TEST(KaroKodla, SolidTile) {
    std::vector<std::uint32_t> p(37 * 5, 0x123456);
    auto kod = karo_kodla(p.data(), p.size(), 37, 5);
    ASSERT_TRUE(std::holds_alternative<KoduDuz>(kod));
    EXPECT_EQ(std::get<KoduDuz>(kod).renk, 0x123456u);
}

TEST(KaroKodla, RawPlanesUsePrediction) {
    // A smooth ramp of 400 colours: many colours, but it compresses well, so it stays raw.
    std::vector<std::uint32_t> p(20 * 20);
    // At column x and row y the red, green and blue bytes are x, 2x + y and 3x + y. No byte passes
    // 76, so nothing carries into its neighbour and each of the 400 pixels has its own colour, too
    // many for a palette.
    for (std::uint32_t i = 0; i < p.size(); ++i) p[i] = 0x010203u * (i % 20) + 0x000100u * (i / 20) + (i / 20);
    auto kod = karo_kodla(p.data(), p.size(), 20, 20);
    ASSERT_TRUE(std::holds_alternative<KoduHam>(kod));
    const auto& b = std::get<KoduHam>(kod).baytlar;
    ASSERT_EQ(b.size(), 3u * 400u);
    const std::size_t n = 400;
    // Planes lie one after another with the low byte first, so blue, green, red. Each byte is the
    // difference from its predictor modulo 256, which is why the expected values are cast back to
    // 8 bits; along a row here they are 3, 2 and 1.
    for (int d = 0; d < 3; ++d) {
        auto bayt = [&](std::size_t i) { return std::uint8_t(p[i] >> (8 * d)); };
        EXPECT_EQ(b[d * n + 0], bayt(0)) << "top-left stored as itself";
        EXPECT_EQ(b[d * n + 1], std::uint8_t(bayt(1) - bayt(0))) << "left neighbour";
        EXPECT_EQ(b[d * n + 20], std::uint8_t(bayt(20) - bayt(0))) << "row start takes the pixel above";
        EXPECT_EQ(b[d * n + 21], std::uint8_t(bayt(21) - bayt(20)));
    }
}

TEST(KaroKodla, JpegOnlyWhenRawIsLargeAndJpegHalfOfIt) {
    // The same choices whether the tile went as JPEG last time (its raw planes then measured by
    // their byte statistics) or not; a photograph whose last JPEG was small goes as JPEG again
    // with that size as its estimate, without a trial.
    for (std::size_t onceki_jpeg : {std::size_t(0), std::size_t(9000), std::size_t(1000)}) {
        // A noise tile compresses badly (S > 2500); JPEG is chosen exactly when twice its length is below S.
        auto p = gurultu(4096, 1);
        auto kod = karo_kodla(p.data(), p.size(), 64, 64, onceki_jpeg);
        // The same quality as the expected choice, encoded apart, gives the length to compare
        // with. The JPEG checks below run only if twice that length is under 11059 bytes, nine
        // tenths of the 12288 raw ones, which leaves a margin for what zstd saves on noise.
        auto jpeg = jpeg_kodla(p.data(), p.size(), 64, 64, 70).size();
        // The planes of noise are noise too: zstd cannot shrink them much.
        if (2 * jpeg < 3 * 4096 * 9 / 10) {
            ASSERT_TRUE(std::holds_alternative<KoduJpeg>(kod)) << onceki_jpeg;
            // A last size of 1000 is far below half of what noise compresses to, so it is taken
            // over as it is. With 9000, twice the size is 18000, more than the raw planes
            // themselves, so a fresh trial decides and its real length becomes the estimate.
            EXPECT_EQ(std::get<KoduJpeg>(kod).tahmin, onceki_jpeg == 1000 ? 1000 : jpeg);
        }
        // A tile of many colours whose planes compress to 2500 bytes or less is always raw.
        std::vector<std::uint32_t> rampa(4096);
        // Red is the column and green the row, so all 4096 colours differ and no palette is
        // possible. Against the left neighbour red changes by 1, green by 0 and blue by 5, so the
        // predicted planes are almost constant and pack very small.
        for (std::uint32_t i = 0; i < 4096; ++i) rampa[i] = (i & 63) << 16 | (i >> 6) << 8 | ((i * 5) & 0xFF);
        EXPECT_TRUE(std::holds_alternative<KoduHam>(karo_kodla(rampa.data(), rampa.size(), 64, 64, onceki_jpeg)));
        // Noise of few levels repeated in rows looks like noise byte by byte, but zstd finds the
        // repeats: it stays lossless.
        std::vector<std::uint32_t> desen(4096);
        auto satir = gurultu(64, 2);
        for (std::uint32_t i = 0; i < 4096; ++i) desen[i] = satir[i % 64];
        // The repeated row has at most 64 colours, so a palette is as good an answer as raw
        // planes; only JPEG is ruled out.
        EXPECT_FALSE(std::holds_alternative<KoduJpeg>(karo_kodla(desen.data(), desen.size(), 64, 64, onceki_jpeg)))
            << onceki_jpeg;
    }
}

// ------------------------------------------------------------ canvas

TEST(Tuval, ResizeTakesNearestRoundingDown) {
    Tuval t = tuval_yeni(4, 2);
    for (std::uint32_t i = 0; i < 8; ++i) t.pikseller[i] = i + 1;
    // Halving both sides reads columns 0 and 2 of row 0, which hold 1 and 3.
    tuval_boyutla(t, 2, 1);
    EXPECT_EQ(t.pikseller, (std::vector<std::uint32_t>{1, 3}));
    // A zero side leaves no pixels at all. Growing again from that empty canvas has no source
    // pixel to read, so the new ones must be black.
    tuval_boyutla(t, 0, 5);
    EXPECT_EQ(t.pikseller.size(), 0u);
    tuval_boyutla(t, 3, 3);
    EXPECT_EQ(t.pikseller, std::vector<std::uint32_t>(9, 0));
}

TEST(Tuval, OverlappingCopiesMatchCopyingFromASavedImage) {
    const std::vector<Kopya> kopyalar = {
        {0, 0, 20, 29, 0, 1},   // down by one row over itself
        {0, 1, 20, 29, 0, 0},   // up by one row
        {0, 0, 19, 30, 1, 0},   // right by one column
        {3, 4, 10, 10, 8, 9},   // diagonal overlap
    };
    // The expected image is built from `t` before the copy, so no pixel is read after being
    // overwritten. Copying in the wrong order would instead smear one row or column along the
    // direction of the move.
    for (const Kopya& k : kopyalar) {
        Tuval t = tuval_yeni(20, 30);
        // An odd multiplier gives each of the 600 pixels its own value, so a pixel taken from the
        // wrong place shows.
        for (std::size_t i = 0; i < t.pikseller.size(); ++i) t.pikseller[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
        Tuval beklenen = t;
        for (std::uint32_t y = 0; y < k.yukseklik; ++y)
            for (std::uint32_t x = 0; x < k.genislik; ++x)
                beklenen.pikseller[(k.hedef_y + y) * 20 + k.hedef_x + x] = t.pikseller[(k.kaynak_y + y) * 20 + k.kaynak_x + x];
        kopya_uygula(t, k);
        EXPECT_EQ(t.pikseller, beklenen.pikseller) << ayikla(k);
    }
}

TEST(Tuval, CopyOutsideTheCanvasFails) {
    // Each copy breaks one edge: target right, source bottom, source right, target bottom. In the
    // last one the target's 2 + 0xFFFFFFFF wraps to 1 in 32 bits, so a bounds check must not rely
    // on that sum.
    Tuval t = tuval_yeni(20, 30);
    for (const Kopya& k : {Kopya{0, 0, 10, 10, 11, 0}, Kopya{0, 21, 10, 10, 0, 0}, Kopya{11, 0, 10, 1, 0, 0},
                           Kopya{0, 0, 1, 1, 0, 30}, Kopya{0, 0, 0xFFFFFFFFu, 1, 2, 0}}) {
        EXPECT_EQ(hata_metni([&] { kopya_uygula(t, k); }), "kopya ekran dışında") << ayikla(k);
    }
    // Ends exactly at column 20 and row 30: the far edge is exclusive, so touching it is allowed.
    EXPECT_NO_THROW(kopya_uygula(t, Kopya{0, 0, 10, 10, 10, 20}));
}

// ------------------------------------------------------------ encoder and decoder together

TEST(KaroGuncellemesi, RoundTripIsExactForLosslessTilesAndCloseForJpeg) {
    const Tuval kare = masaustu(300, 280);  // clipped edge tiles on both edges
    KaroGuncellemesi g = hepsini_kodla(kare);
    // The variant index stands for the kind of tile. Without this check a change in the encoder's
    // choices could leave a kind out and the comparison below would still pass.
    std::set<std::size_t> turler;
    for (auto& k : g.karolar) turler.insert(k.tur.index());
    EXPECT_EQ(turler, (std::set<std::size_t>{0, 1, 2, 3})) << "the desktop should use every tile kind";

    // Through the wire form, as the viewer gets it.
    auto gelen = coz<KaroGuncellemesi>(kodla(g));
    Tuval t;
    guncelleme_uygula(t, gelen);
    ASSERT_EQ(t.genislik, 300u);
    ASSERT_EQ(t.yukseklik, 280u);
    for (auto& k : g.karolar) {
        // Edge tiles are clipped to the screen: at 300 x 280 the last column is 44 wide and the
        // last row 24 high, so the loops follow the real rectangle.
        Dikdortgen r = karo_dikdortgeni(300, 280, k.x, k.y);
        int en_buyuk_fark = 0;
        long toplam_fark = 0;
        for (std::uint32_t y = r.y; y < r.y + r.yukseklik; ++y)
            for (std::uint32_t x = r.x; x < r.x + r.genislik; ++x) {
                std::uint32_t a = kare.pikseller[y * 300 + x], b = t.pikseller[y * 300 + x];
                for (int d = 0; d < 24; d += 8) {
                    int f = std::abs(int((a >> d) & 0xFF) - int((b >> d) & 0xFF));
                    en_buyuk_fark = std::max(en_buyuk_fark, f);
                    toplam_fark += f;
                }
            }
        // The JPEG tiles hold noise, which quality 70 only approximates on average.
        if (std::holds_alternative<Jpeg>(k.tur))
            EXPECT_LE(toplam_fark / (3 * long(r.genislik) * r.yukseklik), 48) << "JPEG tile " << k.x << "," << k.y;
        else
            EXPECT_EQ(en_buyuk_fark, 0) << "tile " << k.x << "," << k.y << " kind " << k.tur.index();
    }
}

// An update's batch comes from a stream that the thread keeps for its next update: an encoder
// dropped half way, or two encoders at once, leave every batch whole and exact.
TEST(KaroGuncellemesi, EncodersOfOneThreadKeepTheirBatchesApart) {
    const Tuval a = masaustu(300, 280), b = masaustu(130, 70);
    {
        // Leaves twenty palette tiles of 6 + 512 bytes in an unfinished batch and destroys the
        // encoder without closing it. Bytes left over from it would shift the tiles of the next
        // batch.
        KaroKodlayici yarim = karo_kodlayici_yeni(300, 280, {});
        for (std::uint16_t i = 0; i < 20; ++i)
            yarim.kayipsiz_karo_ekle(i % 4, i / 4, Palet{2, 1}, std::vector<std::uint8_t>(518, std::uint8_t(i)));
    }
    // Opened first and finished last, so two complete encoders run inside its lifetime on the same
    // thread.
    KaroKodlayici dis = karo_kodlayici_yeni(300, 280, {});
    const KaroGuncellemesi ic = hepsini_kodla(b);  // made and finished while `dis` is open
    const KaroGuncellemesi tam = hepsini_kodla(a);
    for (const auto& [g, kare] : {std::pair{&ic, &b}, std::pair{&tam, &a}}) {
        Tuval t;
        guncelleme_uygula(t, coz<KaroGuncellemesi>(kodla(*g)));
        for (const KaroGirdisi& k : g->karolar) {
            // JPEG tiles are lossy and do not use the batch, so they say nothing about it.
            if (std::holds_alternative<Jpeg>(k.tur)) continue;
            const Dikdortgen r = karo_dikdortgeni(kare->genislik, kare->yukseklik, k.x, k.y);
            for (std::uint32_t y = r.y; y < r.y + r.yukseklik; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.genislik; ++x)
                    ASSERT_EQ(t.pikseller[y * kare->genislik + x], kare->pikseller[y * kare->genislik + x])
                        << kare->genislik << ": " << x << "," << y;
        }
    }
    // A solid tile adds nothing to the batch, so what comes out must be empty; bytes from the
    // encoders that ran in between would show up here.
    dis.duz_karo_ekle(0, 0, 0x123456);
    const KaroGuncellemesi son = dis.jpeg_seritleri_kodla();
    EXPECT_TRUE(son.toplu.empty());
    EXPECT_EQ(son.karolar.size(), 1u);
}

// Adds the JPEG cell straight to the encoder, since karo_kodla could choose a lossless kind for
// such a ramp. Red and green climb by 4 for each pixel up to 252, and at quality 90 no channel may
// be off by more than 6.
TEST(KaroGuncellemesi, JpegOfASmoothAreaStaysClose) {
    std::vector<std::uint32_t> p(4096);
    for (std::uint32_t i = 0; i < 4096; ++i) p[i] = ((i & 63) * 4) << 16 | ((i >> 6) * 4) << 8 | 0x80;
    KaroKodlayici k = karo_kodlayici_yeni(64, 64, {});
    k.jpeg_hucresi_ekle(0, 0, p.data(), 64, 64, 90, 0);
    Tuval t;
    guncelleme_uygula(t, k.jpeg_seritleri_kodla());
    for (std::size_t i = 0; i < 4096; ++i)
        for (int d = 0; d < 24; d += 8)
            ASSERT_LE(std::abs(int((p[i] >> d) & 0xFF) - int((t.pikseller[i] >> d) & 0xFF)), 6) << i;
}

TEST(KaroGuncellemesi, StripsGroupCellsByQualityClass) {
    // A grid of 64 x 5 tiles holds the 311 cells. The 301 cells of quality 70 split into strips of
    // 256 and 45, and the 10 of quality 90 need their own, as a JPEG has one quality throughout.
    KaroKodlayici k = karo_kodlayici_yeni(64 * 64, 64 * 5, {});
    std::vector<std::uint32_t> p(4096, 0x808080);
    for (int i = 0; i < 311; ++i)
        k.jpeg_hucresi_ekle(std::uint16_t(i % 64), std::uint16_t(i / 64), p.data(), 64, 64, i < 301 ? 70 : 90, 100);
    // The sum of the estimates passed in, 311 times 100, known before any strip is encoded.
    EXPECT_EQ(k.jpeg_tahmini(), 31100u);
    auto g = k.jpeg_seritleri_kodla();
    ASSERT_EQ(g.seritler.size(), 3u);
    // A full strip is 256 cells of 64 pixels, 16384 wide, which is also the widest strip the
    // decoder accepts.
    EXPECT_EQ(jpeg_karo_coz(g.seritler[0]).genislik, 256 * 64);
    EXPECT_EQ(jpeg_karo_coz(g.seritler[1]).genislik, 45 * 64);
    EXPECT_EQ(jpeg_karo_coz(g.seritler[2]).genislik, 10 * 64);
    // Cell numbers restart in every strip: tile 256 is cell 0 of strip 1, tile 300 is cell 44, and
    // tile 301 opens strip 2 because the quality changes there.
    EXPECT_EQ(std::get<Jpeg>(g.karolar[0].tur), (Jpeg{0, 0}));
    EXPECT_EQ(std::get<Jpeg>(g.karolar[255].tur), (Jpeg{0, 255}));
    EXPECT_EQ(std::get<Jpeg>(g.karolar[256].tur), (Jpeg{1, 0}));
    EXPECT_EQ(std::get<Jpeg>(g.karolar[300].tur), (Jpeg{1, 44}));
    EXPECT_EQ(std::get<Jpeg>(g.karolar[301].tur), (Jpeg{2, 0}));
    EXPECT_EQ(std::get<Jpeg>(g.karolar[310].tur), (Jpeg{2, 9}));
    EXPECT_TRUE(g.toplu.empty());
}

TEST(KaroGuncellemesi, EdgeCellsArePaddedWithTheLastColumnAndRow) {
    std::vector<std::uint32_t> p(10 * 3);
    // Only the last column and last row are white. Padding that repeats them is white, while
    // padding with black or with the first pixel would come out dark.
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = i % 10 == 9 || i / 10 == 2 ? 0xFFFFFF : 0x000000;
    KaroKodlayici k = karo_kodlayici_yeni(10, 3, {});
    k.jpeg_hucresi_ekle(0, 0, p.data(), 10, 3, 90, 0);
    auto g = k.jpeg_seritleri_kodla();
    auto s = jpeg_karo_coz(g.seritler.at(0));
    // A 10-pixel cell still fills a whole 64-pixel place, so a cell's position in its strip is
    // simply its number times 64.
    ASSERT_EQ(s.genislik, 64);
    // Far inside the padding the cell is white, the padded colour.
    EXPECT_GT(s.pikseller[40 * 64 + 40] & 0xFF, 0xF0u);
}

TEST(KaroGuncellemesi, BatchWithoutLosslessTilesIsEmptyAndNotRead) {
    KaroKodlayici k = karo_kodlayici_yeni(128, 64, {});
    k.duz_karo_ekle(0, 0, 0xFF00FF00u);  // top byte is dropped by the decoder
    std::vector<std::uint32_t> p(4096, 0x102030);
    k.jpeg_hucresi_ekle(1, 0, p.data(), 64, 64, 70, 10);
    auto g = k.jpeg_seritleri_kodla();
    EXPECT_TRUE(g.toplu.empty());
    // No tile here takes bytes from the batch, so the decoder must leave it unopened.
    g.toplu = {1, 2, 3};  // garbage that would fail if it were decompressed
    Tuval t;
    guncelleme_uygula(t, g);
    EXPECT_EQ(t.pikseller[0], 0x00FF00u);
}

// Tiles are applied in list order, so when two name the same place the last one stays.
TEST(KaroGuncellemesi, LaterTilesOverwriteEarlierOnes) {
    KaroKodlayici k = karo_kodlayici_yeni(64, 64, {});
    k.duz_karo_ekle(0, 0, 1);
    k.duz_karo_ekle(0, 0, 2);
    Tuval t;
    guncelleme_uygula(t, k.jpeg_seritleri_kodla());
    EXPECT_EQ(t.pikseller, std::vector<std::uint32_t>(4096, 2));
}

// ------------------------------------------------------------ malformed updates

// A 130 x 70 screen: 3 x 2 tiles, edge tiles 2 wide and 6 high.
KaroGuncellemesi kucuk_guncelleme() {
    KaroGuncellemesi g;
    g.genislik = 130;
    g.yukseklik = 70;
    return g;
}

TEST(KaroCoz, ScreenSizeLimits) {
    // A null `hata` means that the size is accepted. Both limits, 7680 and 4320, are themselves
    // allowed.
    struct Durum {
        std::uint32_t g, y;
        const char* hata;
    };
    for (auto d : {Durum{1, 1, nullptr}, Durum{7680, 1, nullptr}, Durum{1, 4320, nullptr}, Durum{0, 600, "geçersiz ekran boyutu 0×600"},
                   Durum{7681, 10, "geçersiz ekran boyutu 7681×10"}, Durum{10, 4321, "geçersiz ekran boyutu 10×4321"}}) {
        KaroGuncellemesi g;
        g.genislik = d.g;
        g.yukseklik = d.y;
        // Starts from a canvas of another size, so a resize made before the check would show in
        // its width.
        Tuval t = tuval_yeni(5, 5);
        t.pikseller.assign(25, 7);
        auto h = hata_metni([&] { guncelleme_uygula(t, g); });
        if (d.hata) {
            EXPECT_EQ(h, d.hata);
            EXPECT_EQ(t.genislik, 5u) << "a refused size leaves the canvas alone";
        } else {
            EXPECT_EQ(h, "(hata yok)");
            EXPECT_EQ(t.genislik, d.g);
        }
    }
}

TEST(KaroCoz, MalformedUpdatesAreRefusedWithTheirText) {
    auto palet = [](std::uint16_t k, std::uint8_t b) { return KaroGirdisi{0, 0, Palet{k, b}}; };
    // Here a null `hata` still demands a refusal, but leaves its wording open, as the text may
    // come from the library that met the bad data.
    struct Durum {
        const char* ad;
        // Breaks a fresh update in place, so no case sees the changes of another.
        std::function<void(KaroGuncellemesi&)> boz;
        const char* hata;
    };
    // The screen has tile columns 0 to 2 and rows 0 to 1, so column 3 and row 2 are the first ones
    // outside. Thirteen tiles are more than twice the six places. The palette cases leave the
    // batch empty, so the palette's own text must come before any complaint about missing data.
    const std::vector<Durum> durumlar = {
        {"tile column", [](auto& g) { g.karolar = {{3, 0, DuzRenk{}}}; }, "karo ekran dışında"},
        {"tile row", [](auto& g) { g.karolar = {{0, 2, DuzRenk{}}}; }, "karo ekran dışında"},
        {"too many", [](auto& g) { g.karolar.assign(13, KaroGirdisi{0, 0, DuzRenk{}}); }, "çok fazla karo"},
        {"bits 3", [&](auto& g) { g.karolar = {palet(2, 3)}; }, "geçersiz palet"},
        {"bits 16", [&](auto& g) { g.karolar = {palet(2, 16)}; }, "geçersiz palet"},
        {"bits 0", [&](auto& g) { g.karolar = {palet(2, 0)}; }, "geçersiz palet"},
        {"count 1", [&](auto& g) { g.karolar = {palet(1, 1)}; }, "geçersiz palet"},
        {"count 257", [&](auto& g) { g.karolar = {palet(257, 8)}; }, "geçersiz palet"},
        {"5 colours in 2 bits", [&](auto& g) { g.karolar = {palet(5, 2)}; }, "geçersiz palet"},
        {"short batch",
         [](auto& g) {
             // A full raw tile needs 3 * 4096 = 12288 bytes; the batch unpacks to one less.
             g.karolar = {{0, 0, Ham{}}};
             g.toplu = zstd(Baytlar(3 * 4096 - 1, 0));
         },
         "kayıpsız veri eksik"},
        {"missing batch", [](auto& g) { g.karolar = {{0, 0, Ham{}}}; }, "kayıpsız veri eksik"},
        {"long batch",
         [](auto& g) {
             g.karolar = {{2, 1, Ham{}}};  // 2 x 6 edge tile: 36 bytes
             // One byte more than the tiles ask for. The expected text is zstd's own, raised
             // because the output has room only for the 36 bytes needed.
             g.toplu = zstd(Baytlar(37, 0));
         },
         "Destination buffer is too small"},
        {"garbage batch",
         [](auto& g) {
             g.karolar = {{0, 0, Ham{}}};
             g.toplu = {1, 2, 3, 4, 5, 6, 7, 8};
         },
         nullptr},
        {"index beyond palette",
         [](auto& g) {
             // Nine palette bytes come first. In the index byte 0x03 the lowest two bits are 3, so
             // pixel 7 asks for a fourth colour where only 0 to 2 exist. Three colours in 2 bits
             // always leave such a spare value, so each index needs the check.
             g.karolar = {{2, 1, Palet{3, 2}}};  // 12 pixels, 3 bytes of indices
             g.toplu = zstd(Baytlar{1, 1, 1, 2, 2, 2, 3, 3, 3, 0x00, 0x03, 0x00});
         },
         "palet dışı indeks"},
        {"no strip", [](auto& g) { g.karolar = {{0, 0, Jpeg{0, 0}}}; }, "JPEG şeridi yok"},
        {"cell beyond strip",
         [](auto& g) {
             // The strip is one cell wide, so cell 1 would start at column 64, just past its end.
             std::vector<std::uint32_t> p(4096, 0x445566);
             g.seritler = {jpeg_kodla(p.data(), p.size(), 64, 64, 70)};
             g.karolar = {{0, 0, Jpeg{0, 1}}};
         },
         "JPEG hücresi şeridin dışında"},
        {"strip too low",
         [](auto& g) {
             // The strip is wide enough but has 10 rows, while the tile at 0,0 needs 64.
             std::vector<std::uint32_t> p(64 * 10, 0x445566);
             g.seritler = {jpeg_kodla(p.data(), p.size(), 64, 10, 70)};
             g.karolar = {{0, 0, Jpeg{0, 0}}};
         },
         "JPEG hücresi şeridin dışında"},
        {"strip not a JPEG", [](auto& g) { g.seritler = {Baytlar{0xFF, 0xD8, 0x00, 0x01}}; }, nullptr},
    };
    for (const auto& d : durumlar) {
        KaroGuncellemesi g = kucuk_guncelleme();
        d.boz(g);
        // The canvas already has the size of the update and a colour that no case uses, so any
        // write shows as a difference.
        Tuval t = tuval_yeni(130, 70);
        t.pikseller.assign(t.pikseller.size(), 0x0A0B0C);
        auto h = hata_metni([&] { guncelleme_uygula(t, g); });
        if (d.hata)
            EXPECT_EQ(h, d.hata) << d.ad;
        else
            EXPECT_NE(h, "(hata yok)") << d.ad;
        EXPECT_EQ(t.pikseller, std::vector<std::uint32_t>(130 * 70, 0x0A0B0C)) << d.ad << ": canvas touched";
    }
}

// karolari_coz does not resize the canvas: a caller that skips guncelleme_uygula must bring one
// that already fits the update.
TEST(KaroCoz, UpdateOfAnotherSizeIsRefusedByTheTileStep) {
    Tuval t = tuval_yeni(64, 64);
    KaroGuncellemesi g = kucuk_guncelleme();
    EXPECT_EQ(hata_metni([&] { karolari_coz(t, g); }), "güncelleme tuvalle aynı boyutta değil");
}

// An update is not rolled back. What came before the failing step stays on the canvas, so after an
// error it can hold a mix of old and new content.
TEST(KaroCoz, FailureKeepsCopiesAndEarlierTiles) {
    KaroGuncellemesi g = kucuk_guncelleme();
    g.kopyalar = {{0, 0, 1, 1, 129, 69}};
    g.karolar = {{1, 0, DuzRenk{0x111111}}, {0, 0, Jpeg{5, 0}}, {2, 0, DuzRenk{0x222222}}};
    Tuval t = tuval_yeni(130, 70);
    t.pikseller[0] = 0x999999;
    EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, g); }), "JPEG şeridi yok");
    // The copy moves the pixel at 0,0 to the bottom right corner, column 129 of row 69. Below,
    // index 64 is the first pixel of tile 1 and index 128 that of tile 2, both in row 0.
    EXPECT_EQ(t.pikseller[69 * 130 + 129], 0x999999u) << "copy applied";
    EXPECT_EQ(t.pikseller[64], 0x111111u) << "tile before the failure applied";
    EXPECT_EQ(t.pikseller[128], 0u) << "tile after the failure not applied";

    // A failing copy ends the update before any tile.
    g.kopyalar.push_back({0, 0, 2, 1, 129, 0});
    t = tuval_yeni(130, 70);
    EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, g); }), "kopya ekran dışında");
    EXPECT_EQ(t.pikseller[64], 0u);
}

// Beyond what a host built to the rules sends: refused before any decode, the canvas as it was.
TEST(KaroCoz, MoreStripsOrCopiesThanAHostSendsAreRefusedFirst) {
    std::vector<std::uint32_t> hucre(64 * 8, 0x445566);
    const Baytlar serit = jpeg_kodla(hucre.data(), hucre.size(), 64, 8, 70);
    // Copies the whole screen onto itself: it is valid alone, so three of them can fail only on
    // their total area.
    const Kopya tam{0, 0, 130, 70, 0, 0};
    struct Durum {
        const char* ad;
        std::function<void(KaroGuncellemesi&)> boz;
        const char* hata;
    };
    const std::vector<Durum> durumlar = {
        {"many tiny strips for one JPEG tile",
         [&](auto& g) {
             g.karolar = {{0, 0, Jpeg{0, 0}}};
             g.seritler.assign(1000, serit);
         },
         "çok fazla JPEG şeridi"},
        {"two strips without JPEG tiles", [&](auto& g) { g.seritler.assign(2, serit); }, "çok fazla JPEG şeridi"},
        {"strips checked before the batch",
         [&](auto& g) {
             // Both the batch and the strips are bad here. The strip text must win, which shows
             // that the count is checked before any data is unpacked.
             g.karolar = {{0, 0, Ham{}}};
             g.seritler.assign(3, Baytlar{1, 2, 3});
         },
         "çok fazla JPEG şeridi"},
        {"more copies than bands", [](auto& g) { g.kopyalar.assign(4, Kopya{0, 0, 1, 1, 1, 1}); }, "çok fazla kopya"},
        {"three screens copied", [&](auto& g) { g.kopyalar.assign(3, tam); }, "kopyalanan alan çok büyük"},
        {"of another size", [&](auto& g) {
             // At 200 wide there are four columns, so five copies are one too many. The canvas
             // must also keep its width of 130, so the check has to come before the resize.
             g.genislik = 200;
             g.kopyalar.assign(5, Kopya{0, 0, 1, 1, 1, 1});
         },
         "çok fazla kopya"},
    };
    Tuval once = tuval_yeni(130, 70);
    // Every pixel is different, so the valid copy put into each update would be visible if it ran
    // before the limits were checked.
    for (std::size_t i = 0; i < once.pikseller.size(); ++i) once.pikseller[i] = std::uint32_t(i);
    for (const auto& d : durumlar) {
        KaroGuncellemesi g = kucuk_guncelleme();
        g.kopyalar = {{0, 0, 64, 64, 66, 6}};
        d.boz(g);
        Tuval t = once;
        EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, g); }), d.hata) << d.ad;
        EXPECT_EQ(t.genislik, 130u) << d.ad;
        EXPECT_EQ(t.pikseller, once.pikseller) << d.ad << ": canvas touched";
    }
    // The tile step alone, as the planner calls it, keeps the strip bound.
    KaroGuncellemesi g = kucuk_guncelleme();
    g.seritler.assign(2, serit);
    Tuval t = once;
    EXPECT_EQ(hata_metni([&] { karolari_coz(t, g); }), "çok fazla JPEG şeridi");
}

TEST(KaroCoz, AsManyStripsAndCopiesAsAHostSendsAreApplied) {
    // 258 JPEG tiles, 257 of one quality class, make three strips; one band copy per column, two
    // screens in all.
    const std::uint32_t W = 1024, H = 576;
    // The grid is 16 x 9, or 144 tiles, so 258 cells go round it almost twice and later cells land
    // on places already used. Quality 70 fills one strip of 256 and starts a second with its last
    // cell; the single cell of quality 90 makes the third.
    std::vector<std::uint32_t> hucre(64 * 64, 0x123456);
    KaroKodlayici k = karo_kodlayici_yeni(W, H, {});
    for (std::uint16_t i = 0; i < 258; ++i)
        k.jpeg_hucresi_ekle(std::uint16_t(i % 16), std::uint16_t(i / 16 % 9), hucre.data(), 64, 64, i < 257 ? 70 : 90, 1);
    KaroGuncellemesi g = k.jpeg_seritleri_kodla();
    ASSERT_EQ(g.seritler.size(), 3u);
    // Sixteen copies, one for each 64-pixel column, which is as many as this width allows. Each
    // copies its column onto itself.
    for (std::uint32_t b = 0; b < W / 64; ++b)
        g.kopyalar.push_back({64 * b, 0, 64, b < 2 ? H : H / 2, 64 * b, 0});
    g.kopyalar.back().yukseklik = H;
    Tuval t = tuval_yeni(W, H);
    EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, g); }), "(hata yok)");

    // The number of copies stays at sixteen. The first two now cover two whole screens by
    // themselves, so the bands after them push the area over the limit.
    g.kopyalar[0] = g.kopyalar[1] = {0, 0, W, H, 0, 0};  // now more than two screens
    EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, g); }), "kopyalanan alan çok büyük");
}

// One datagram of full-screen copies must not stall the viewer for seconds.
TEST(KaroCoz, ADatagramOfFullScreenCopiesIsRefusedWithoutTouchingTheCanvas) {
    KaroGuncellemesi g;
    g.genislik = 7680;
    g.yukseklik = 4320;
    // A screen 7680 wide has 120 columns, so a hundred copies pass the limit on their number and
    // only the total area refuses them.
    g.kopyalar.assign(100, Kopya{0, 1, 7680, 4319, 0, 0});
    const Baytlar tel = kodla(g);
    // Shows that the update really fits in one small packet: a few bytes on the wire could
    // otherwise ask for a hundred moves of about 33 million pixels.
    ASSERT_LE(tel.size(), 1200u);
    Tuval t = tuval_yeni(64, 64);
    EXPECT_EQ(hata_metni([&] { guncelleme_uygula(t, coz<KaroGuncellemesi>(tel)); }), "kopyalanan alan çok büyük");
    EXPECT_EQ(t.genislik, 64u) << "not even resized";
}

// 16384 is 256 cells of 64 pixels, the widest strip that the encoder makes, and 64 is the height
// of one tile. One column or one row more is refused, and so is empty input.
TEST(KaroCoz, StripLimits) {
    std::vector<std::uint32_t> p(16384 * 64, 0x202020);
    auto tam = jpeg_karo_coz(jpeg_kodla(p.data(), p.size(), 16384, 64, 70));
    EXPECT_EQ(tam.genislik, 16384);
    EXPECT_EQ(tam.yukseklik, 64);
    std::vector<std::uint32_t> uzun(64 * 65, 0x202020);
    EXPECT_THROW(jpeg_karo_coz(jpeg_kodla(uzun.data(), uzun.size(), 64, 65, 70)), Hata);
    std::vector<std::uint32_t> genis(16385 * 8, 0x202020);
    EXPECT_THROW(jpeg_karo_coz(jpeg_kodla(genis.data(), genis.size(), 16385, 8, 70)), Hata);
    EXPECT_THROW(jpeg_karo_coz(Baytlar{}), Hata);
}

// A strip cut short must cost only its own update, not the next good one.
TEST(KaroCoz, ADamagedStripLeavesTheDecoderReadyForTheNext) {
    std::vector<std::uint32_t> p(128 * 64);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
    const Baytlar iyi = jpeg_kodla(p.data(), p.size(), 128, 64, 70);
    // The shortest cut keeps only the two-byte start marker of the JPEG, and the longest keeps
    // half the file. Whether a cut strip throws is left open; the point is that the whole strip
    // decodes afterwards.
    for (std::size_t kesik : {std::size_t(2), std::size_t(20), std::size_t(322), iyi.size() / 2}) {
        try {
            jpeg_karo_coz(std::span(iyi).first(kesik));
        } catch (const Hata&) {
        }
        JpegSeridi s;
        EXPECT_NO_THROW(s = jpeg_karo_coz(iyi)) << kesik;
        EXPECT_EQ(s.genislik, 128) << kesik;
    }
}

// The outcome of each round is open: a damaged update may be refused or may still apply. What must
// hold is that nothing but a standard exception gets out and that the pixel count still matches
// the canvas size.
TEST(KaroCoz, CorruptedWireBytesNeverCrash) {
    const Tuval kare = masaustu(200, 130);
    const Baytlar tel = kodla(hepsini_kodla(kare, {{0, 0, 64, 64, 10, 10}}));
    std::mt19937 r(3);
    int uygulanan = 0;
    for (int i = 0; i < 400; ++i) {
        Baytlar b = tel;
        // The limit is drawn again on every pass, so between one and four bytes are overwritten
        // and short runs are the more likely ones.
        for (int j = 0; j < 1 + int(r() % 4); ++j) b[r() % b.size()] = std::uint8_t(r());
        // About one round in four also cuts the message short, down to nothing at the extreme.
        if (r() % 4 == 0) b.resize(r() % b.size());
        try {
            auto g = coz<KaroGuncellemesi>(b);
            Tuval t = tuval_yeni(200, 130);
            guncelleme_uygula(t, g);
            ASSERT_EQ(t.pikseller.size(), std::size_t(t.genislik) * t.yukseklik);
            ++uygulanan;
        } catch (const std::exception&) {
        }
    }
    SUCCEED() << uygulanan << " corrupted updates still applied";
}

}  // namespace

namespace {

// The compressor and decompressor fed RGB bytes, as peers' JPEG units were always made: the packed
// pixels handed over as they are must give the same bytes and the same pixels back.
Baytlar rgb_jpeg(const std::vector<std::uint32_t>& p, int w, int h, int kalite) {
    std::vector<unsigned char> rgb;
    // Unpacks each 0xRRGGBB value into three bytes in the order red, green, blue, whatever the
    // byte order of the machine.
    for (std::uint32_t c : p) rgb.insert(rgb.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    tjhandle t = tjInitCompress();
    // With a null pointer the library allocates the output itself, so the bytes are copied out
    // before tjFree gives that memory back.
    unsigned char* cikti = nullptr;
    unsigned long uzunluk = 0;
    // Colour is kept at full resolution from quality 90 up and halved in both directions below.
    // jpeg_kodla has to make the same choice, or the bytes would differ.
    tjCompress2(t, rgb.data(), w, 0, h, TJPF_RGB, &cikti, &uzunluk, kalite >= 90 ? TJSAMP_444 : TJSAMP_420, kalite, 0);
    Baytlar b(cikti, cikti + uzunluk);
    tjFree(cikti);
    tjDestroy(t);
    return b;
}

// Decodes to RGB bytes with tightly packed rows, w * 3 each, and then packs them as 0xRRGGBB, the
// form that jpeg_karo_coz returns.
std::vector<std::uint32_t> rgb_coz(const Baytlar& j, int w, int h) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    tjhandle t = tjInitDecompress();
    tjDecompress2(t, j.data(), static_cast<unsigned long>(j.size()), rgb.data(), w, w * 3, h, TJPF_RGB, 0);
    tjDestroy(t);
    std::vector<std::uint32_t> p(std::size_t(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = (std::uint32_t(rgb[3 * i]) << 16) | (std::uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
    return p;
}

}  // namespace

// Asks for identical bytes, not just similar pixels, so sampling, quality and flags must all match
// the reference. The 45 x 7 case has sides that are no multiple of a JPEG block, where the encoder
// fills up the edge blocks by itself.
TEST(KaroJpeg, PackedPixelsGiveTheBytesAndPixelsOfTheirRgb) {
    const Tuval t = masaustu(192, 64);
    struct Durum {
        const char* ad;
        std::vector<std::uint32_t> p;
        int w, h;
    };
    const std::vector<Durum> durumlar = {
        {"noise", gurultu(64 * 64, 3), 64, 64},
        {"desktop strip", t.pikseller, 192, 64},
        {"odd size", gurultu(45 * 7, 4), 45, 7},
        {"flat", std::vector<std::uint32_t>(64 * 8, 0x336699), 64, 8},
    };
    for (const auto& d : durumlar)
        for (int kalite : {70, 90}) {
            const Baytlar j = jpeg_kodla(d.p.data(), d.p.size(), d.w, d.h, std::uint8_t(kalite));
            EXPECT_EQ(j, rgb_jpeg(d.p, d.w, d.h, kalite)) << d.ad << " " << kalite;
            const JpegSeridi s = jpeg_karo_coz(j);
            EXPECT_EQ(s.pikseller, rgb_coz(j, d.w, d.h)) << d.ad << " " << kalite;
        }
    // Fewer pixels than the size: the rest are black.
    auto kisa = gurultu(64 * 8, 5);
    auto tam = kisa;
    // Keeps five of the eight rows; the reference has the same five with the last three set to
    // zero.
    kisa.resize(64 * 5);
    std::fill(tam.begin() + 64 * 5, tam.end(), 0u);
    EXPECT_EQ(jpeg_kodla(kisa.data(), kisa.size(), 64, 8, 70), rgb_jpeg(tam, 64, 8, 70));
}
