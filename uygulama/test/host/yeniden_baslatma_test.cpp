#include "host/yeniden_baslatma.hpp"

#include <gtest/gtest.h>

#include "kayit/veri.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

using namespace uygulama;
namespace fs = std::filesystem;

namespace {

Devam ornek_devam() {
    Devam d;
    d.kimlik = "/bir/yer/kimlik.bin";
    d.gecici = "abc234";
    d.kalici = "uzun kalıcı şifre";
    d.port = 9000;
    d.sinama = true;
    d.sentetik = true;
    return d;
}

TEST(DevamAdi, OnlySixAlphabetCharactersBetweenPrefixAndExtension) {
    const std::pair<const char*, bool> ornekler[] = {
        {"devam-abc234.json", true},  {"devam-zzzzzz.json", true},   {"devam-abc23.json", false},
        {"devam-abc2345.json", false}, {"devam-abc1l0.json", false}, {"devam-ABC234.json", false},
        {"devam-abc234.jsonx", false}, {"xdevam-abc234.json", false}, {"devam-abc/34.json", false},
        {"", false},
    };
    for (auto [ad, beklenen] : ornekler) EXPECT_EQ(devam_dosya_adi_mi(ad), beklenen) << ad;
}

TEST(DevamAdi, TheSuccessorGetsAVectorNeverACommandString) {
    const fs::path p = "/tmp/a \"b\" c/devam-abc234.json";
    EXPECT_EQ(ardil_argumanlari(p, false), (std::vector<std::string>{"host", "--devam", p.string()}));
    EXPECT_EQ(ardil_argumanlari(p, true), (std::vector<std::string>{"--devam", p.string()}));
}

using DevamDosyasi = VeriOrtami;

TEST_F(DevamDosyasi, ARecordIsReadOnceAndTheFileIsGone) {
    const fs::path p = devam_dosyasi_yaz(ornek_devam());
    EXPECT_EQ(p.parent_path(), veri());
    EXPECT_TRUE(devam_dosya_adi_mi(p.filename().string()));
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(oku(p).find("abc234"), std::string::npos);  // sealed, not in the clear
    EXPECT_EQ(devam_dosyasi_oku(p), ornek_devam());
    EXPECT_FALSE(var_mi(p));
    EXPECT_EQ(devam_dosyasi_oku(p), std::nullopt);
}

TEST_F(DevamDosyasi, AMalformedOrForeignFileIsStillRemoved) {
    const fs::path p = veri() / "devam-abc234.json";
    yaz(p, "not sealed at all");
    EXPECT_EQ(devam_dosyasi_oku(p), std::nullopt);
    EXPECT_FALSE(var_mi(p));
}

TEST_F(DevamDosyasi, AnyOtherPathIsNoRecordAndIsLeftAlone) {
    const fs::path yazilan = devam_dosyasi_yaz(ornek_devam());
    const fs::path disarida = kok / "devam-abc234.json";
    fs::copy_file(yazilan, disarida);
    const fs::path yanlis_ad = veri() / "onemli.json";
    fs::copy_file(yazilan, yanlis_ad);
    const fs::path baglanti = veri() / "devam-zzz234.json";
    fs::create_symlink(yazilan, baglanti);
    const fs::path klasor = veri() / "devam-kkk234.json";
    fs::create_directory(klasor);
    for (const fs::path& p : {disarida, yanlis_ad, baglanti, klasor}) {
        EXPECT_EQ(devam_dosyasi_oku(p), std::nullopt) << p;
        EXPECT_TRUE(var_mi(p)) << p;
    }
    EXPECT_TRUE(var_mi(yazilan));
    // The same file named through another spelling of the data folder still counts.
    EXPECT_EQ(devam_dosyasi_oku(veri() / ".." / "Vezarov" / yazilan.filename()), ornek_devam());
}

TEST_F(DevamDosyasi, AFailedStartRemovesTheFileAndASuccessfulOneLeavesItForTheSuccessor) {
    std::vector<std::string> gelen;
    fs::path dosya;
    auto basarisiz = [&](const std::vector<std::string>& a, const fs::path& f) -> std::optional<std::string> {
        gelen = a;
        dosya = f;
        EXPECT_TRUE(var_mi(f));
        return "Kullanıcı yönetici iznini vermedi";
    };
    EXPECT_EQ(yetkiyle_yeniden_baslat("/k/kimlik.bin", "abc234", std::nullopt, 7070, false, true, false, basarisiz),
              "Kullanıcı yönetici iznini vermedi");
    EXPECT_EQ(gelen, (std::vector<std::string>{"host", "--devam", dosya.string()}));
    EXPECT_FALSE(var_mi(dosya));

    auto basarili = [&](const std::vector<std::string>&, const fs::path& f) -> std::optional<std::string> {
        dosya = f;
        return std::nullopt;
    };
    EXPECT_EQ(yetkiyle_yeniden_baslat("/k/kimlik.bin", "abc234", "kalıcı-şifre", 0, true, false, false, basarili),
              std::nullopt);
    auto d = devam_dosyasi_oku(dosya);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kimlik, "/k/kimlik.bin");
    EXPECT_EQ(d->kalici, "kalıcı-şifre");
    EXPECT_EQ(d->port, 0);
    EXPECT_TRUE(d->sinama);
}

TEST_F(DevamDosyasi, TheHookCopiesThePasswordsAndHoldsNoLockWhileTheUserIsAsked) {
    YetkiKancasiVerisi v;
    v.kimlik = "/k/kimlik.bin";
    v.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    v.gecici->ata("abc234");
    v.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    v.port = 9000;
    bool serbest = false;
    auto kanca = yetki_istegi_isle(v, [&](const std::vector<std::string>&, const fs::path& f) -> std::optional<std::string> {
        // A renewal or a handshake during the consent prompt must not wait.
        serbest = v.gecici->kilit.try_lock() && (v.gecici->kilit.unlock(), v.kalici->kilit.try_lock());
        if (serbest) v.kalici->kilit.unlock();
        auto d = devam_dosyasi_oku(f);
        EXPECT_TRUE(d && d->gecici == "abc234" && !d->kalici && d->port == 9000);
        return std::nullopt;
    });
    EXPECT_EQ(kanca(), std::nullopt);
    EXPECT_TRUE(serbest);
}

}  // namespace
