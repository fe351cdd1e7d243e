#include "kayit/ayarlar.hpp"

#include <gtest/gtest.h>

#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

class AyarlarDosyasi : public VeriOrtami {};

TEST_F(AyarlarDosyasi, ReadCases) {
    Ayarlar varsayilan;
    Ayarlar onayli;
    onayli.onay = true;
    Ayarlar kirk;
    kirk.sifre_uzunlugu = 40;
    struct Durum {
        std::optional<std::string> dosya;
        Ayarlar beklenen;
    } durumlar[] = {
        {std::nullopt, varsayilan},
        {R"({"onay": true})", onayli},
        {" \r\n\t{\"onay\":true}\n ", onayli},
        {R"({"onay": true, "onay": false})", varsayilan},
        {R"({"renk": "mavi", "renk": 1, "onay": true})", onayli},
        {R"({"sifre_uzunlugu": 4.0})", varsayilan},
        {R"({"sifre_uzunlugu": -1})", varsayilan},
        {R"({"pano": null})", varsayilan},
        {R"({"sifre_omru_dk": 4294967296})", varsayilan},
        {R"({"sifre_uzunlugu": 40})", kirk},
        {"\xEF\xBB\xBF{\"onay\": true}", varsayilan},
        {R"({"onay": true} x)", varsayilan},
        {R"({"onay": true)", varsayilan},
        {R"([6, true])", varsayilan},
        {R"({"Onay": true})", varsayilan},
    };
    for (const auto& d : durumlar) {
        fs::remove(ayarlar_yolu());
        if (d.dosya) yaz(ayarlar_yolu(), *d.dosya);
        EXPECT_EQ(ayarlari_oku(), d.beklenen) << d.dosya.value_or("(yok)");
    }
    EXPECT_EQ(varsayilan, (Ayarlar{6, true, 60, false, true, true, true, true}));
}

TEST_F(AyarlarDosyasi, WriteClampsTheLengthAndUsesTheFixedLayout) {
    Ayarlar a;
    a.sifre_uzunlugu = 9;
    a.sifre_omru_dk = 0;
    a.onay = true;
    ayarlari_yaz(a);
    EXPECT_EQ(oku(ayarlar_yolu()),
              "{\n"
              "  \"sifre_uzunlugu\": 9,\n"
              "  \"oturumdan_sonra_yenile\": true,\n"
              "  \"sifre_omru_dk\": 0,\n"
              "  \"onay\": true,\n"
              "  \"pano\": true,\n"
              "  \"dosya\": true,\n"
              "  \"yetki_istenebilir\": true,\n"
              "  \"yerel_ag\": true\n"
              "}");
    EXPECT_EQ(ayarlari_oku(), a);
    for (auto [verilen, saklanan] : {std::pair<std::uint64_t, std::uint64_t>{3, 6}, {20, 12}, {9, 9}, {0, 6}}) {
        Ayarlar b;
        b.sifre_uzunlugu = verilen;
        ayarlari_yaz(b);
        EXPECT_EQ(b.sifre_uzunlugu, verilen);
        EXPECT_EQ(ayarlari_oku().sifre_uzunlugu, saklanan);
    }
}

TEST_F(AyarlarDosyasi, AnInvalidFileIsKeptAsideWhenOverwritten) {
    yaz(ayarlar_yolu(), "{\"onay\": tru");
    ayarlari_yaz(Ayarlar{});
    EXPECT_EQ(oku(ayarlar_yolu().string() + ".bozuk"), "{\"onay\": tru");
    ayarlari_yaz(Ayarlar{});
    EXPECT_EQ(oku(ayarlar_yolu().string() + ".bozuk"), "{\"onay\": tru");
}

TEST_F(AyarlarDosyasi, FieldsReaderReportsItsFailure) {
    json::Okuyucu o(R"({"onay": 1})");
    try {
        ayarlar_alanlari_oku(o);
        FAIL();
    } catch (const json::JsonHatasi& h) {
        EXPECT_EQ(h.metin(), "invalid type: integer `1`, expected a boolean at line 1 column 10");
    }
}

class OtomatikBaslatma : public VeriOrtami {};

TEST_F(OtomatikBaslatma, OnWritesAnAutostartEntryAndOffRemovesIt) {
    EXPECT_FALSE(otomatik_baslatma_var_mi());
    otomatik_baslatma(false);
    otomatik_baslatma(true);
    EXPECT_TRUE(otomatik_baslatma_var_mi());
    fs::path yol = kok / "ev" / ".config" / "autostart" / "norvu-vezarov.desktop";
    std::string giris = oku(yol);
    EXPECT_NE(giris.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(giris.find("Exec=\"" + calisan_program_yolu().string() + "\" --arka\n"), std::string::npos) << giris;
    otomatik_baslatma(false);
    EXPECT_FALSE(otomatik_baslatma_var_mi());
}
