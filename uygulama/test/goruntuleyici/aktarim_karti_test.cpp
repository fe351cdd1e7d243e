#include "goruntuleyici/aktarim_karti.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

using namespace uygulama;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t MB = 1 << 20;
const PencereSaati::time_point T0 = PencereSaati::time_point{} + 1000s;

struct Kart : ::testing::Test {
    asio::io_context io;
    cekirdek::AktarimIlerlemesi kayit{io.get_executor()};
    AktarimKarti k;

    void sayac(std::uint64_t gb, std::uint64_t gt, std::uint64_t cb, std::uint64_t ct) {
        kayit.gelen_biten = gb, kayit.gelen_toplam = gt, kayit.giden_biten = cb, kayit.giden_toplam = ct;
    }
    std::optional<AktarimGorunumu> guncelle(PencereSaati::duration t) { return aktarim_karti_guncelle(k, &kayit, T0 + t); }
};

}  // namespace

TEST_F(Kart, NoRecordOrNothingToShowGivesNoCard) {
    k.kart_alani = Alan{1, 2, 3, 4};
    EXPECT_FALSE(aktarim_karti_guncelle(k, nullptr, T0));
    EXPECT_FALSE(k.kart_alani);
    k.kart_alani = Alan{1, 2, 3, 4};
    EXPECT_FALSE(guncelle(0s));
    EXPECT_FALSE(k.kart_alani);
}

TEST_F(Kart, DirectionNameAndSums) {
    kayit.gelen_ad_ata("indirilen.iso");
    kayit.giden_ad_ata("rapor.pdf");
    struct Durum {
        std::uint64_t gb, gt, cb, ct;
        bool gelen;
        const char* ad;
        std::uint64_t biten, toplam;
    } durumlar[] = {
        {0, 0, 5 * MB, 10 * MB, false, "rapor.pdf", 5 * MB, 10 * MB},           // an upload alone
        {1 * MB, 4 * MB, 5 * MB, 10 * MB, true, "indirilen.iso", 6 * MB, 14 * MB},  // both running
        {4 * MB, 4 * MB, 5 * MB, 10 * MB, false, "rapor.pdf", 9 * MB, 14 * MB},   // the download is done
        {9 * MB, 4 * MB, 0, 0, true, "indirilen.iso", 4 * MB, 4 * MB},            // done counted up to the total
    };
    for (const auto& d : durumlar) {
        k = {};
        sayac(d.gb, d.gt, d.cb, d.ct);
        const auto g = guncelle(0s);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->tur, 2);
        EXPECT_EQ(g->gelen, d.gelen);
        EXPECT_EQ(g->ad, d.ad);
        EXPECT_EQ(g->biten, d.biten);
        EXPECT_EQ(g->toplam, d.toplam);
        EXPECT_FALSE(g->hata);
    }
    kayit.hata_ata("Reddedildi: yer yok");
    EXPECT_EQ(guncelle(0s)->hata, "Reddedildi: yer yok");
}

TEST_F(Kart, CompleteCardStaysFourSecondsThenResets) {
    sayac(0, 0, 10 * MB, 10 * MB);
    kayit.hata_ata("dosya aktarılamadı");
    ASSERT_TRUE(guncelle(10s));  // the first redraw that sees it complete
    ASSERT_TRUE(guncelle(13s + 999ms));
    EXPECT_EQ(kayit.giden_toplam.load(), 10 * MB);
    EXPECT_FALSE(guncelle(14s));
    EXPECT_EQ(kayit.giden_biten.load() + kayit.giden_toplam.load() + kayit.gelen_biten.load() + kayit.gelen_toplam.load(), 0u);
    EXPECT_FALSE(kayit.hata());
    EXPECT_FALSE(k.bitis_ani || k.son_ornek || k.kapatilan_toplam || k.kart_alani);
    EXPECT_FALSE(k.hiz);
    // A transfer that falls back below its total restarts the wait.
    sayac(0, 0, 5 * MB, 10 * MB);
    ASSERT_TRUE(guncelle(20s));
    sayac(0, 0, 10 * MB, 10 * MB);
    ASSERT_TRUE(guncelle(21s));
    sayac(0, 0, 5 * MB, 12 * MB);
    ASSERT_TRUE(guncelle(24s));
    EXPECT_FALSE(k.bitis_ani);
}

TEST_F(Kart, SpeedIsSampledEveryHalfSecondAndSmoothed) {
    sayac(0, 0, 0, 100 * MB);
    EXPECT_EQ(guncelle(0s)->hiz, std::nullopt);  // no rate is shown before it was measured
    kayit.giden_biten = 1 * MB;
    EXPECT_EQ(guncelle(300ms)->hiz, std::nullopt);  // too soon: no sample
    kayit.giden_biten = 2 * MB;
    EXPECT_DOUBLE_EQ(guncelle(500ms)->hiz.value(), 4.0 * MB);  // the first rate as it is
    kayit.giden_biten = 3 * MB;
    EXPECT_DOUBLE_EQ(guncelle(1500ms)->hiz.value(), 0.6 * 4 * MB + 0.4 * 1 * MB);
    // A counter that went back (a refused file) counts as no progress; a clock that went back as no time.
    kayit.giden_biten = 1 * MB;
    EXPECT_DOUBLE_EQ(guncelle(2500ms)->hiz.value(), 0.6 * (0.6 * 4 * MB + 0.4 * 1 * MB));
    const double once = k.hiz.value();
    EXPECT_DOUBLE_EQ(guncelle(1s)->hiz.value(), once);
}

TEST_F(Kart, AStalledStartShowsARateOfZero) {
    sayac(0, 0, 0, 100 * MB);
    ASSERT_TRUE(guncelle(0s));
    EXPECT_EQ(guncelle(1s)->hiz, 0.0);  // measured: nothing came
}

TEST_F(Kart, ClosingHidesUntilTheTotalChanges) {
    sayac(1 * MB, 4 * MB, 0, 0);
    ASSERT_TRUE(guncelle(0s));
    k.kart_alani = Alan{10, 10, 360, 84};
    aktarim_kartini_kapat(k, &kayit);
    EXPECT_FALSE(k.kart_alani);
    EXPECT_FALSE(guncelle(1s));
    kayit.gelen_biten = 3 * MB;
    EXPECT_FALSE(guncelle(2s));
    kayit.giden_toplam = 1 * MB;  // a new file offered
    EXPECT_TRUE(guncelle(3s));
}

TEST_F(Kart, ClipboardCardComesFirstAndClosingRemovesIt) {
    sayac(1 * MB, 4 * MB, 0, 0);
    for (std::uint8_t tur : {0, 1}) {
        kayit.pano_karti_ata({77, 300 * MB, 12, tur});
        const auto g = guncelle(0s);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->tur, tur);
        EXPECT_EQ(g->pano_bayt, 300 * MB);
        EXPECT_EQ(g->pano_oge, 12u);
        EXPECT_EQ(g->toplam, 0u);
        EXPECT_TRUE(g->ad.empty());
    }
    aktarim_kartini_kapat(k, &kayit);
    EXPECT_EQ(kayit.pano_karti().pano_tur, 2);
    EXPECT_EQ(kayit.pano_karti().pano_kimlik, 77u);
    // The progress card is hidden too, at the total it had when closed.
    EXPECT_FALSE(guncelle(1s));
}
