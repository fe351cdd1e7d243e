// The launcher's files: the hand-over target, the link entry and its Exec quoting, mimeapps.list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "baslatici/baslatici.hpp"

#include "acilis/acilis.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
namespace fs = std::filesystem;

class BaslaticiTest : public VeriOrtami {};

// Each row goes through the writer and then the reader. Reading consumes the file whatever the
// outcome, so a refused target cannot come back at the next look.
TEST_F(BaslaticiTest, HandOverFileIsTakenOnceAndOnlyWhenSound) {
    const fs::path y = kok / "acilis-hedefi.txt";
    struct {
        std::string icerik;
        // nullopt marks the contents that count as no target: nothing, something that starts like
        // an option, bytes that are not UTF-8, and 4097 digits, which are too many. Surrounding
        // blanks are trimmed, not refused.
        std::optional<std::string> hedef;
    } durumlar[] = {
        {"123456789", "123456789"}, {"  10.0.0.5:7070\n", "10.0.0.5:7070"}, {"", std::nullopt},
        {"--sunucu", std::nullopt}, {"\xff\xfe", std::nullopt},           {std::string(4097, '1'), std::nullopt},
    };
    for (const auto& d : durumlar) {
        acilis_hedefi_yaz(y, d.icerik);
        struct stat st{};
        ASSERT_EQ(::stat(y.c_str(), &st), 0);
        // The target is for the same user only; the mask leaves just the permission bits of the
        // mode.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(acilis_hedefi_oku(y), d.hedef) << d.icerik.substr(0, 20);
        EXPECT_FALSE(fs::exists(y));
    }
    // The last row's file is gone by now, and a missing file is the normal case of no target, not
    // an error.
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    // Neither a FIFO (which would block the frame) nor a link to someone else's file is read.
    ASSERT_EQ(::mkfifo(y.c_str(), 0600), 0);
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    yaz(kok / "baska.txt", "123456789");
    // create_symlink fails if the name exists, so reaching the next line also shows that the
    // refused FIFO was taken away.
    fs::create_symlink(kok / "baska.txt", y);
    EXPECT_EQ(acilis_hedefi_oku(y), std::nullopt);
    // Whatever happens to the link, the file it points to must stay.
    EXPECT_TRUE(fs::exists(kok / "baska.txt"));
}

// An option that takes a value is kept or dropped together with it: "--port 7070" survives whole,
// while "--hedef 123456789" goes whole. Left alone, the value would be read as a target of its own
// at the next start. A bare link among the arguments is dropped as well.
TEST(BaslaticiYeniden, ARestartRepeatsTheStartOptionsButTheOneShotAndSecretOnes) {
    using A = std::vector<std::string>;
    struct Durum {
        A a, beklenen;
    } durumlar[] = {
        {{"--sentetik", "--sunucu-yok", "--port", "0"}, {"--sentetik", "--sunucu-yok", "--port", "0"}},
        {{"--hedef", "123456789", "--sinama"}, {"--sinama"}},
        {{"--devam", "/tmp/devam.json", "--port", "7070", "--arka"}, {"--port", "7070"}},
        {{"--yeniden", "--pano-kapali", "--sifre-stdin"}, {"--pano-kapali"}},
        {{"norvu://123456789", "--sunucu", "192.0.2.1"}, {"--sunucu", "192.0.2.1"}},
        {{}, {}},
    };
    for (const auto& d : durumlar) EXPECT_EQ(yeniden_baslatma_secenekleri(d.a), d.beklenen) << d.a.size();
}

// A value starting with a dash is more likely the next option than a target, so it counts as none,
// the same as an empty or absent value.
TEST(BaslaticiHedefi, OptionLikeTargetsCountAsNone) {
    EXPECT_EQ(hedef_degeri(std::string("123456789")), "123456789");
    EXPECT_EQ(hedef_degeri(std::string("-x")), std::nullopt);
    EXPECT_EQ(hedef_degeri(std::string()), std::nullopt);
    EXPECT_EQ(hedef_degeri(std::nullopt), std::nullopt);
}

