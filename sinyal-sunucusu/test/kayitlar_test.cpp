#include "sinyal-sunucusu/kayitlar.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kimlik/kimlik.hpp"

namespace sinyal_sunucusu {
namespace {

namespace fs = std::filesystem;
using cekirdek::Anahtar32;

class NumaraDosyasi : public ::testing::Test {
protected:
    void SetUp() override {
        cekirdek::sodyum_hazirla();
        klasor = fs::temp_directory_path() / ("sinyal-kayit-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(klasor);
        fs::create_directories(klasor);
        dosya = klasor / "numaralar.txt";
    }
    void TearDown() override { fs::remove_all(klasor); }
    fs::path klasor, dosya;
};

TEST_F(NumaraDosyasi, AnahtarinNumarasiTuretilirVeYenidenBaslayincaKalir) {
    auto a = cekirdek::imza_anahtari_uret().acik, b = cekirdek::imza_anahtari_uret().acik;
    std::uint32_t na, nb;
    {
        NumaraDefteri d(dosya);
        na = d.numara_ata(a);
        nb = d.numara_ata(b);
        EXPECT_EQ(na, cekirdek::numara_hesapla(a));
        EXPECT_EQ(d.numara_ata(a), na);
    }
    NumaraDefteri d(dosya);
    EXPECT_EQ(d.boyut(), 2u);
    EXPECT_EQ(d.numara_ata(b), nb);
    EXPECT_EQ(d.numara_ata(a), na);
}

TEST_F(NumaraDosyasi, CakisanNumarayaBosRastgeleNumaraVerilir) {
    auto a = cekirdek::imza_anahtari_uret().acik, b = cekirdek::imza_anahtari_uret().acik;
    // Another key already owns b's derived number.
    {
        std::ofstream f(dosya);
        f << std::string(64, 'a') << ' ' << cekirdek::numara_hesapla(b) << '\n';
        f << "bozuk satır\n" << std::string(64, 'c') << " 12\n";
    }
    NumaraDefteri d(dosya);
    EXPECT_EQ(d.boyut(), 1u);
    std::uint32_t nb = d.numara_ata(b);
    EXPECT_NE(nb, cekirdek::numara_hesapla(b));
    EXPECT_GE(nb, 100'000'000u);
    EXPECT_LE(nb, 999'999'999u);
    EXPECT_EQ(d.numara_ata(a), cekirdek::numara_hesapla(a));
    EXPECT_EQ(NumaraDefteri(dosya).numara_ata(b), nb);
}

TEST(KayitTablosu, YenidenKayitEskisiniKapatipYerineGecer) {
    KayitTablosu t;
    int eski_kapandi = 0;
    KayitliHost eski;
    eski.ad = "eski";
    eski.kimlik = 1;
    eski.kapat = [&] { ++eski_kapandi; };
    t.kaydet(123456789, eski);
    KayitliHost yeni;
    yeni.ad = "yeni";
    yeni.kimlik = 2;
    t.kaydet(123456789, yeni);
    EXPECT_EQ(eski_kapandi, 1);
    // The old connection's clean-up must not remove the new registration.
    t.sil(123456789, 1);
    ASSERT_TRUE(t.bul(123456789));
    EXPECT_EQ(t.bul(123456789)->ad, "yeni");
    EXPECT_EQ(t.durumlar({5, 123456789, 5}), (std::vector<bool>{false, true, false}));
    t.sil(123456789, 2);
    EXPECT_FALSE(t.bul(123456789));
}

}  // namespace
}  // namespace sinyal_sunucusu
