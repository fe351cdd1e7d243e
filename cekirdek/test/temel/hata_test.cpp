/*
 * Checks that baglam puts a context in front of an error's text, and that baglamla does so for an
 * exception from a call but passes a normal result through.
 */
#include "temel/hata.hpp"

#include <gtest/gtest.h>

using namespace cekirdek;

TEST(Hata, ChainIsJoinedOutermostFirst) {
    Hata ic("bağlantı reddedildi");
    Hata dis = baglam("dosya gönderilemedi", baglam("akış açılamadı", ic));
    EXPECT_STREQ(dis.what(), "dosya gönderilemedi: akış açılamadı: bağlantı reddedildi");
    // Each baglam adds one link: two contexts and the original error make 3.
    ASSERT_EQ(dis.zincir().size(), 3u);
    EXPECT_EQ(dis.kok(), "bağlantı reddedildi");
}

TEST(Hata, BaglamlaWrapsForeignExceptions) {
    try {
        baglamla("ayarlar okunamadı", []() -> int { throw std::runtime_error("izin yok"); });
        FAIL();
    } catch (const Hata& h) {
        EXPECT_EQ(h.metin(), "ayarlar okunamadı: izin yok");
    }
    EXPECT_EQ(baglamla("x", [] { return 7; }), 7);
}
