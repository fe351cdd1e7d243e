/*
 * Tests the H.264 path from a BGRA frame to encoded bytes and back to a canvas, together with the
 * choice between a hardware encoder and OpenH264. The round trips draw a synthetic desktop, pass
 * it through kare_kodla and kare_coz, and compare colours with a tolerance because the coding is
 * lossy. Encoder and decoder keep state between frames, so the steps inside a test build on each
 * other. The environment variable NORVU_KODLAYICI is read when an encoder object is made and has
 * to be set or cleared before that. Hardware is played by BetikMedya, whose scripted devices
 * succeed or fail at a chosen step.
 */
#include "goruntu/kodlama.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "temel/hata.hpp"
#include "cekirdek/test/destek/mf_betik.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;
using sinama::BetikMedya;

namespace {

// Desktop-like content: a gradient, a few flat panels and text-like stripes.
Kare masaustu_karesi(std::uint32_t g, std::uint32_t y, int kayma = 0) {
    Kare k;
    k.genislik = g;
    k.yukseklik = y;
    // Four bytes a pixel in the order blue, green, red, alpha, with no gap between rows.
    k.baytlar.resize(std::size_t(g) * y * 4);
    for (std::uint32_t sy = 0; sy < y; ++sy)
        for (std::uint32_t sx = 0; sx < g; ++sx) {
            std::uint8_t* p = &k.baytlar[(std::size_t(sy) * g + sx) * 4];
            p[0] = std::uint8_t(sx * 255 / g);
            p[1] = std::uint8_t(sy * 255 / y);
            p[2] = 120;
            p[3] = 255;
            if (sx > g / 4 && sx < g / 2 && sy > y / 4 && sy < y / 2) p[0] = p[1] = p[2] = 240;
            // Dark stripes 3 pixels wide, repeating every 21, in every other band of 12 rows.
            // Raising `kayma` by one moves them a pixel to the left, so successive frames differ a
            // little, as in real use.
            if (((sx + std::uint32_t(kayma)) / 3) % 7 == 0 && (sy / 12) % 2 == 0 && sx < g / 3) p[0] = p[1] = p[2] = 20;
        }
    return k;
}

// Mean absolute difference of the colour channels between a frame and a decoded canvas.
double ortalama_fark(const Kare& k, const Tuval& t) {
    double toplam = 0;
    for (std::uint32_t y = 0; y < k.yukseklik; ++y)
        for (std::uint32_t x = 0; x < k.genislik; ++x) {
            const std::uint8_t* p = &k.baytlar[(std::size_t(y) * k.genislik + x) * 4];
            // The canvas packs a pixel as 0xRRGGBB. Its own width is the stride here while the
            // loops run over the frame's size, so a canvas padded from 641 to 642 columns still
            // lines up.
            const std::uint32_t q = t.pikseller[std::size_t(y) * t.genislik + x];
            toplam += std::abs(int(p[2]) - int((q >> 16) & 0xFF)) + std::abs(int(p[1]) - int((q >> 8) & 0xFF)) +
                      std::abs(int(p[0]) - int(q & 0xFF));
        }
    // The result is on the 0 to 255 scale of one channel. The frame must not be empty, or this
    // divides by zero.
    return toplam / (3.0 * k.genislik * k.yukseklik);
}

// The variable is set only while the encoder object is made: the choice is kept in the object, and
// later tests must not inherit the setting.
Kodlayici yazilim_kodlayici() {
    ::setenv("NORVU_KODLAYICI", "yazilim", 1);
    auto k = kodlayici_yeni();
    ::unsetenv("NORVU_KODLAYICI");
    return k;
}

}  // namespace

// The low five bits of the byte after a start code are the NAL unit type, and 5 is an IDR slice:
// 0x65 gives 5, 0x41 gives 1. The third case has parameter sets (types 7 and 8) in front, so the
// search has to go on past the first unit.
TEST(AnahtarKare, FindsIdrSlices) {
    struct Durum {
        Baytlar b;
        bool beklenen;
    } durumlar[] = {
        {{0, 0, 0, 1, 0x65, 0x88}, true},
        {{0, 0, 1, 0x41, 0x9A}, false},
        {{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0xB8}, true},
        {{0x41, 0x9A, 0, 0, 0, 1}, false},  // a start code at the very end, no header byte
        {{0, 0, 1}, false},
        {{}, false},
    };
    for (const auto& d : durumlar) EXPECT_EQ(anahtar_kare_mi(d.b), d.beklenen);
}

