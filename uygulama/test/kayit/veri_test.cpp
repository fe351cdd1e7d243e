/*
 * Checks the ground the stored files rest on: where the data folder lies, how data is sealed and
 * under which key, how a file is replaced, and what happens to damaged ones. The environment
 * variables set by the tests choose the folders, so changing XDG_CONFIG_HOME stands for another
 * user with another key. Writes must either complete or leave the old entry alone with no
 * temporary file beside it. Error texts are pinned in Turkish. The last test puts a FIFO in place
 * of each kind of file and requires its reader to give up without waiting.
 */
#include "kayit/veri.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <fcntl.h>
#include <future>
#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "calisma/numara.hpp"
#include "dosya/dosya.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/bilinenler.hpp"
#include "kayit/defter.hpp"
#include "kayit/sifreler.hpp"
#include "sistem/muhur.hpp"
#include "tepsi/hesap.hpp"
#include "temel/olagan_dosya.hpp"
#include "sistem/sistem_hatasi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

namespace {

Baytlar baytlar(std::string_view s) { return Baytlar(s.begin(), s.end()); }

// Keeps the permission bits and drops the file type. The struct starts zeroed, so a path that does
// not exist gives 0 and fails the comparisons with 0600 and 0700.
mode_t izin(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

class VeriKlasoru : public VeriOrtami {};

TEST_F(VeriKlasoru, LocalAppDataIsUsedAndCreatedOwnerOnly) {
    fs::path k = veri_klasoru();
    EXPECT_EQ(k, veri());
    EXPECT_TRUE(fs::is_directory(k));
    EXPECT_EQ(izin(k), 0700u);
}

// The result is the same whether XDG_DATA_HOME is as the fixture left it, unset or empty: an empty
// value counts as unset and the home folder decides. An empty LOCALAPPDATA is treated differently,
// as the next test shows.
TEST_F(VeriKlasoru, WithoutLocalAppDataTheXdgDataFolderServesNotTheCurrentOne) {
    ayarla("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(veri_klasoru(), kok / "ev" / ".local" / "share" / "Norvu" / "Vezarov");
    ayarla("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(veri_klasoru(), kok / "ev" / ".local" / "share" / "Norvu" / "Vezarov");
    ayarla("XDG_DATA_HOME", "");
    EXPECT_EQ(veri_klasoru(), kok / "ev" / ".local" / "share" / "Norvu" / "Vezarov");
}

TEST_F(VeriKlasoru, AnEmptyValueIsUsedUnchangedAndNoHomeFallsBackToTheCurrentFolder) {
    fs::path eski = fs::current_path();
    fs::create_directories(kok / "calisma");
    // The paths below are relative and the folder is really created, so the test first moves into
    // a folder of its own.
    fs::current_path(kok / "calisma");
    ayarla("LOCALAPPDATA", "");
    EXPECT_EQ(veri_klasoru(), fs::path("Norvu") / "Vezarov");
    EXPECT_TRUE(fs::is_directory(kok / "calisma" / "Norvu" / "Vezarov"));
    ayarla("LOCALAPPDATA", std::nullopt);
    ayarla("XDG_DATA_HOME", std::nullopt);
    ayarla("HOME", std::nullopt);
    // The leading "." is part of the expectation: paths compare element by element, so this
    // differs from the result for an empty LOCALAPPDATA.
    EXPECT_EQ(veri_klasoru(), fs::path(".") / "Norvu" / "Vezarov");
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(eski);
}

TEST_F(VeriKlasoru, AFileInPlaceOfTheFolderStillGivesThePathAndWritesFail) {
    yaz(kok / "yerel" / "Norvu", "bir dosya");
    // The folder cannot be created, but this call does not report it. The caller learns of it when
    // the write fails.
    fs::path k = veri_klasoru();
    EXPECT_EQ(k, veri());
    EXPECT_THROW(atomik_yaz(k / "ayarlar.json", std::string_view("{}")), GirdiCiktiHatasi);
}

class Muhur : public VeriOrtami {};

TEST_F(Muhur, SealedDataOpensAgainAndTheKeyIsOwnerOnly) {
    Baytlar veri = baytlar("gizli veri");
    Baytlar blob = sistem::muhurle(veri);
    // The blob carries more than the data itself, so sealed sizes cannot be compared with plain
    // ones.
    EXPECT_GT(blob.size(), veri.size());
    EXPECT_EQ(sistem::muhru_ac(blob), veri);
    fs::path anahtar = sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici);
    EXPECT_EQ(anahtar, kok / "ev" / ".config" / "norvu-vezarov" / "muhur" / "kullanici.key");
    EXPECT_EQ(fs::file_size(anahtar), 32u);
    EXPECT_EQ(izin(anahtar), 0600u);
    EXPECT_EQ(izin(anahtar.parent_path()), 0700u);
}

// A copy of the data folder alone therefore does not bring along the key that opens it.
TEST_F(Muhur, TheKeyLivesOutsideTheDataFolder) {
    sistem::muhurle(baytlar("x"));
    auto anahtar = sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici).string();
    EXPECT_EQ(anahtar.find(veri().string()), std::string::npos);
}

TEST_F(Muhur, ABlobUnderAnotherKeyOrDamagedOrEmptyDoesNotOpen) {
    Baytlar blob = sistem::muhurle(baytlar("gizli"));
    Baytlar bozuk = blob;
    // One flipped bit in the last byte is enough for the whole blob to be refused; no partly
    // opened data comes back.
    bozuk.back() ^= 1;
    EXPECT_THROW(sistem::muhru_ac(bozuk), cekirdek::Hata);
    EXPECT_THROW(sistem::muhru_ac(Baytlar{}), cekirdek::Hata);
    // Another user: another config folder, another key.
    ayarla("XDG_CONFIG_HOME", (kok / "baska").string());
    // Sealing something first creates the second user's key, so the failure below comes from a
    // wrong key and not from a missing one.
    sistem::muhurle(baytlar("baskasinin"));
    try {
        sistem::muhru_ac(blob);
        FAIL() << "foreign blob opened";
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.metin(), sistem::gecersiz_veri_metni());
        EXPECT_EQ(h.metin(), "Veri geçersiz");
    }
}

TEST_F(Muhur, MachineScopeUsesTheCommonFolderKeyAndOpensByItsScopeByte) {
    // muhru_ac is later called without a scope, because the blob itself says which key it needs.
    // Sealing for the machine also leaves the user's key uncreated.
    Baytlar blob = sistem::muhurle(baytlar("devir"), sistem::MuhurKapsami::Makine);
    EXPECT_TRUE(fs::exists(kok / "ortak" / "Norvu" / ".muhur" / "makine.key"));
    EXPECT_FALSE(fs::exists(sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici)));
    EXPECT_EQ(sistem::muhru_ac(blob), baytlar("devir"));
}

