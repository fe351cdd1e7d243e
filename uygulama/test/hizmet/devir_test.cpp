// The identity handover: what the installer collects from a data folder, and what the service
// makes of "devir.bin" at its start, with the log line of each outcome.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hizmet/devir.hpp"
#include "hizmet/hizmet.hpp"
#include "hizmet/kurulum.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/veri.hpp"
#include "sistem/muhur.hpp"
#include "sistem/test/destek/atla.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace uygulama;

std::vector<std::uint8_t> tohum(std::uint8_t b) { return std::vector<std::uint8_t>(32, b); }

class Devralma : public VeriOrtami {
protected:
    fs::path devir() const { return hizmet_yolu() / "devir.bin"; }
    std::string gunluk() const { return oku(hizmet_yolu() / "hizmet.log"); }
    void SetUp() override {
        VeriOrtami::SetUp();
        fs::create_directories(hizmet_yolu());
        fs::create_directories(veri());
    }
    void devir_birak(const Devir& d) { devir_yaz_muhurlu(d, hizmet_yolu()); }
    std::vector<std::uint8_t> kimlik() const {
        auto i = muhurlu_dosya_oku(veri() / "kimlik.bin");
        return i ? i->veri : std::vector<std::uint8_t>{};
    }
};

TEST_F(Devralma, AFreshTakeoverWritesEverythingAndDeletesTheFile) {
    devir_birak(Devir{tohum(7), "kalici-sifre-1", "123456789\n", "Muhasebe", false});
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_EQ(kimlik(), tohum(7));
    EXPECT_EQ(kalici_sifre_oku(), "kalici-sifre-1");
    EXPECT_EQ(oku(veri() / "numara.txt"), "123456789\n");  // exactly as handed over
    EXPECT_EQ(oku(veri() / "takma-ad.txt"), "Muhasebe");
    EXPECT_FALSE(fs::exists(devir()));
    EXPECT_NE(gunluk().find(" kimlik devralındı\n"), std::string::npos);
}

TEST_F(Devralma, AnUpdateKeepsWhatTheServiceHas) {
    const std::string satir = " güncelleme: hizmetin kimliği, kalıcı şifresi ve numarası korundu\n";
    struct Durum {
        bool kimlik_var;
        std::vector<std::uint8_t> beklenen;
    };
    for (const Durum& d : {Durum{true, tohum(1)}, Durum{false, tohum(9)}}) {
        fs::remove_all(veri());
        fs::create_directories(veri());
        fs::remove(hizmet_yolu() / "hizmet.log");
        if (d.kimlik_var) muhurlu_dosya_yaz(veri() / "kimlik.bin", tohum(1));
        yaz(veri() / "numara.txt", "111111111");
        kalici_sifre_kaydet("eski-sifre-123");
        devir_birak(Devir{tohum(9), "yeni-sifre-456", "222222222", std::nullopt, true});
        hizmet_devrini_al(hizmet_yolu());
        EXPECT_EQ(kimlik(), d.beklenen);
        // The password and number of the service stay, with or without an identity of its own.
        EXPECT_EQ(kalici_sifre_oku(), "eski-sifre-123");
        EXPECT_EQ(oku(veri() / "numara.txt"), "111111111");
        EXPECT_FALSE(fs::exists(devir()));
        EXPECT_NE(gunluk().find(satir), std::string::npos) << d.kimlik_var;
    }
}

TEST_F(Devralma, NoneDeletesAndAShortPasswordIsPassedOver) {
    yaz(veri() / "numara.txt", "111111111");
    yaz(veri() / "takma-ad.txt", "eski");
    kalici_sifre_kaydet("eski-sifre-123");
    devir_birak(Devir{tohum(3), "kisa", std::nullopt, std::nullopt, false});
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_FALSE(fs::exists(veri() / "numara.txt"));
    EXPECT_FALSE(fs::exists(veri() / "takma-ad.txt"));
    EXPECT_EQ(kalici_sifre_oku(), "eski-sifre-123");
    EXPECT_FALSE(fs::exists(devir()));
    EXPECT_NE(gunluk().find(" kimlik devralındı\n"), std::string::npos);

    devir_birak(Devir{tohum(3), std::nullopt, std::nullopt, std::nullopt, false});
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_EQ(kalici_sifre_oku(), std::nullopt);
}