TEST(RenkDonusumu, DecoderColourFormula) {
    EXPECT_EQ(yuv_rgb(16, 128, 128), 0x000000u);
    // Luma runs from 16 (black) to 235 (white), and chroma 128 means no colour. (126 - 16) * 255 /
    // 219 is about 128, or 0x80.
    EXPECT_EQ(yuv_rgb(126, 128, 128), 0x808080u);
    EXPECT_EQ(yuv_rgb(235, 128, 128), 0xFFFFFFu);
    EXPECT_EQ(yuv_rgb(0, 128, 128), 0x000000u);    // clamped below
    EXPECT_EQ(yuv_rgb(255, 128, 128), 0xFFFFFFu);  // and above
    // 82 is the luma of full red: 66 * 255 / 256 rounds to 66, plus the offset 16.
    EXPECT_EQ(yuv_rgb(82, 90, 240), 0xFF0000u);    // pure red comes back
}

TEST(RenkDonusumu, BgraToI420PadsOddSizes) {
    Kare k;
    k.genislik = 3;
    k.yukseklik = 1;
    // white, black, white
    k.baytlar = {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    Baytlar y, u, v;
    // White becomes (66 + 129 + 25) * 255 >> 8 = 219, plus 16 = 235; black is just the offset 16.
    bgra_i420(k, y, u, v);
    // 4 x 2: the last column and the second row repeat.
    EXPECT_EQ(y, (Baytlar{235, 16, 235, 235, 235, 16, 235, 235}));
    // Left block: two white, two black -> averages (510 + 2) >> 2 = 128; right block white.
    EXPECT_EQ(u, (Baytlar{128, 128}));
    EXPECT_EQ(v, (Baytlar{128, 128}));
    // The grey that a mixed block averages to: 220 * 128 >> 8 = 110, plus 16 = 126, the same value
    // that yuv_rgb turns back into 0x808080 above.
    const std::uint8_t Y128 = std::uint8_t(((66 * 128 + 129 * 128 + 25 * 128) >> 8) + 16);
    EXPECT_EQ(Y128, 126);
}

TEST(OranDegisimi, MaximumFirstWhenTheRateGoesUp) {
    using enum OranSecenegi;
    // Between the two settings the target must not pass the maximum. Going from 1000 to 1200 with
    // the target first would put 1200 over a maximum still meant for 1000; going down, the
    // opposite order avoids the same clash.
    EXPECT_EQ(oran_secenek_sirasi(1000, 1200), (std::vector{AzamiBitHizi, BitHizi, KareHizi}));
    EXPECT_EQ(oran_secenek_sirasi(1200, 1000), (std::vector{BitHizi, AzamiBitHizi, KareHizi}));
    EXPECT_EQ(oran_secenek_sirasi(1000, 1000), (std::vector{BitHizi, AzamiBitHizi, KareHizi}));
}

TEST(OranDegisimi, RebuildOnlyForALargeChangeAfterFiveSeconds) {
    auto k = yazilim_kodlayici();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(yeniden_kurulum_gerekli(k, 1000, 30, t0));  // no encoder yet
    // The first frame builds the encoder and fixes the 1000 kbit/s and 30 fps that the table below
    // is measured against.
    kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
    // Times are counted from the recorded build, not from t0, so the time spent encoding cannot
    // shift a case over the limit.
    const auto kuruldu = *k.kuruldu;
    // A rate change has to be more than half of the built rate: 1500 differs by exactly 500 and
    // stays, 1501 goes over. A different frame rate is enough by itself, but both have to wait out
    // the five seconds.
    struct Durum {
        std::uint32_t kbit;
        std::uint8_t fps;
        std::chrono::milliseconds sonra;
        bool beklenen;
    } durumlar[] = {
        {1000, 30, 10s, false},   // nothing changed
        {2000, 30, 6s, true},     // +100 % after 6 s
        {2000, 30, 4s, false},    // too soon
        {1500, 30, 6s, false},    // +50 % is not more than half
        {1501, 30, 6s, true},
        {400, 30, 6s, true},      // -60 %
        {1000, 20, 6s, true},     // another frame rate
        {1000, 20, -1s, false},   // a clock before the build time
    };
    // The rows share one encoder, so asking the question must not change its recorded settings.
    for (const auto& d : durumlar)
        EXPECT_EQ(yeniden_kurulum_gerekli(k, d.kbit, d.fps, kuruldu + d.sonra), d.beklenen)
            << d.kbit << " " << int(d.fps) << " " << d.sonra.count();
}

TEST(H264, RoundTripAt720p) {
    // One encoder and one decoder serve all three frames, because the second and third are coded
    // against earlier ones.
    auto k = yazilim_kodlayici();
    auto c = cozucu_yeni();
    for (int i = 0; i < 3; ++i) {
        const Kare kare = masaustu_karesi(1280, 720, i);
        const auto s = kare_kodla(k, kare, 3000, 30, false);
        ASSERT_FALSE(s.baytlar.empty());
        EXPECT_EQ(s.anahtar, i == 0);
        // The encoder's own flag and a scan of the bytes have to agree.
        EXPECT_EQ(anahtar_kare_mi(s.baytlar), i == 0);
        // Each frame comes out of the decoder at once.
        const auto t = kare_coz(c, s.baytlar);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->genislik, 1280u);
        ASSERT_EQ(t->yukseklik, 720u);
        // 6 of 255 leaves room for quantisation and halved chroma, but not for swapped channels or
        // a shifted picture.
        EXPECT_LT(ortalama_fark(kare, *t), 6.0);
    }
    EXPECT_EQ(kodlayici_adi(k), "OpenH264");
}

