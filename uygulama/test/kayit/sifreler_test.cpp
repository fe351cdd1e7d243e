/*
 * Covers the two password stores: the single permanent password, and the saved passwords looked up
 * by target. Both are kept sealed on disk, so the tests also search the raw bytes for the plain
 * text. Targets pass through sifre_anahtari first, which lets different spellings of one number or
 * name share an entry. Damaged files read as if nothing were stored, and their content is moved to
 * a name ending in .bozuk instead of being lost.
 */
#include "kayit/sifreler.hpp"

#include <gtest/gtest.h>

#include "sistem/muhur.hpp"
#include "kayit/veri.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

class KaliciSifre : public VeriOrtami {};

TEST_F(KaliciSifre, LengthIsCountedInScalarsAndTheTextIsStoredUnchanged) {
    try {
        kalici_sifre_kaydet("1234567");
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.metin(), "Kalıcı şifre en az 8 karakter olmalı");
    }
    EXPECT_FALSE(fs::exists(kalici_sifre_yolu()));
    // Eight letters of two bytes each: 16 bytes, but 8 scalars, which is exactly the minimum.
    kalici_sifre_kaydet("şşşşşşşş");
    EXPECT_EQ(kalici_sifre_oku(), "şşşşşşşş");
    // The outer spaces count and are kept. Trimmed, the text would have 6 characters and be
    // refused.
    kalici_sifre_kaydet(" 123456 ");
    EXPECT_EQ(kalici_sifre_oku(), " 123456 ");
    // A refused password leaves the earlier one in force.
    EXPECT_THROW(kalici_sifre_kaydet("kısa"), cekirdek::Hata);
    EXPECT_EQ(kalici_sifre_oku(), " 123456 ");
    EXPECT_EQ(oku(kalici_sifre_yolu()).find("123456"), std::string::npos);
}

TEST_F(KaliciSifre, RemovingWorksAlsoWhenNoneIsSet) {
    // Nothing is stored yet, and removing is still not an error.
    kalici_sifre_kaydet(std::nullopt);
    kalici_sifre_kaydet("uzun bir şifre");
    kalici_sifre_kaydet(std::nullopt);
    EXPECT_FALSE(kalici_sifre_oku());
    EXPECT_FALSE(fs::exists(kalici_sifre_yolu()));
}

TEST_F(KaliciSifre, UnreadableFilesMeanNoPassword) {
    yaz(kalici_sifre_yolu(), "muhursuz");
    EXPECT_FALSE(kalici_sifre_oku());
    // This blob unseals, but 0xFF and 0xFE cannot occur in UTF-8, so the content is not taken as a
    // password.
    Baytlar blob = sistem::muhurle(Baytlar{0xFF, 0xFE, 0x41});
    yaz(kalici_sifre_yolu(), std::string(blob.begin(), blob.end()));
    EXPECT_FALSE(kalici_sifre_oku());
}

TEST_F(KaliciSifre, ADamagedFileIsSaidAndKeptAside) {
    const std::string ad = kalici_sifre_yolu().string();
    yaz(kalici_sifre_yolu(), "bozuk");
    testing::internal::CaptureStderr();
    // Reading has a side effect here: it renames the damaged file and tells the user on stderr
    // what that means for them.
    EXPECT_FALSE(kalici_sifre_oku());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"" + ad + "\" açılamadı (bozuk ya da başka bir anahtarla mühürlenmiş); \"" + ad +
                  ".bozuk\" olarak kenara alındı. Kalıcı şifre geçersiz; gözetimsiz erişim için yeniden belirleyin.\n");
    EXPECT_EQ(oku(ad + ".bozuk"), "bozuk");
    EXPECT_FALSE(fs::exists(kalici_sifre_yolu()));
}

// Spaces and hyphens drop out of numbers and a leading zero stays, so the key is text and not a
// number. Names are trimmed and put in lower case by the non-Turkish rule, hence the i with a
// combining dot.
TEST(SifreAnahtari, NumbersInAnyGroupingAndNamesInAnyCaseShareAKey) {
    struct Durum {
        const char* hedef;
        const char* anahtar;
    } durumlar[] = {
        {"123 456 789", "123456789"}, {" 123456789 ", "123456789"}, {"123-456-789", "123456789"},
        {"  Sunucu01.LOCAL ", "sunucu01.local"}, {"İSTANBUL", "i\xCC\x87stanbul"}, {"012345678", "012345678"},
    };
    for (const auto& d : durumlar) EXPECT_EQ(sifre_anahtari(d.hedef), d.anahtar) << d.hedef;
}

class KayitliSifreler : public VeriOrtami {};

TEST_F(KayitliSifreler, StoreReplaceRemove) {
    EXPECT_FALSE(kayitli_sifre_bul("123 456 789"));
    EXPECT_EQ(kayitli_sifre_sayisi(), 0u);
    kayitli_sifre_yaz("123 456 789", "birinci");
    // The same key as the line before, so this replaces the entry; with "Sunucu" the count below
    // is 2, not 3.
    kayitli_sifre_yaz("123-456-789", "ikinci");
    kayitli_sifre_yaz("Sunucu", "ucuncu");
    EXPECT_EQ(kayitli_sifre_bul("123456789"), "ikinci");
    EXPECT_EQ(kayitli_sifre_bul(" sunucu "), "ucuncu");
    EXPECT_EQ(kayitli_sifre_sayisi(), 2u);
    kayitli_sifre_yaz("123456789", std::nullopt);
    // Removing a target that has no entry is accepted silently.
    kayitli_sifre_yaz("yok", std::nullopt);
    EXPECT_FALSE(kayitli_sifre_bul("123 456 789"));
    EXPECT_EQ(kayitli_sifre_sayisi(), 1u);
    EXPECT_EQ(oku(kayitli_sifreler_yolu()).find("ucuncu"), std::string::npos);
    // The sealed content is compact JSON.
    Baytlar acik = sistem::muhru_ac(dosya_oku(kayitli_sifreler_yolu()));
    // The key is stored in its normalised form, "sunucu", not as it was typed.
    EXPECT_EQ(std::string(acik.begin(), acik.end()), R"({"sunucu":"ucuncu"})");
}

TEST_F(KayitliSifreler, AnUnreadableFileReadsEmptyAndIsKeptAsideOnTheNextWrite) {
    yaz(kayitli_sifreler_yolu(), "bozuk");
    EXPECT_EQ(kayitli_sifre_sayisi(), 0u);
    // The write starts from an empty list, yet the unreadable bytes are not overwritten: they are
    // found under the .bozuk name afterwards.
    kayitli_sifre_yaz("a", "b");
    EXPECT_EQ(oku(kayitli_sifreler_yolu().string() + ".bozuk"), "bozuk");
    EXPECT_EQ(kayitli_sifre_sayisi(), 1u);
    // A second damage keeps the first copy.
    yaz(kayitli_sifreler_yolu(), "yine bozuk");
    kayitli_sifre_yaz("a", "b");
    EXPECT_EQ(oku(kayitli_sifreler_yolu().string() + ".bozuk"), "bozuk");
    EXPECT_EQ(oku(kayitli_sifreler_yolu().string() + ".bozuk-2"), "yine bozuk");
}

TEST_F(KayitliSifreler, DeleteReportsAMissingFile) {
    // Deleting the whole store with no file present is an error, in contrast to removing a single
    // missing entry.
    EXPECT_THROW(kayitli_sifreleri_sil(), GirdiCiktiHatasi);
    kayitli_sifre_yaz("a", "b");
    kayitli_sifreleri_sil();
    EXPECT_EQ(kayitli_sifre_sayisi(), 0u);
}
