/*
 * Checks the drawing of the whole window into a plain pixel buffer, read back at chosen points.
 * Pencere keeps the buffer and the state that lasts between redraws, and its ciz runs one full
 * composition: frame, panel, toolbar and cards. The layout, scaling and copying steps behind it
 * are also tested alone, with numbers small enough to work out by hand. The remaining tests cover
 * the screen dump, from its threshold text to the written PPM file, and the approval countdown.
 */
#include "goruntuleyici/pencere_resmi.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace uygulama;

namespace {

struct Pencere {
    std::vector<std::uint32_t> p;
    std::size_t W, H;
    ResimDurumu resim;
    DosyaPaneli panel;
    AracCubugu arac = arac_cubugu_yeni("ofis-pc");
    // Every pixel starts as 0xABCDEF, so a place that ciz leaves undrawn cannot pass for one of
    // the expected colours.
    Pencere(std::size_t w, std::size_t h) : p(w * h, 0xABCDEF), W(w), H(h) {}
    TuvalGorunumu g() { return tuval_gorunumu(p, W, H); }
    std::uint32_t at(double x, double y) const { return p[std::size_t(y) * W + std::size_t(x)]; }
    std::optional<Alan> ciz(const PencereIcerigi& i, double s = 1) {
        return pencere_resmini_olustur(g(), s, resim, panel, *yazi_tipi_al(), arac, i);
    }
};

struct Kare {
    std::vector<std::uint32_t> p;
    std::uint32_t w, h;
    // The parameters hide the members of the same name, so p, which is declared and therefore
    // built first, is sized from set values. Widening w first keeps the product from overflowing
    // 32 bits.
    Kare(std::uint32_t w, std::uint32_t h, std::uint32_t renk) : p(std::size_t(w) * h, renk), w(w), h(h) {}
    KareGorunumu g() const { return {p, w, h}; }
};

}  // namespace

TEST(PencereResmi, LetterboxedFit) {
    // The second row worked through: the panel takes 440 of 1000 columns and the bar 40 of 800
    // rows, leaving 560 × 760. The width limits the scale, so the frame becomes 560 × 315, and
    // half the spare height, 222.5, is cut to 222. Where the bar leaves no height at all, the
    // picture still keeps a tiny size of 2 × 1, never zero.
    struct Durum {
        double W, H, s;
        bool panel;
        std::uint32_t fw, fh;
        Alan alan;
        std::uint32_t iw, ih;
    } durumlar[] = {
        {1280, 800, 1, false, 1920, 1080, {0, 60, 1280, 720}, 1280, 720},
        // Whole pixels: the drawn rectangle, its origin rounded down.
        {1000, 800, 1, true, 1920, 1080, {0, 40 + 222, 560, 315}, 560, 315},
        {600, 800, 1, true, 1920, 1080, {0, 40 + 312, 240, 135}, 240, 135},
        {1280, 800, 1, false, 1000, 1000, {(1280 - 760) / 2.0, 40, 760, 760}, 760, 760},
        {2560, 1600, 2, false, 1280, 720, {0, 80 + (1520 - 1440) / 2.0, 2560, 1440}, 2560, 1440},
        {10, 30, 1, false, 1920, 1080, {4, 40, 2, 1}, 2, 1},  // no room under the bar
        // 1280 × 720 in 1333 × 777: s = 737 / 720, and an origin of 39.999... was the row under the bar.
        {1333, 777, 1, false, 1280, 720, {(1333 - 1310) / 2, 40, 1310, 737}, 1310, 737},
    };
    for (const auto& d : durumlar) {
        const ResimYerlesimi y = resim_yerlesimi(d.W, d.H, ust_bant(d.s), panel_payi(d.panel, d.s, d.W), d.fw, d.fh);
        EXPECT_NEAR(y.alan.x, d.alan.x, 1e-9) << d.W;
        EXPECT_NEAR(y.alan.y, d.alan.y, 1e-9) << d.W;
        EXPECT_NEAR(y.alan.genislik, d.alan.genislik, 1e-9) << d.W;
        EXPECT_NEAR(y.alan.yukseklik, d.alan.yukseklik, 1e-9) << d.W;
        EXPECT_EQ(y.hedef_genislik, d.iw) << d.W;
        EXPECT_EQ(y.hedef_yukseklik, d.ih) << d.W;
    }
    EXPECT_EQ(ust_bant(1.25), 50);
    EXPECT_EQ(ust_bant(1.5), 60);
    EXPECT_EQ(panel_payi(false, 1, 1000), 0);
    EXPECT_EQ(panel_payi(true, 1, 1000), 440);
    // In a narrow window the panel gives way: 360 instead of 440, so 240 columns stay for the
    // frame.
    EXPECT_EQ(panel_payi(true, 1, 600), 360);
}