TEST(H264, OddSizeIsPaddedByRepeatingTheEdge) {
    auto k = yazilim_kodlayici();
    auto c = cozucu_yeni();
    const Kare kare = masaustu_karesi(641, 361);
    const auto s = kare_kodla(k, kare, 2000, 30, false);
    const auto t = kare_coz(c, s.baytlar);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->genislik, 642u);
    EXPECT_EQ(t->yukseklik, 362u);
    // The comparison covers only the 641 x 361 source pixels; the padding is checked on its own
    // below.
    EXPECT_LT(ortalama_fark(kare, *t), 6.0);
    // The padding column repeats the last one.
    double fark = 0;
    // Compares blue in source column 640, the last one, with blue in canvas column 641, the added
    // one, over the source rows.
    for (std::uint32_t y = 0; y < 361; ++y)
        fark += std::abs(int(kare.baytlar[(std::size_t(y) * 641 + 640) * 4]) - int(t->pikseller[std::size_t(y) * 642 + 641] & 0xFF));
    EXPECT_LT(fark / 361, 6.0);
}

TEST(H264, ForcedKeyframeSizeChangeAndRateChanges) {
    auto k = yazilim_kodlayici();
    auto c = cozucu_yeni();
    ASSERT_TRUE(kare_coz(c, kare_kodla(k, masaustu_karesi(640, 360), 1500, 30, false).baytlar));
    // This frame is checked but never handed to the decoder. The forced keyframe that follows does
    // not refer to it, so the decoder can go on from there.
    const auto p = kare_kodla(k, masaustu_karesi(640, 360, 1), 1500, 30, false);
    EXPECT_FALSE(p.anahtar);
    EXPECT_FALSE(anahtar_kare_mi(p.baytlar));
    const auto z = kare_kodla(k, masaustu_karesi(640, 360, 2), 1500, 30, true);
    EXPECT_TRUE(z.anahtar);
    EXPECT_TRUE(anahtar_kare_mi(z.baytlar));
    ASSERT_TRUE(kare_coz(c, z.baytlar));

    // Small rate and frame-rate changes are applied in place: no rebuild, no keyframe.
    const auto r = kare_kodla(k, masaustu_karesi(640, 360, 3), 1200, 20, false);
    EXPECT_FALSE(r.anahtar);
    // These two fields follow the latest request, while the settings record keeps the values of
    // the build.
    EXPECT_EQ(k.kbit, 1200u);
    EXPECT_EQ(k.fps, 20);
    EXPECT_EQ(k.ayar_kbit, 1500u);  // the settings record stays as built
    // Capped in place at 40 Mbit/s.
    EXPECT_FALSE(kare_kodla(k, masaustu_karesi(640, 360, 4), 50000, 20, false).anahtar);
    // The requested rate is recorded, not the capped one.
    EXPECT_EQ(k.kbit, 50000u);

    // A new size re-initialises with an IDR, which the decoder follows.
    const auto b = kare_kodla(k, masaustu_karesi(320, 180), 50000, 20, false);
    EXPECT_TRUE(anahtar_kare_mi(b.baytlar));
    const auto t = kare_coz(c, b.baytlar);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->genislik, 320u);
}