// A Linux user reads the reason in Turkish, with no Windows error code after it.
TEST(SistemHataMetni, IsTurkishWithoutAWindowsCode) {
    EXPECT_EQ(sistem::sistem_hata_metni(ENOENT), "Böyle bir dosya ya da klasör yok");
    EXPECT_EQ(sistem::sistem_hata_metni(EACCES), "Erişim engellendi");
    EXPECT_EQ(sistem::sistem_hata_metni(EADDRINUSE), "Adres zaten kullanımda");
    EXPECT_EQ(sistem::sistem_hata_metni(EDOM), "Sistem hatası");  // one the table lacks
    // sistem_hata_metni gives the bare text and gc_hata_metni adds the number; the suffix " (os
    // error 2)" is 13 characters long.
    EXPECT_EQ(gc_hata_metni(2).substr(gc_hata_metni(2).size() - 13), " (os error 2)");
}

class MuhurluDosya : public VeriOrtami {};

TEST_F(MuhurluDosya, WrittenFileStartsWithMagicAndReadsBack) {
    fs::path yol = veri_klasoru() / "kimlik.bin";
    Baytlar veri = baytlar("otuz iki baytlık bir tohum olsun");
    muhurlu_dosya_yaz(yol, veri);
    std::string ham = oku(yol);
    // The four bytes in front of the blob tell a sealed file from a plain one when it is read.
    EXPECT_EQ(ham.substr(0, 4), "BVK1");
    EXPECT_GT(ham.size(), veri.size() + 4);
    EXPECT_EQ(izin(yol), 0600u);
    auto geri = muhurlu_dosya_oku(yol);
    ASSERT_TRUE(geri);
    EXPECT_EQ(geri->veri, veri);
    EXPECT_FALSE(geri->muhursuz);
}

TEST_F(MuhurluDosya, ReadCases) {
    fs::path yol = veri_klasoru() / "dosya.bin";
    // The first four bytes decide. With the magic, the rest must unseal or the reader gives
    // nothing; without it, the whole content is returned and flagged as `muhursuz`. An empty file
    // therefore gives empty data, while a missing file, checked after the loop, gives nothing.
    struct Durum {
        std::string icerik;
        bool bir_sey;  // the reader gives something
        bool muhursuz;
    } durumlar[] = {
        {"BVK1", false, false},          // an empty blob does not unseal
        {"BVK1 bozuk blob", false, false},
        {"abc", true, true},             // shorter than the magic: plain
        {"bvk1kucuk", true, true},       // the magic is case-sensitive
        {"", true, true},
    };
    for (const auto& d : durumlar) {
        yaz(yol, d.icerik);
        auto r = muhurlu_dosya_oku(yol);
        ASSERT_EQ(r.has_value(), d.bir_sey) << d.icerik;
        if (r) {
            EXPECT_TRUE(r->muhursuz);
            EXPECT_EQ(r->veri, baytlar(d.icerik));
        }
    }
    EXPECT_FALSE(muhurlu_dosya_oku(veri_klasoru() / "yok.bin"));
}

