// The fuzz targets' seed corpora of the stored files, replayed through the same checks, so that
// the ordinary build runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "uygulama/fuzz/kayit_denetimi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;

namespace {

class KayitTohumlari : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        kayit_denetimi::deneme_anahtari_kur();
    }
    static uygulama::Baytlar bayt(const fs::path& yol) {
        std::ifstream f(yol, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
};

TEST_F(KayitTohumlari, EverySeedKeepsItsReadersPromises) {
    const struct {
        const char* klasor;
        std::function<bool(std::span<const std::uint8_t>)> denetim;
    } hedefler[] = {
        {"ayarlar", kayit_denetimi::ayarlar},
        {"bilinenler", kayit_denetimi::bilinenler},
        {"kimlik_dosyasi", kayit_denetimi::kimlik_dosyasi},
        {"csv", kayit_denetimi::csv},
    };
    for (const auto& h : hedefler) {
        const fs::path klasor = fs::path(NORVU_KAYIT_TOHUMLARI) / h.klasor;
        ASSERT_TRUE(fs::is_directory(klasor)) << klasor;
        for (const auto& g : fs::directory_iterator(klasor)) EXPECT_TRUE(h.denetim(bayt(g.path()))) << g.path();
    }
}

TEST_F(KayitTohumlari, TheSealedIdentitySeedOpensUnderTheTestKey) {
    // Otherwise the identity target's mutations would never get past the unsealing.
    const auto k = uygulama::kimlik_dosyasi_coz(bayt(fs::path(NORVU_KAYIT_TOHUMLARI) / "kimlik_dosyasi" / "muhurlu"));
    ASSERT_TRUE(k.tohum) << k.sorun;
    EXPECT_FALSE(k.muhursuz);
    EXPECT_EQ(k.tohum, uygulama::kimlik_dosyasi_coz(bayt(fs::path(NORVU_KAYIT_TOHUMLARI) / "kimlik_dosyasi" / "duz")).tohum);
}

}  // namespace