TEST_F(BaslaticiTest, LinkEntryQuotesTheProgramAndKeepsOtherMimeLines) {
    const fs::path liste = kok / "ev" / ".config" / "mimeapps.list";
    // The list starts with another program as the default for the scheme and with unrelated
    // entries in both sections, which have to survive.
    yaz(liste, "[Default Applications]\ntext/html=tarayici.desktop\nx-scheme-handler/norvu=eski.desktop\n\n"
               "[Added Associations]\nimage/png=resim.desktop;\n");
    // The path holds a space and each character that needs care in an Exec line: the quote, the
    // dollar, the backtick, the backslash and the percent sign.
    baglanti_semasini_kaydet("/opt/Norvu Vezarov/a\"b$c`d\\e%f/norvu-connect");
    const std::string giris = oku(baglanti_girdisi_yolu());
    EXPECT_EQ(baglanti_girdisi_yolu(), kok / "ev" / ".local" / "share" / "applications" / "norvu-vezarov-baglanti.desktop");
    // Two layers of escaping add up. Quoting puts a backslash before the four special characters,
    // and the desktop file's string rules then double every backslash, so a quote takes two and a
    // backslash becomes four. A percent sign is doubled to keep it from starting a field code; the
    // real %u stays outside the quotes.
    EXPECT_NE(giris.find("Exec=\"/opt/Norvu Vezarov/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/norvu-connect\" %u\n"), std::string::npos)
        << giris;
    EXPECT_NE(giris.find("MimeType=x-scheme-handler/norvu;\n"), std::string::npos);
    EXPECT_NE(giris.find("NoDisplay=true\n"), std::string::npos);
    EXPECT_NE(giris.find("Icon=norvu-vezarov\n"), std::string::npos);
    // The picture the entry names stands in the user's icon theme.
    const fs::path simge = kok / "ev" / ".local" / "share" / "icons" / "hicolor" / "256x256" / "apps" / "norvu-vezarov.png";
    EXPECT_TRUE(oku(simge).starts_with("\x89PNG")) << simge;
    // The default is replaced where it stood. The association is added at the end of its section,
    // before whatever follows, and is written as a list closed by a semicolon.
    EXPECT_EQ(oku(liste),
              "[Default Applications]\ntext/html=tarayici.desktop\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n\n"
              "[Added Associations]\nimage/png=resim.desktop;\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop;\n");
    // Other handlers of the scheme stay among the associations, after the entry.
    yaz(liste, "[Added Associations]\nx-scheme-handler/norvu=baska.desktop;norvu-vezarov-baglanti.desktop\n");
    baglanti_semasini_kaydet("/usr/bin/norvu-connect");
    // The entry was already second and without a closing semicolon; it moves to the front and is
    // not listed twice. The section that was missing is appended at the end.
    EXPECT_EQ(oku(liste), "[Added Associations]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop;baska.desktop;\n"
                          "[Default Applications]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n");

    // Without a list, or without the section, the key is added.
    fs::remove(liste);
    baglanti_semasini_kaydet("/usr/bin/norvu-connect");
    EXPECT_EQ(oku(liste), "[Default Applications]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n"
                          "[Added Associations]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop;\n");
    // A path without special characters is written bare, with no quotes.
    EXPECT_NE(oku(baglanti_girdisi_yolu()).find("\nExec=/usr/bin/norvu-connect %u\n"), std::string::npos);
    // The last line has no line break, so one must be added first or the new key would be glued to
    // the image entry.
    yaz(liste, "[Added Associations]\nimage/png=resim.desktop;");
    baglanti_semasini_kaydet("/usr/bin/norvu-connect");
    EXPECT_EQ(oku(liste), "[Added Associations]\nimage/png=resim.desktop;\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop;\n"
                          "[Default Applications]\nx-scheme-handler/norvu=norvu-vezarov-baglanti.desktop\n");

    // A path with a line break would add lines to the entry: nothing is written.
    fs::remove(baglanti_girdisi_yolu());
    // The entry from the calls above was just removed, so its absence afterwards can only come
    // from this call refusing the path.
    baglanti_semasini_kaydet("/tmp/x\nExec=/bin/sh");
    EXPECT_FALSE(fs::exists(baglanti_girdisi_yolu()));
}

}  // namespace