TEST(PencereResmi, TheFrameIsDrawnBelowTheToolbarInTheFreeArea) {
    Pencere p(1280, 800);
    const Kare k(1920, 1080, 0x336699);
    PencereIcerigi i;
    i.kare = k.g();
    i.kare_sayaci = 1;
    EXPECT_FALSE(p.ciz(i));
    // Below the bar 760 rows are free and the picture needs 720, so 20 stay empty above and below:
    // it covers rows 60 to 779, which the pixel checks probe on both sides.
    EXPECT_EQ(p.resim.resim_alani, (Alan{0, 60, 1280, 720}));
    EXPECT_EQ(p.at(640, 20), renk::ZEMIN);         // toolbar
    EXPECT_EQ(p.at(640, 45), PENCERE_ZEMINI);      // letterbox margin
    EXPECT_EQ(p.at(640, 59), PENCERE_ZEMINI);
    EXPECT_EQ(p.at(640, 60), 0x336699u);
    EXPECT_EQ(p.at(0, 779), 0x336699u);
    EXPECT_EQ(p.at(1279, 400), 0x336699u);
    EXPECT_EQ(p.at(640, 780), PENCERE_ZEMINI);
    EXPECT_EQ(p.arac.bolgeler.front().tur, AracEylemi::Bitir);

    // No frame yet: background and toolbar only, and the pointer rectangle stays.
    Pencere bos(640, 480);
    bos.ciz({});
    EXPECT_EQ(bos.at(320, 300), PENCERE_ZEMINI);
    EXPECT_EQ(bos.resim.resim_alani, (Alan{0, 0, 1, 1}));
    // A frame without pixels counts as none.
    const Kare sifir(0, 0, 0);
    // A 0 × 0 frame has no size to scale by, so it has to be set aside before the layout divides
    // by it.
    i.kare = sifir.g();
    bos.ciz(i);
    EXPECT_EQ(bos.at(320, 300), PENCERE_ZEMINI);
}

TEST(PencereResmi, ResampleIsCachedByFrameNumberAndSize) {
    Kare k(400, 200, 0x112233);
    OlcekOnbellegi o;
    // The address is kept as well as the content, to tell a reused buffer from a new one with
    // equal pixels.
    const auto* ilk = &olcekli_kare(o, k.g(), 200, 100, 7);
    EXPECT_EQ((*ilk)[0], 0x112233u);
    // Same number and size: the copy is kept even though the source changed.
    std::fill(k.p.begin(), k.p.end(), 0x445566);
    EXPECT_EQ(olcekli_kare(o, k.g(), 200, 100, 7)[0], 0x112233u);
    EXPECT_EQ(&olcekli_kare(o, k.g(), 200, 100, 7), ilk);
    // A new frame number or a new size rebuilds it.
    EXPECT_EQ(olcekli_kare(o, k.g(), 200, 100, 8)[0], 0x445566u);
    // The number stays at 8 from here, so the new size alone must cause the rebuild.
    std::fill(k.p.begin(), k.p.end(), 0x778899);
    const auto& yeni = olcekli_kare(o, k.g(), 100, 50, 8);
    EXPECT_EQ(yeni.size(), 5000u);
    EXPECT_EQ(yeni[0], 0x778899u);
}

