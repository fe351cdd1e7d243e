/*
 * Checks how the identity is loaded from disk and how the display name, computer name and
 * downloads folder are worked out. The identity tests call kimlik_yukle, often on a file put there
 * first, and compare the returned key, the bytes on disk or the text on stderr. A second load that
 * gives the same acik shows that the identity was stored, not just made in memory.
 */
#include "kayit/yerel.hpp"

#include <gtest/gtest.h>

#include "kayit/veri.hpp"
#include "sistem/muhur.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

class Kimlik : public VeriOrtami {};

TEST_F(Kimlik, ANewIdentityIsSealedAndLoadsAgain) {
    auto a = kimlik_yukle(kimlik_yolu());
    std::string ham = oku(veri() / "kimlik.bin");
    EXPECT_EQ(ham.substr(0, 4), "BVK1");
    EXPECT_EQ(ham.find(std::string(a.tohum.begin(), a.tohum.end())), std::string::npos);
    auto b = kimlik_yukle(kimlik_yolu());
    EXPECT_EQ(a.acik, b.acik);
    EXPECT_EQ(cekirdek::numara_hesapla(a.acik), cekirdek::numara_hesapla(b.acik));
}

TEST_F(Kimlik, APlainSeedIsKeptAndSealedInPlace) {
    cekirdek::Anahtar32 tohum{};
    // The bytes run 0, 7, 14 up to 31 * 7 = 217, so none wraps.
    for (std::size_t k = 0; k < 32; ++k) tohum[k] = static_cast<std::uint8_t>(k * 7);
    fs::path yol = kimlik_yolu();
    yaz(yol, std::string(tohum.begin(), tohum.end()));
    auto a = kimlik_yukle(yol);
    EXPECT_EQ(a.acik, cekirdek::imza_anahtari_yukle(tohum).acik);
    EXPECT_EQ(oku(yol).substr(0, 4), "BVK1");
    EXPECT_EQ(kimlik_yukle(yol).acik, a.acik);
}

TEST_F(Kimlik, EveryUnusableFileIsKeptUnderItsOwnNameAndSaidBeforeANewIdentityReplacesIt) {
    fs::path yol = kimlik_yolu();
    const std::string ad = yol.string();
    // Without this load the BVK1 case could end in the missing-key text of the lost-key test
    // instead of the one listed below.
    kimlik_yukle(yol);  // the sealing key exists from here on
    // Lengths 31 and 33 sit on either side of the 32 a plain seed needs. The order matters: the
    // cases share one folder, so the second finds .bozuk taken and gets .bozuk-2.
    struct Durum {
        std::string icerik;
        std::string kenar;
        std::string neden;
    } durumlar[] = {
        {std::string(31, 'a'), ".bozuk", "bozuk (32 baytlık bir kimlik değil)"},
        {std::string(33, 'b'), ".bozuk-2", "bozuk (32 baytlık bir kimlik değil)"},
        {"BVK1bozuk", ".bozuk-3",
         "açılamadı (bozuk ya da başka bir kullanıcının ya da bilgisayarın anahtarıyla mühürlenmiş)"},
    };
    for (const auto& d : durumlar) {
        yaz(yol, d.icerik);
        testing::internal::CaptureStderr();
        auto a = kimlik_yukle(yol);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "\"" + ad + "\" " + d.neden + "; \"" + ad + d.kenar +
                      "\" olarak kenara alındı. Bu bilgisayara yeni bir kimlik ve numara veriliyor.\n");
        EXPECT_EQ(kimlik_yukle(yol).acik, a.acik);
    }
    // An earlier copy is never overwritten.
    for (const auto& d : durumlar) EXPECT_EQ(oku(ad + d.kenar), d.icerik);
}

TEST_F(Kimlik, ALostSealingKeyGivesANewIdentityTheOldFileKeptAndSaid) {
    fs::path yol = kimlik_yolu();
    auto eski = kimlik_yukle(yol);
    std::string eski_dosya = oku(yol);
    // yol is already fixed, so the sealed file stays put while the sealing key is looked for
    // elsewhere. The key's path is asked for after the change because the message names the new
    // place.
    ayarla("XDG_CONFIG_HOME", (kok / "baska").string());
    const fs::path anahtar = sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici);
    testing::internal::CaptureStderr();
    auto yeni = kimlik_yukle(yol);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"" + yol.string() + "\" açılamadı (mühür anahtarı \"" + anahtar.string() + "\" yok); \"" + yol.string() +
                  ".bozuk\" olarak kenara alındı. Bu bilgisayara yeni bir kimlik ve numara veriliyor.\n");
    EXPECT_NE(yeni.acik, eski.acik);
    EXPECT_EQ(oku(yol.string() + ".bozuk"), eski_dosya);
}