TEST_F(Devralma, WhatCannotBeTakenStaysForTheNextStart) {
    // An identity file that cannot be written: a folder stands in its place.
    fs::create_directories(veri() / "kimlik.bin" / "engel");
    devir_birak(Devir{tohum(5), "kalici-sifre-1", "123456789", std::nullopt, false});
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_TRUE(fs::exists(devir()));
    EXPECT_NE(gunluk().find(" devir yazılamadı: "), std::string::npos);
    EXPECT_FALSE(fs::exists(veri() / "numara.txt"));
    fs::remove_all(veri() / "kimlik.bin");
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_EQ(kimlik(), tohum(5));
    EXPECT_FALSE(fs::exists(devir()));

    // A seed of the wrong length is never an identity.
    devir_birak(Devir{std::vector<std::uint8_t>(31, 1), std::nullopt, std::nullopt, std::nullopt, false});
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_TRUE(fs::exists(devir()));
    EXPECT_NE(gunluk().find(" devir yazılamadı: kimlik 32 bayt değil (31)\n"), std::string::npos);
    EXPECT_EQ(kimlik(), tohum(5));

    // Not sealed for this machine: said, and kept.
    yaz(devir(), "bozuk");
    hizmet_devrini_al(hizmet_yolu());
    EXPECT_TRUE(fs::exists(devir()));
    EXPECT_NE(gunluk().find(" devir çözülemedi\n"), std::string::npos);
}

TEST_F(Devralma, TheInstallerCollectsTheUsersFiles) {
    EXPECT_EQ(devir_hazirla(veri(), false), std::nullopt);  // no identity: no handover
    muhurlu_dosya_yaz(veri() / "kimlik.bin", tohum(4));
    kalici_sifre_kaydet("kalici-sifre-1");
    yaz(veri() / "numara.txt", "987654321");
    yaz(veri() / "takma-ad.txt", std::string("\xff\xfe", 2));  // not UTF-8: none
    auto d = devir_hazirla(veri(), true);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (Devir{tohum(4), "kalici-sifre-1", "987654321", std::nullopt, true}));

    // A password file that does not unseal gives none, and the identity still goes.
    yaz(veri() / "kalici-sifre.bin", "bozuk");
    d = devir_hazirla(veri(), false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kalici, std::nullopt);

    // Sealed with another key (another user's): opened only with that key.
    const fs::path baska = kok / "baska.key";
    EXPECT_EQ(devir_hazirla(veri(), false, baska), std::nullopt);
    fs::copy_file(sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici), baska);
    fs::remove(sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici));
    d = devir_hazirla(veri(), false, baska);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kimlik, tohum(4));
}

}  // namespace

namespace {

class KurulumDevri : public VeriOrtami {};

TEST_F(KurulumDevri, OnlyTheCallersOwnFolderIsHandedOver) {
    if (::geteuid() != 0) KULLANICI_TESTI_ATLA() << "root gerekli";
    const passwd* b = ::getpwnam("nobody");
    ASSERT_NE(b, nullptr);
    // A folder of another user, holding a plain identity (no key is needed to read it).
    const fs::path baska = kok / "baska";
    fs::create_directories(baska);
    yaz(baska / "kimlik.bin", std::string(32, '\x05'));
    yaz(baska / "numara.txt", "444444444");
    ASSERT_EQ(::chown(baska.c_str(), b->pw_uid, b->pw_gid), 0);
    ayarla("PKEXEC_UID", std::nullopt);
    ayarla("SUDO_UID", std::nullopt);
    EXPECT_EQ(kurulum_devri(baska, false), std::nullopt);
    // Asked for by that user through the elevation tool: theirs to hand over.
    ayarla("PKEXEC_UID", std::to_string(b->pw_uid));
    auto d = kurulum_devri(baska, false);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kimlik, tohum(5));
    EXPECT_EQ(d->numara, "444444444");
    // Without --veri: this user's own data folder.
    fs::create_directories(veri());
    muhurlu_dosya_yaz(veri() / "kimlik.bin", tohum(6));
    d = kurulum_devri(std::nullopt, true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kimlik, tohum(6));
    EXPECT_TRUE(d->guncelleme);
}

}  // namespace