TEST(PencereResmi, CopyIsClippedToTheCanvas) {
    std::vector<std::uint32_t> t(10 * 6, 0);
    const std::vector<std::uint32_t> r(4 * 4, 5);
    // The fractional origin is cut to (8, 4), which leaves 2 columns and 2 rows of the 4 × 4
    // picture inside: the 4 pixels counted below.
    resmi_kopyala(tuval_gorunumu(t, 10, 6), r, 4, 4, 8.9, 4.2);
    int n = 0;
    for (std::size_t y = 0; y < 6; ++y)
        for (std::size_t x = 0; x < 10; ++x) {
            EXPECT_EQ(t[y * 10 + x] == 5, x >= 8 && y >= 4) << x << "," << y;
            n += t[y * 10 + x] == 5;
        }
    EXPECT_EQ(n, 4);
    resmi_kopyala(tuval_gorunumu(t, 10, 6), r, 4, 4, 20, 0);
    // From (-2, -3) only the picture's last row and its last two columns reach the canvas, at (0,
    // 0) and (1, 0); pixel (1, 1) must stay 0.
    resmi_kopyala(tuval_gorunumu(t, 10, 6), r, 4, 4, -2, -3);
    EXPECT_EQ(t[0], 5u);
    EXPECT_EQ(t[1 * 10 + 1], 0u);
}

TEST(PencereResmi, CompositionOrder) {
    Pencere p(1000, 700);
    const Kare k(1920, 1080, 0x336699);
    p.panel.acik = true;
    p.panel.ogeler = {{"a", true, 0, 0}};
    p.arac.dosyalar_var = p.arac.panel_acik = true;
    AktarimGorunumu kart;
    kart.biten = 1, kart.toplam = 2;
    PencereIcerigi i;
    i.kare = k.g();
    i.kare_sayaci = 3;
    i.kart = kart;
    i.onay_kalan_saniye = 12;
    const auto kart_alani = p.ciz(i);
    ASSERT_TRUE(kart_alani);
    // Above the panel's footer, which stays in sight.
    EXPECT_EQ(*kart_alani, (Alan{1000 - 376, 700 - 100 - 52, 360, 84}));
    // The card ends at 548 + 84 = 632, and the footer begins at 648.
    EXPECT_LE(kart_alani->y + kart_alani->yukseklik, 700 - 52);
    // The frame fits the 560 columns left of the panel; the panel covers the right edge.
    EXPECT_EQ(p.resim.resim_alani.genislik, 560);
    // The frame is 560 × 315 here and starts at row 40 + 172 = 212, so the points at rows 230, 250
    // and 360 lie inside it.
    EXPECT_EQ(p.at(100, 360), 0x336699u);
    EXPECT_EQ(p.at(560, 200), renk::AYIRAC);  // the panel's left border
    EXPECT_EQ(p.at(559, 230), 0x336699u);
    EXPECT_EQ(p.at(980, 300), renk::ZEMIN);
    EXPECT_EQ(p.at(500, 20), renk::ZEMIN);   // the toolbar over everything at the top
    // Regions: the toolbar's, then the card's, then the approval card's.
    ASSERT_GE(p.arac.bolgeler.size(), 4u);
    EXPECT_EQ(p.arac.bolgeler.front().tur, AracEylemi::Bitir);
    EXPECT_EQ(p.arac.bolgeler[p.arac.bolgeler.size() - 2].tur, AracEylemi::KartKapat);
    EXPECT_EQ(p.arac.bolgeler.back().tur, AracEylemi::OnayIptal);
    // The approval card is drawn last, over the frame and the panel.
    EXPECT_EQ(p.at(400, 300), renk::ZEMIN);
    EXPECT_EQ(p.at(400, 250), 0x336699u);
    // A redraw rebuilds the regions instead of adding to them.
    const std::size_t n = p.arac.bolgeler.size();
    p.ciz(i);
    EXPECT_EQ(p.arac.bolgeler.size(), n);
}

