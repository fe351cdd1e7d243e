// The launcher's files: the hand-over target, the link entry and its Exec quoting, mimeapps.list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "baslatici/baslatici.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
namespace fs = std::filesystem;

class BaslaticiTest : public VeriOrtami {};

TEST_F(BaslaticiTest, HandOverFileIsTakenOnceAndOnlyWhenSound) {
    const fs::path y = kok / "acilis-hedefi.txt";
    struct {
        std::string icerik;
        std::optional<std::string> hedef;
    } durumlar[] = {
        {"123456789", "123456789"}, {"  10.0.0.5:7070\n", "10.0.0.5:7070"}, {"", std::nullopt},
        {"--sunucu", std::nullopt}, {"\xff\xfe", std::nullopt},           {std::string(4097, '1'), std::nullopt},
    };
    for (const auto& d : durumlar) {
        acilis_hedefi_yaz(y, d.icerik);
        struct stat st{};
        ASSERT_EQ(::stat(y.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(acilis_hedefi_oku(y), d.hedef) << d.icerik.substr(0, 20);
        EXPECT_FALSE(fs::exists(y));
    }
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    // Neither a FIFO (which would block the frame) nor a link to someone else's file is read.
    ASSERT_EQ(::mkfifo(y.c_str(), 0600), 0);
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    yaz(kok / "baska.txt", "123456789");
    fs::create_symlink(kok / "baska.txt", y);
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    EXPECT_TRUE(fs::exists(kok / "baska.txt"));
}

TEST(BaslaticiHedefi, OptionLikeTargetsCountAsNone) {
    EXPECT_EQ(hedef_degeri(std::string("123456789")), "123456789");
    EXPECT_EQ(hedef_degeri(std::string("-x")), std::nullopt);
    EXPECT_EQ(hedef_degeri(std::string()), std::nullopt);
    EXPECT_EQ(hedef_degeri(std::nullopt), std::nullopt);
}

TEST_F(BaslaticiTest, LinkEntryQuotesTheProgramAndKeepsOtherMimeLines) {
    const fs::path liste = kok / "ev" / ".config" / "mimeapps.list";
    yaz(liste, "[Default Applications]\ntext/html=tarayici.desktop\nx-scheme-handler/norvu=eski.desktop\n\n"
               "[Added Associations]\nimage/png=resim.desktop;\n");
    baglanti_semasini_kaydet("/opt/Norvu Vezarov/a\"b$c`d\\e%f/norvu-connect");
    const std::string giris = oku(baglanti_girdisi_yolu());
    EXPECT_EQ(baglanti_girdisi_yolu(), kok / "ev" / ".local" / "share" / "applications" / "norvu-vezarov-baglanti.desktop");
    EXPECT_NE(giris.find("Exec=\"/opt/Norvu Vezarov/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/norvu-connect\" %u\n"), std::string::npos)
        << giris;
    EXPECT_NE(giris.find("MimeType=x-scheme-handler/norvu;\n"), std::string::npos);
    EXPECT_NE(giris.find("NoDisplay=true\n"), std::string::npos);
    EXPECT_EQ(oku(liste),
              "[Default Applications]\ntext/html=tarayici.desktop\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n\n"
              "[Added Associations]\nimage/png=resim.desktop;\n");

    // Without a list, or without the section, the key is added.
    fs::remove(liste);
    baglanti_semasini_kaydet("/usr/bin/norvu-connect");
    EXPECT_EQ(oku(liste), "[Default Applications]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n");
    yaz(liste, "[Added Associations]\nimage/png=resim.desktop;");
    baglanti_semasini_kaydet("/usr/bin/norvu-connect");
    EXPECT_EQ(oku(liste), "[Added Associations]\nimage/png=resim.desktop;\n"
                          "[Default Applications]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n");

    // A path with a line break would add lines to the entry: nothing is written.
    fs::remove(baglanti_girdisi_yolu());
    baglanti_semasini_kaydet("/tmp/x\nExec=/bin/sh");
    EXPECT_FALSE(fs::exists(baglanti_girdisi_yolu()));
}

}  // namespace