namespace {

// An installed copy: a script answering `surum` with `yapi` and recording every other start's
// arguments, one per line.
fs::path kurulu_kopya(const fs::path& klasor, const std::string& yapi) {
    const fs::path p = klasor / "kurulu";
    // The arguments go to a second file that is then renamed, so a test polling for them never
    // sees half a list. The stream is a temporary and closes at the end of this statement, before
    // anyone runs the script.
    std::ofstream(p) << ("#!/bin/sh\nif [ \"$1\" = surum ]; then " + (yapi.empty() ? std::string("exit 1") : "echo " + yapi) +
               "; exit 0; fi\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (klasor / "argumanlar").string() +
               ".yeni\"\nmv \"" + (klasor / "argumanlar").string() + ".yeni\" \"" + (klasor / "argumanlar").string() +
               "\"\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

}  // namespace

// The copy is asked for its build and takes over only from a certain number on: 1795691420 is
// refused and 1795691421 accepted. A copy that fails to answer is treated like an older one, and a
// leading plus sign does not spoil the number.
TEST_F(BaslaticiTest, TheInstalledCopyTakesOverOnlyWhenItIsAnotherFileOfThisBuildOrNewer) {
    const fs::path kendisi = kok / "calisan";
    yaz(kendisi, "x");
    const Argumanlar a{"--hedef", "123 456 789", "--sunucu-yok"};
    struct {
        std::string yapi;  // empty: the copy does not answer
        bool devreder;
    } durumlar[] = {{"1795691420", false}, {"", false}, {"1795691421", true}, {"+1795691500", true}};
    for (const auto& d : durumlar) {
        // Each row gets a folder of its own, so the arguments recorded by one copy cannot be taken
        // for those of another.
        const fs::path klasor = kok / ("k" + d.yapi);
        fs::create_directories(klasor);
        const fs::path kurulu = kurulu_kopya(klasor, d.yapi);
        EXPECT_EQ(kurulu_kopyaya_devret(a, kurulu, kendisi), d.devreder) << d.yapi;
        // An older or silent copy tells the window that this one is newer.
        if (!d.devreder) {
            EXPECT_TRUE(kurulu_surumden_yeni()) << d.yapi;
        }
        if (d.devreder) {
            // Started without waiting: its arguments arrive shortly, in order.
            std::string s;
            // Waits at most 200 times 10 ms, two seconds, and stops as soon as the file has
            // content.
            for (int i = 0; i < 200 && (s = oku(klasor / "argumanlar")).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The target with spaces arrives as one argument on one line, so it was handed over as
            // a list and not through a joined command line.
            EXPECT_EQ(s, "--hedef\n123 456 789\n--sunucu-yok\n");
        }
    }
    // None installed, the running file itself (through a link), a demo or a continued session.
    const fs::path yeni = kurulu_kopya(kok, "1795691500");
    EXPECT_FALSE(kurulu_kopyaya_devret(a, std::nullopt, kendisi));
    fs::create_symlink(yeni, kok / "bag");
    // The paths differ but lead to the same file. Comparing them as text would make the program
    // hand over to itself.
    EXPECT_FALSE(kurulu_kopyaya_devret(a, kok / "bag", yeni));
    EXPECT_FALSE(kurulu_kopyaya_devret({"--devam", "dosya"}, yeni, kendisi));
    // Set to an empty value the variable already counts. It stays set from here on, so this case
    // has to come after those that need it unset.
    ayarla("NORVU_ORNEK", "");
    EXPECT_FALSE(kurulu_kopyaya_devret(a, yeni, kendisi));
    // The copy made in this folder would have recorded its arguments here if one of the refused
    // calls had started it.
    EXPECT_FALSE(fs::exists(kok / "argumanlar"));
}