TEST(PencereResmi, NumbersOfTheDumpVariable) {
    // One leading plus and leading zeros are accepted, up to the largest 32-bit value. Overflow
    // gives nullopt instead of wrapping, and so do spaces, a minus sign, trailing letters and
    // digits outside ASCII.
    struct Durum {
        const char* metin;
        std::optional<std::uint32_t> sayi;
    } durumlar[] = {
        {"0", 0u}, {"+5", 5u}, {"007", 7u}, {"4294967295", 4294967295u}, {"+4294967295", 4294967295u},
        {"4294967296", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"-1", std::nullopt}, {"++1", std::nullopt},
        {"1a", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"٣", std::nullopt},
    };
    for (const auto& d : durumlar) EXPECT_EQ(sayi_coz(d.metin), d.sayi) << d.metin;
    EXPECT_EQ(ekran_dokumu_esigi(nullptr), 3u);
    // 0 is a valid threshold of its own and must not fall back to 3, as an unset or unreadable
    // value does.
    EXPECT_EQ(ekran_dokumu_esigi("0"), 0u);
    EXPECT_EQ(ekran_dokumu_esigi("12"), 12u);
    EXPECT_EQ(ekran_dokumu_esigi("on iki"), 3u);
    EXPECT_EQ(ekran_dokumu_esigi("\xFF"), 3u);
}

TEST(PencereResmi, PpmOfTheComposedPicture) {
    std::vector<std::uint32_t> t = {0x010203, 0xA0B0C0, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
    // Each pixel becomes three bytes, red first from the high end: 0xA0B0C0 gives A0, B0, C0. Six
    // pixels make the 18 bytes after the header.
    const auto b = ppm_kodla(tuval_gorunumu(t, 3, 2));
    const std::string baslik = "P6 3 2 255\n";
    ASSERT_EQ(b.size(), baslik.size() + 18);
    EXPECT_EQ(std::string(b.begin(), b.begin() + std::ptrdiff_t(baslik.size())), baslik);
    const std::vector<std::uint8_t> veri(b.begin() + std::ptrdiff_t(baslik.size()), b.end());
    EXPECT_EQ(veri, (std::vector<std::uint8_t>{1, 2, 3, 0xA0, 0xB0, 0xC0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0x12, 0x34, 0x56}));

    // The process id keeps test runs going on at the same time from writing to one file.
    const auto yol = std::filesystem::temp_directory_path() / ("norvu-dokum-" + std::to_string(::getpid()) + ".ppm");
    ASSERT_TRUE(ekran_dokumu_yaz(yol.string(), tuval_gorunumu(t, 3, 2)));
    std::ifstream d(yol, std::ios::binary);
    const std::vector<std::uint8_t> okunan((std::istreambuf_iterator<char>(d)), std::istreambuf_iterator<char>());
    EXPECT_EQ(okunan, b);
    std::filesystem::remove(yol);
    EXPECT_FALSE(ekran_dokumu_yaz("/olmayan/klasor/dokum.ppm", tuval_gorunumu(t, 3, 2)));
}

TEST(PencereResmi, ApprovalSecondsLeft) {
    EXPECT_EQ(onay_kalan(30, 0), 30u);
    EXPECT_EQ(onay_kalan(30, 29), 1u);
    EXPECT_EQ(onay_kalan(30, 30), 0u);
    // Elapsed time far past the limit must stop at 0, where an unsigned subtraction would wrap to
    // a huge count.
    EXPECT_EQ(onay_kalan(30, 1'000'000'000'000), 0u);
}