TEST_F(MuhurluDosya, ASealedFileFromAnotherUserReadsAsNothing) {
    fs::path yol = veri_klasoru() / "kimlik.bin";
    muhurlu_dosya_yaz(yol, baytlar("veri"));
    // With another key the magic still matches but the blob does not open. The reader gives
    // nothing and does not pass the sealed bytes off as plain content.
    ayarla("XDG_CONFIG_HOME", (kok / "baska").string());
    EXPECT_FALSE(muhurlu_dosya_oku(yol));
}

class AtomikYazma : public VeriOrtami {};

TEST_F(AtomikYazma, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    fs::path yol = veri_klasoru() / "ayarlar.json";
    atomik_yaz(yol, std::string_view("eski icerik"));
    // A full disk, stood in for by a file-size limit.
    ::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an ordinary error instead.
    rlimit eski{};
    ::getrlimit(RLIMIT_FSIZE, &eski);
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // afterwards without special rights.
    rlimit dar = eski;
    dar.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &dar), 0);
    // The outcome is noted and checked after the limit is lifted. A failure that left the test at
    // this point would keep the limit on the process for later tests.
    bool atti = false;
    try {
        // 4096 bytes against a limit of 16, so the write cannot complete. The old content, 11
        // bytes, fitted easily.
        atomik_yaz(yol, std::string(4096, 'y'));
    } catch (const GirdiCiktiHatasi& h) {
        atti = true;
        EXPECT_NE(h.metin().find("(os error "), std::string::npos);
    }
    ::setrlimit(RLIMIT_FSIZE, &eski);
    EXPECT_TRUE(atti);
    EXPECT_EQ(oku(yol), "eski icerik");
    std::size_t dosya = 0;
    for (auto& g : fs::directory_iterator(veri_klasoru())) dosya += g.is_regular_file();
    // One regular file, the old one: the temporary file of the failed write must be gone.
    EXPECT_EQ(dosya, 1u);
}

TEST_F(AtomikYazma, AFailedRenameLeavesTheOldEntryAndRemovesTheTemporaryFile) {
    fs::path yol = veri_klasoru() / "klasor";
    // A file cannot be renamed over a directory, so here the content is written and the last step
    // fails.
    fs::create_directories(yol / "ic");
    EXPECT_THROW(atomik_yaz(yol, std::string_view("x")), GirdiCiktiHatasi);
    EXPECT_TRUE(fs::is_directory(yol / "ic"));
    std::size_t n = 0;
    // Counts entries of every kind, so a leftover temporary file would raise the number to 2.
    for (auto& g : fs::directory_iterator(veri_klasoru())) n += 1, (void)g;
    EXPECT_EQ(n, 1u);
}

TEST_F(AtomikYazma, ADamagedFileIsMovedAsideUnderANewNameAndSaidOnStderr) {
    fs::path yol = veri_klasoru() / "kayitli-sifreler.bin";
    const std::string ad = yol.string();
    yaz(fs::path(ad + ".bozuk"), "daha eski");
    yaz(fs::path(ad + ".bozuk-3"), "en eski");
    // The first free name is taken. With .bozuk and .bozuk-3 present, the first damaged file goes
    // to -2 and the next one skips 3 and goes to -4, so no earlier copy is overwritten.
    for (const auto& [icerik, beklenen] : {std::pair<std::string, std::string>{"ikinci", ad + ".bozuk-2"},
                                           {"dorduncu", ad + ".bozuk-4"}}) {
        yaz(yol, icerik);
        testing::internal::CaptureStderr();
        auto kenar = bozugu_kenara_al(yol, "bozuk", "Sonra olan.");
        const std::string hata = testing::internal::GetCapturedStderr();
        ASSERT_EQ(kenar, fs::path(beklenen));
        EXPECT_EQ(oku(beklenen), icerik);
        EXPECT_EQ(hata, "\"" + ad + "\" bozuk; \"" + beklenen + "\" olarak kenara alındı. Sonra olan.\n");
    }
    EXPECT_FALSE(fs::exists(yol));
    EXPECT_EQ(oku(ad + ".bozuk"), "daha eski");
    EXPECT_EQ(oku(ad + ".bozuk-3"), "en eski");
    // The file has been moved away, so there is nothing left to set aside and the result is empty.
    EXPECT_FALSE(bozugu_kenara_al(yol, "bozuk"));
}