TEST(H264, EncoderSizeLimit) {
    struct Durum {
        // The limit goes by side lengths in either orientation, not by area: 2162 x 2162 has far
        // fewer pixels than 3840 x 2160 but fits neither way, as both sides exceed 2160.
        std::uint32_t g, y;
        bool kabul;
    } durumlar[] = {{3840, 2160, true}, {2160, 3840, true}, {3842, 2160, false}, {2162, 2162, false}};
    for (const auto& d : durumlar) {
        auto k = yazilim_kodlayici();
        Kare kare;
        kare.genislik = d.g;
        kare.yukseklik = d.y;
        kare.baytlar.assign(std::size_t(d.g) * d.y * 4, 90);
        if (d.kabul) {
            EXPECT_FALSE(kare_kodla(k, kare, 8000, 30, false).baytlar.empty()) << d.g << "x" << d.y;
        } else {
            try {
                kare_kodla(k, kare, 8000, 30, false);
                // Without this, an encoder that accepted the size would let the case pass
                // unnoticed.
                ADD_FAILURE() << d.g << "x" << d.y;
            } catch (const Hata& h) {
                EXPECT_STREQ(h.what(), "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
            }
        }
    }
}

TEST(H264, GarbageIsADecoderErrorOrNoPicture) {
    auto c = cozucu_yeni();
    Baytlar cop(200);
    for (std::size_t i = 0; i < cop.size(); ++i) cop[i] = std::uint8_t(i * 37 + 11);
    // A start code and an IDR header make the decoder take the junk for a picture instead of
    // skipping it.
    cop[0] = 0, cop[1] = 0, cop[2] = 0, cop[3] = 1, cop[4] = 0x65;
    try {
        // Both no picture and a Hata are accepted; any other exception fails the test.
        EXPECT_FALSE(kare_coz(c, cop));
    } catch (const Hata&) {
    }
    // The decoder stays usable.
    auto k = yazilim_kodlayici();
    EXPECT_TRUE(kare_coz(c, kare_kodla(k, masaustu_karesi(320, 180), 1000, 30, false).baytlar));
}

// ---------------------------------------------------------------- hardware first, then software for good

TEST(KodlayiciSecimi, WithoutHardwareTheFirstFrameSaysSoAndUsesOpenH264) {
    ::unsetenv("NORVU_KODLAYICI");
    auto k = kodlayici_yeni();
    EXPECT_TRUE(k.donanim_izinli);
    testing::internal::CaptureStderr();
    const auto s = kare_kodla(k, masaustu_karesi(320, 180), 1000, 30, false);
    // The second frame is encoded inside the capture as well, so the exact match below also shows
    // that the message is printed only once.
    kare_kodla(k, masaustu_karesi(320, 180, 1), 1000, 30, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Donanım kodlayıcısı açılamadı, OpenH264 kullanılıyor: donanım H.264 kodlayıcısı yok\n");
    EXPECT_TRUE(s.anahtar);
    EXPECT_TRUE(anahtar_kare_mi(s.baytlar));
    // Permission is withdrawn after the failed attempt, which keeps later frames from trying
    // hardware again.
    EXPECT_FALSE(k.donanim_izinli);
    EXPECT_EQ(kodlayici_adi(k), "OpenH264");
}

TEST(KodlayiciSecimi, OnlyTheExactValueForbidsHardware) {
    // The match is exact: upper case, the spelling with dotless ı, and an empty value all leave
    // hardware allowed. nullptr stands for an unset variable.
    struct Durum {
        const char* deger;
        bool izinli;
    } durumlar[] = {{"yazilim", false}, {"YAZILIM", true}, {"yazılım", true}, {"", true}, {nullptr, true}};
    for (const auto& d : durumlar) {
        if (d.deger)
            ::setenv("NORVU_KODLAYICI", d.deger, 1);
        else
            ::unsetenv("NORVU_KODLAYICI");
        // A new script for each row starts the listing count at zero. It is declared before the
        // encoder so that it outlives it.
        BetikMedya m;
        auto k = kodlayici_yeni(m);
        EXPECT_EQ(k.donanim_izinli, d.izinli) << (d.deger ? d.deger : "(yok)");
        testing::internal::CaptureStderr();
        kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
        testing::internal::GetCapturedStderr();
        // When hardware is forbidden the devices are not even listed.
        EXPECT_EQ(m.listeleme, d.izinli ? 1 : 0);
    }
    ::unsetenv("NORVU_KODLAYICI");
}

TEST(KodlayiciSecimi, HardwareEncoderThenFallbackForGood) {
    ::unsetenv("NORVU_KODLAYICI");
    BetikMedya m;
    auto b = m.ekle("Sınama Donanımı");
    b->kendiliginden = true;
    // One input request is queued before each opening of the device, here and again before the
    // size change.
    b->olaylar = {OLAY_GIRDI_ISTEGI};
    auto k = kodlayici_yeni(m);

    testing::internal::CaptureStderr();
    const auto ilk = kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Donanım kodlayıcısı: Sınama Donanımı\n");
    EXPECT_EQ(ilk.baytlar, b->kendiliginden_cikti);
    EXPECT_TRUE(ilk.anahtar);
    EXPECT_EQ(b->ayarlar[KodlayiciAyari::AnahtarKareZorla].size(), 1u);  // a new encoder starts with a keyframe
    EXPECT_EQ(kodlayici_adi(k), "Sınama Donanımı");

    // An empty output is (empty, false).
    b->kendiliginden_cikti = {};
    const auto bos = kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
    EXPECT_TRUE(bos.baytlar.empty());
    EXPECT_FALSE(bos.anahtar);

    // Another size: the open encoder is closed and a new one opened, forced to a keyframe.
    b->kendiliginden_cikti = {0, 0, 1, 0x41, 0x9A};
    b->olaylar = {OLAY_GIRDI_ISTEGI};
    // Clears the call log so that its first entry is the first call caused by the size change:
    // ending the old stream.
    b->kayit.clear();
    testing::internal::CaptureStderr();
    kare_kodla(k, masaustu_karesi(32, 32), 1000, 30, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(b->kayit.front(), "akis_sonu");
    // One forced keyframe for each opening; the frame in between added none.
    EXPECT_EQ(b->ayarlar[KodlayiciAyari::AnahtarKareZorla].size(), 2u);
    EXPECT_EQ(m.listeleme, 2);

    // A failure of the hardware encoder: OpenH264 takes the same frame, and keeps every later one.
    b->basarisiz_adim = "girdi";
    testing::internal::CaptureStderr();
    // The caller gets a usable result although the hardware failed. It is a keyframe because the
    // software encoder starts fresh and has nothing to refer to.
    const auto yedek = kare_kodla(k, masaustu_karesi(32, 32), 1000, 30, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Donanım kodlayıcısı hata verdi, OpenH264'e geçiliyor: girdi reddedildi\n");
    EXPECT_TRUE(yedek.anahtar);
    EXPECT_TRUE(anahtar_kare_mi(yedek.baytlar));
    EXPECT_FALSE(k.donanim_izinli);
    EXPECT_EQ(kodlayici_adi(k), "OpenH264");
    // The device would work again and the new size calls for a new encoder, yet the listing count
    // stays at 2: the fallback is not undone.
    b->basarisiz_adim.reset();
    kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
    EXPECT_EQ(m.listeleme, 2);
}

TEST(KodlayiciSecimi, HardwareThatCannotOpenFallsBackAtOnce) {
    ::unsetenv("NORVU_KODLAYICI");
    BetikMedya m;
    // Fails while opening, before any frame goes in. That gives the "açılamadı" message with the
    // device name, unlike the "hata verdi" message for an encoder that breaks later.
    m.ekle("Bozuk")->basarisiz_adim = "etkinlestir";
    auto k = kodlayici_yeni(m);
    testing::internal::CaptureStderr();
    const auto s = kare_kodla(k, masaustu_karesi(64, 64), 1000, 30, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Donanım kodlayıcısı açılamadı, OpenH264 kullanılıyor: Bozuk: etkinlestir reddedildi\n");
    EXPECT_TRUE(s.anahtar);
    EXPECT_FALSE(k.donanim_izinli);
}
