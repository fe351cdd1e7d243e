// Sessions: the id from a display name, UID_MIN, and which X sockets count as a session of whom.
#include "sistem/oturum.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sistem/test/destek/deneme_kullanicisi.hpp"
#include "sistem/test/destek/kullanici_xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cekirdek;

struct GeciciKlasor {
    fs::path yol;
    GeciciKlasor() {
        std::string s = (fs::temp_directory_path() / "norvu-oturum-XXXXXX").string();
        yol = ::mkdtemp(s.data());
    }
    ~GeciciKlasor() { fs::remove_all(yol); }
};

struct OrtamDegiskeni {
    std::string ad;
    std::optional<std::string> eski;
    OrtamDegiskeni(std::string a, const std::string& deger) : ad(std::move(a)) {
        if (const char* e = std::getenv(ad.c_str())) eski = e;
        ::setenv(ad.c_str(), deger.c_str(), 1);
    }
    ~OrtamDegiskeni() {
        if (eski) ::setenv(ad.c_str(), eski->c_str(), 1);
        else ::unsetenv(ad.c_str());
    }
};

TEST(Oturum, TheSessionIsTheDisplayNumberPlusOne) {
    const std::pair<const char*, std::uint32_t> tablo[] = {
        {":0", 1}, {":3", 4}, {":3.1", 4}, {"unix:2", 3}, {"uzak:1", 0}, {"", 0}, {":x", 0}, {"7", 0}};
    for (const auto& [ekran, oturum] : tablo) EXPECT_EQ(ekran_oturumu(ekran), oturum) << ekran;
}

TEST(Oturum, UidMinComesFromLoginDefs) {
    GeciciKlasor k;
    const std::pair<const char*, uid_t> tablo[] = {
        {"UID_MIN 1000\n", 1000},       {"# UID_MIN 5\nUID_MIN\t\t500\n", 500}, {"UID_MAX 60000\n", 1000},
        {"UID_MIN yok\nUID_MIN 42\n", 42}, {"", 1000}};
    for (const auto& [metin, beklenen] : tablo) {
        std::ofstream(k.yol / "login.defs") << metin;
        EXPECT_EQ(en_kucuk_kullanici_kimligi(k.yol / "login.defs"), beklenen) << metin;
    }
    EXPECT_EQ(en_kucuk_kullanici_kimligi(k.yol / "yok"), 1000u);
}

TEST(Oturum, ASocketThatIsNoXServerIsNoSession) {
    GeciciKlasor k;
    OrtamDegiskeni x("NORVU_X11_KLASORU", k.yol.string());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string yol = (k.yol / "X5").string();
    std::strcpy(a.sun_path, yol.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    std::ofstream(k.yol / "X6") << "düz dosya";
    EXPECT_TRUE(oturumlar().empty());
    EXPECT_FALSE(oturum_sahibi(6));
    EXPECT_EQ(etkin_oturum_bul(), OTURUM_YOK);
    ::close(fd);
}

TEST(Oturum, AnXServerOfRootIsASessionWithNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "root gerekli";
    sinama::KullaniciXvfb x(std::nullopt);
    if (x.pid < 0) GTEST_SKIP() << "Xvfb yok";
    const auto v = oturumlar();
    EXPECT_NE(std::find(v.begin(), v.end(), Oturum{x.numara + 1, std::nullopt}), v.end());
    EXPECT_FALSE(oturumda_kullanici_var(x.numara + 1));
}

TEST(Oturum, AnXServerOfALoginUserIsThatUsersSession) {
    auto a = sinama::deneme_kullanicisi("norvu-deneme-a");
    if (!a) GTEST_SKIP() << "deneme kullanıcısı yok (root gerekli)";
    if (a->uid < en_kucuk_kullanici_kimligi()) GTEST_SKIP() << "deneme kullanıcısı UID_MIN altında";
    sinama::KullaniciXvfb x(a);
    if (x.pid < 0) GTEST_SKIP() << "Xvfb kullanıcı olarak başlamadı";
    EXPECT_EQ(oturum_sahibi(x.numara + 1), a->uid);
    EXPECT_TRUE(oturumda_kullanici_var(x.numara + 1));
    const auto v = oturumlar();
    EXPECT_NE(std::find(v.begin(), v.end(), Oturum{x.numara + 1, a->uid}), v.end());
    OrtamDegiskeni d("DISPLAY", ":" + std::to_string(x.numara));
    EXPECT_EQ(surec_oturumu(), x.numara + 1);
}

TEST(Oturum, TheAuthorityFileIsTheOneTheServerWasStartedWith) {
    if (::geteuid() != 0) GTEST_SKIP() << "root gerekli";
    GeciciKlasor k;
    const fs::path yetki = k.yol / "yetki";
    std::ofstream(yetki).flush();
    sinama::KullaniciXvfb x(std::nullopt, {"-auth", yetki.string()});
    if (x.pid < 0) GTEST_SKIP() << "Xvfb yok";
    EXPECT_EQ(oturum_yetki_dosyasi(x.numara + 1), yetki);
    sinama::KullaniciXvfb yetkisiz(std::nullopt);
    if (yetkisiz.pid > 0) {
        EXPECT_EQ(oturum_yetki_dosyasi(yetkisiz.numara + 1), std::nullopt);
    }
    EXPECT_EQ(oturum_yetki_dosyasi(0), std::nullopt);
    EXPECT_EQ(oturum_yetki_dosyasi(OTURUM_YOK), std::nullopt);
}

}  // namespace