TEST_F(AtomikYazma, TheDamageLineShowsAPathWithControlCharactersAsData) {
    // A raw newline in the name would break the message into two lines, and the escape sequence
    // would reach the terminal as a command. The single newline allowed below is the one that ends
    // the message.
    fs::path yol = veri_klasoru() / "a\nb\x1b[2J";
    yaz(yol, "x");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bozugu_kenara_al(yol, "bozuk"));
    const std::string hata = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(hata.begin(), hata.end(), '\n'), 1) << hata;
    EXPECT_EQ(hata.find('\x1b'), std::string::npos) << hata;
}

TEST(GirdiCiktiMetni, SystemErrorsAreInTurkish) {
    EXPECT_EQ(gc_hata_metni(ENOENT), "Böyle bir dosya ya da klasör yok (os error 2)");
    EXPECT_EQ(gc_hata_metni(EACCES), "Erişim engellendi (os error 13)");
    EXPECT_EQ(gc_hata_metni(EISDIR), "Bu bir klasör (os error 21)");
    // A code without a text of its own gets the general one, and the number still tells which
    // error it was.
    EXPECT_EQ(gc_hata_metni(4095), "Sistem hatası (os error 4095)");
}

// A FIFO (anyone who may write the folder can put one there) in place of a stored file: every
// reader gives up at once with what it does for an unreadable file, never waiting for a writer.
TEST_F(VeriKlasoru, AFifoInPlaceOfAStoredFileIsRefusedAtOnce) {
    // The path is a function because it depends on the environment the fixture has set up. `oku`
    // both runs the reader and checks its outcome.
    struct Durum {
        const char* ad;
        std::function<fs::path()> yol;
        std::function<void()> oku;
    };
    // Wraps a reader that is expected to throw. The callable is captured by copy because the
    // returned lambda runs after atar has ended.
    auto atar = [](auto f) {
        return [f] { EXPECT_THROW(f(), cekirdek::Hata); };
    };
    // Each reader answers in its usual way for an unreadable file: most throw, the settings report
    // a fallback with its reason, the saved passwords read as empty, the number as absent, and the
    // strip position as 0.5.
    const std::vector<Durum> durumlar = {
        {"dosya_oku", [] { return veri_dosyasi("herhangi.bin"); },
         atar([] { dosya_oku(veri_dosyasi("herhangi.bin")); })},
        {"ayarlar.json", ayarlar_yolu,
         [] {
             const AyarOkumasi o = ayar_dosyasini_oku();
             EXPECT_TRUE(o.guvenli_yedek);
             EXPECT_NE(o.neden.find(cekirdek::OLAGAN_DEGIL), std::string::npos) << o.neden;
         }},
        {"bilinen-bilgisayarlar.json", bilinenler_yolu, atar([] { bilinen_anahtar("sunucu"); })},
        {"defter.bin", defter_yolu, atar([] { defteri_ac(); })},
        {"kayitli sifreler", kayitli_sifreler_yolu, [] { EXPECT_TRUE(kayitli_sifreleri_oku().empty()); }},
        {"numara.txt", numara_yolu, [] { EXPECT_FALSE(numara_dosyasi_oku()); }},
        {"serit-konum.txt", [] { return veri_dosyasi("serit-konum.txt"); },
         [] { EXPECT_EQ(tepsi::serit_kesri_oku(veri_dosyasi("serit-konum.txt")), 0.5); }},
        {"the sealing key", [] { return sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici); },
         atar([] { sistem::muhurle(baytlar("x")); })},
        {"a file to send", [] { return veri_dosyasi("gonderilecek"); },
         atar([] { cekirdek::okumak_icin_ac(veri_dosyasi("gonderilecek")); })},
    };
    for (const Durum& d : durumlar) {
        SCOPED_TRACE(d.ad);
        const fs::path yol = d.yol();
        fs::create_directories(yol.parent_path());
        // Clears whatever already has this name, because mkfifo fails when the path exists.
        fs::remove(yol);
        ASSERT_EQ(::mkfifo(yol.c_str(), 0600), 0) << yol;
        // Runs on a thread of its own, so that a reader stuck in open can be noticed from here.
        auto is = std::async(std::launch::async, d.oku);
        // The wait is a generous upper limit, not an expected duration. When it runs out, the test
        // fails, and the FIFO is opened briefly for writing so that the reader can return.
        if (is.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the reader waits on the FIFO";
            // A writer that comes and goes lets it go on.
            ::close(::open(yol.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Waits for the reader to finish, which is why a stuck one had to be released first.
        is.get();
        fs::remove(yol);
    }
}
