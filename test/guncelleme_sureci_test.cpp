// The release tools and the site check as the release process runs them: the real program, its
// standard output and exit code, a loopback site.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "guncelleme/yerlesik.hpp"
#include "sistem/surec.hpp"
#include "uygulama/test/destek/guncelleme_ortami.hpp"

#ifdef NORVU_CONNECT
namespace {

class GuncellemeSureci : public GuncellemeOrtami {
protected:
    // Standard output and error of the program, then "kod=N".
    static std::string calistir(const std::vector<std::string>& a) {
        std::vector<std::string> komut = {"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1; echo \"kod=$?\"", NORVU_CONNECT};
        komut.insert(komut.end(), a.begin(), a.end());
        return sistem::cocuk_ciktisi_oku({komut, std::nullopt, std::nullopt}, std::chrono::seconds(60)).value_or("başlamadı");
    }
};

TEST_F(GuncellemeSureci, AKeyASignatureAndTheCheckOfTheDefaultBuild) {
    const std::string anahtar = (kok / "surum" / "imza.key").string();
    const std::string acik_satir = calistir({"guncelleme-anahtar", anahtar});
    ASSERT_EQ(acik_satir.size(), 64u + 7u) << acik_satir;
    EXPECT_TRUE(acik_satir.ends_with("\nkod=0\n")) << acik_satir;
    EXPECT_EQ(acik_satir.find_first_not_of("0123456789abcdef"), 64u);

    const std::string belge = belge_icin(betik(YENI), YENI);
    yaz(kok / "surum.json", belge);
    const std::string imza_satiri = calistir({"guncelleme-imzala", (kok / "surum.json").string(), anahtar});
    ASSERT_TRUE(imza_satiri.ends_with("\nkod=0\n")) << imza_satiri;
    const std::string imza = imza_satiri.substr(0, imza_satiri.find('\n'));
    EXPECT_EQ(imza.size(), 88u);

    // Published under the key just made, which is not this build's: the default build has none.
    manifest = zarf(belge, imza);
    ayarla("NORVU_SITE", sunucu->adres() + "/");
    const std::string denetim = calistir({"guncelleme-denetle"});
    if (uygulama::yerlesik_anahtar().empty()) EXPECT_EQ(denetim, "Hata: güncelleme anahtarı yok\nkod=1\n");
    else EXPECT_EQ(denetim, "Hata: Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı\nkod=1\n");
    EXPECT_EQ(sunucu->istekler(), std::vector<std::string>{MANIFEST});

    EXPECT_EQ(calistir({"guncelleme-anahtar"}), "Hata: anahtar yolu gerekli\nkod=1\n");
    EXPECT_EQ(calistir({"guncelleme-imzala", anahtar}), "Hata: kullanım: guncelleme-imzala <surum.json> <anahtar>\nkod=1\n");
}

}  // namespace
#endif