TEST_F(Kimlik, AFileThatCannotBeMovedAsideIsNeverReplaced) {
    fs::path yol = kimlik_yolu();
    // Four bytes that are neither a 32-byte seed nor start with BVK1, so the load has to move the
    // file aside first.
    yaz(yol, "eski");
    // 1000 taken names: the move gives up, and so does the load.
    for (int n = 1; n <= 1000; ++n)
        yaz(fs::path(yol.string() + (n == 1 ? std::string(".bozuk") : ".bozuk-" + std::to_string(n))), "");
    testing::internal::CaptureStderr();
    EXPECT_THROW(kimlik_yukle(yol), cekirdek::Hata);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kenara alınamadı"), std::string::npos);
    EXPECT_EQ(oku(yol), "eski");
}

TEST_F(Kimlik, AnUnwritableFolderFailsWithTheWriteText) {
    // A regular file stands where a folder is needed, so the write fails even for root, which
    // permission bits would not ensure.
    yaz(kok / "dosya", "x");
    try {
        kimlik_yukle(kok / "dosya" / "kimlik.bin");
        FAIL();
    } catch (const GirdiCiktiHatasi& h) {
        EXPECT_NE(h.metin().find("(os error "), std::string::npos);
    }
}

class GorunenAd : public VeriOrtami {};

TEST_F(GorunenAd, NameFileCases) {
    ayarla("COMPUTERNAME", "KASA-PC");
    std::string sekiz_ve_altmis_bir(61, 'x');
    std::string altmis_s;
    for (int k = 0; k < 60; ++k) altmis_s += "ş";
    // The limit is 60 characters, not bytes: 60 times ş is 120 bytes and passes whole. Trimming
    // comes before the cut: 59 a's, two spaces and b are 62 characters, and the cut at 60 keeps
    // one trailing space. Blank or invalid UTF-8 content falls back to the computer name.
    struct Durum {
        std::optional<std::string> dosya;
        std::string beklenen;
    } durumlar[] = {
        {std::nullopt, "KASA-PC"},
        {"  Ayşe Hanım \n", "Ayşe Hanım"},
        {"   \n\t", "KASA-PC"},
        {sekiz_ve_altmis_bir, std::string(60, 'x')},
        {altmis_s, altmis_s},
        {std::string("\xFF\xFE ad"), "KASA-PC"},
        {std::string(59, 'a') + "  b", std::string(59, 'a') + " "},
    };
    for (const auto& d : durumlar) {
        fs::remove(gorunen_ad_yolu());
        if (d.dosya) yaz(gorunen_ad_yolu(), *d.dosya);
        EXPECT_EQ(gorunen_adi_oku(), d.beklenen) << d.dosya.value_or("(yok)");
    }
}

TEST_F(GorunenAd, ComputerNameOrder) {
    // Set but empty still counts as set, so HOSTNAME is not consulted until COMPUTERNAME is
    // removed.
    ayarla("COMPUTERNAME", "");
    ayarla("HOSTNAME", "ikinci");
    EXPECT_EQ(bilgisayar_adi(), "");
    ayarla("COMPUTERNAME", std::nullopt);
    EXPECT_EQ(bilgisayar_adi(), "ikinci");
    ayarla("HOSTNAME", std::nullopt);
    std::string ad = bilgisayar_adi();
    EXPECT_FALSE(ad.empty());
    EXPECT_EQ(ad.find('.'), std::string::npos);
}

TEST_F(GorunenAd, DownloadsFolder) {
    ayarla("USERPROFILE", "/profil");
    EXPECT_EQ(indirilenler_klasoru(), fs::path("/profil/Downloads/Norvu Vezarov"));
    ayarla("USERPROFILE", std::nullopt);
    EXPECT_EQ(indirilenler_klasoru(), kok / "ev" / "Downloads" / "Norvu Vezarov");
    ayarla("HOME", std::nullopt);
    EXPECT_EQ(indirilenler_klasoru(), fs::temp_directory_path() / "Downloads" / "Norvu Vezarov");
    // Working out the path must not create the folder.
    EXPECT_FALSE(fs::exists(kok / "ev" / "Downloads"));
}

TEST(CalisanProgram, IsAnAbsolutePath) { EXPECT_TRUE(calisan_program_yolu().is_absolute()); }
