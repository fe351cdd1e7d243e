/*
 * Covers the handover from a running host to an elevated copy of itself. The old host seals its
 * settings into a takeover file, starts the copy with the file's path and waits; the copy reads
 * the record and claims it by removing the file, and that removal is the signal for the old host
 * to go. The tests follow this path from file name, arguments and environment through reading and
 * claiming to the wait and the hook that starts it all. Starters are replaced by lambdas or a
 * shell script, so no consent prompt appears.
 */
#include "host/yeniden_baslatma.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kayit/veri.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

// posix_spawn takes the environment explicitly, and POSIX leaves it to the program to declare this
// variable.
extern char** environ;

using namespace uygulama;
namespace fs = std::filesystem;

namespace {

// Serves as the written record and as the expected one, so the comparisons after reading cover
// what is set here.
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
    // Both the length and the characters count: abc23 and abc2345 miss the six, while abc1l0 has
    // six characters but not all from the alphabet. The match covers the whole name, so extra text
    // before or after it fails too.
    const std::pair<const char*, bool> ornekler[] = {
        {"devam-abc234.json", true},  {"devam-zzzzzz.json", true},   {"devam-abc23.json", false},
        {"devam-abc2345.json", false}, {"devam-abc1l0.json", false}, {"devam-ABC234.json", false},
        {"devam-abc234.jsonx", false}, {"xdevam-abc234.json", false}, {"devam-abc/34.json", false},
        {"", false},
    };
    for (auto [ad, beklenen] : ornekler) EXPECT_EQ(devam_dosya_adi_mi(ad), beklenen) << ad;
}

TEST(DevamAdi, TheSuccessorGetsAVectorNeverACommandString) {
    // Spaces and quotes in the path have to arrive as one unchanged element, which a command
    // string would need quoting for.
    const fs::path p = "/tmp/a \"b\" c/devam-abc234.json";
    // The server goes as a variable: as an argument, "--hizmet" would be read as that flag.
    const std::string sunucu = "--hizmet";
    EXPECT_EQ(ardil_argumanlari(p, false, sunucu), (std::vector<std::string>{"host", "--devam", p.string()}));
    // No server is stated with a flag of its own, so the copy can tell it from a server that was
    // simply not passed.
    EXPECT_EQ(ardil_argumanlari(p, false, std::nullopt),
              (std::vector<std::string>{"host", "--devam", p.string(), "--sunucu-yok"}));
    // With the second parameter true the leading command word is left out and the rest stays the
    // same.
    EXPECT_EQ(ardil_argumanlari(p, true, sunucu), (std::vector<std::string>{"--devam", p.string()}));
}

using DevamDosyasi = VeriOrtami;

TEST_F(DevamDosyasi, ARecordIsReadOnceAndTheFileIsGone) {
    const fs::path p = devam_dosyasi_yaz(ornek_devam());
    EXPECT_EQ(p.parent_path(), veri());
    EXPECT_TRUE(devam_dosya_adi_mi(p.filename().string()));
    // Readable and writable by the owner alone, since the record carries passwords.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(oku(p).find("abc234"), std::string::npos);  // sealed, not in the clear
    EXPECT_EQ(devam_dosyasi_oku(p), ornek_devam());
    EXPECT_FALSE(var_mi(p));
    EXPECT_EQ(devam_dosyasi_oku(p), std::nullopt);
}

TEST_F(DevamDosyasi, AMalformedOrForeignFileIsStillRemoved) {
    const fs::path p = veri() / "devam-abc234.json";
    // Name and folder are right, so the file counts as a takeover file and is used up even though
    // its content cannot be opened.
    yaz(p, "not sealed at all");
    EXPECT_EQ(devam_dosyasi_oku(p), std::nullopt);
    EXPECT_FALSE(var_mi(p));
}

TEST_F(DevamDosyasi, AnyOtherPathIsNoRecordAndIsLeftAlone) {
    const fs::path yazilan = devam_dosyasi_yaz(ornek_devam());
    // Four paths that must be refused: outside the data folder, a wrong name, a symbolic link and
    // a directory. The copies and the link lead to a valid sealed record, so the refusal can only
    // come from the path or the kind of file.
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
    // The link was neither followed nor used to remove its target.
    EXPECT_TRUE(var_mi(yazilan));
    // The same file named through another spelling of the data folder still counts.
    EXPECT_EQ(devam_dosyasi_oku(veri() / ".." / "Vezarov" / yazilan.filename()), ornek_devam());
}

TEST_F(DevamDosyasi, TheSuccessorKeepsAValidFileUntilItTakesOverAndDropsABadOneAtOnce) {
    const fs::path p = devam_dosyasi_yaz(ornek_devam());
    // Reading and claiming are two steps here, unlike in devam_dosyasi_oku: the read leaves the
    // file, and devri_al removes it.
    EXPECT_EQ(devam_kaydini_oku(p), ornek_devam());
    EXPECT_TRUE(var_mi(p)) << "the old host still waits for it";
    EXPECT_TRUE(devri_al(p));
    EXPECT_FALSE(var_mi(p));
    // Whoever removes the file wins. A copy that finds it gone gets false and must not take over.
    EXPECT_FALSE(devri_al(p)) << "gone: the old host gave up and stays";

    const fs::path bozuk = veri() / "devam-abc234.json";
    yaz(bozuk, "not sealed at all");
    EXPECT_EQ(devam_kaydini_oku(bozuk), std::nullopt);
    EXPECT_FALSE(var_mi(bozuk));
}

TEST_F(DevamDosyasi, TheDisplayAndTheServerGoToTheSuccessorWithAnAbsoluteAuthorityFile) {
    struct Ornek {
        // The server comes last and has a default, so rows without one can leave it out.
        std::optional<std::string> ekran, yetki;
        OrtamDegiskenleri beklenen;
        std::optional<std::string> sunucu = std::nullopt;
    };
    const std::string ev = (kok / "ev").string();
    const std::string calisma = fs::current_path().string();
    // The authority file is passed on only along with a display that is set and not empty. A
    // relative path is joined to the working directory, and an unset or empty one falls back to
    // .Xauthority in the home folder. The server, when there is one, comes first in the list and
    // does not depend on the display.
    const Ornek ornekler[] = {
        {":7", "/x/yetki", {{"DISPLAY", ":7"}, {"XAUTHORITY", "/x/yetki"}}},
        {":7.0", "goreli/yetki", {{"DISPLAY", ":7.0"}, {"XAUTHORITY", calisma + "/goreli/yetki"}}},
        {":7", std::nullopt, {{"DISPLAY", ":7"}, {"XAUTHORITY", ev + "/.Xauthority"}}},
        {":7", "", {{"DISPLAY", ":7"}, {"XAUTHORITY", ev + "/.Xauthority"}}},
        {std::nullopt, "/x/yetki", {}},
        {"", "/x/yetki", {}},
        {std::nullopt, std::nullopt, {{"NORVU_SUNUCU", "--hizmet"}}, "--hizmet"},
        {":7", "/x/yetki", {{"NORVU_SUNUCU", "s:7170"}, {"DISPLAY", ":7"}, {"XAUTHORITY", "/x/yetki"}}, "s:7170"},
    };
    for (const auto& o : ornekler) {
        // ardil_ortami gets just the server as an argument and takes the display settings from the
        // process environment, so both are put in place before the call.
        ayarla("DISPLAY", o.ekran);
        ayarla("XAUTHORITY", o.yetki);
        EXPECT_EQ(ardil_ortami(o.sunucu), o.beklenen) << o.ekran.value_or("-") << " " << o.yetki.value_or("-");
    }
}

// A started copy stood in for by a shell: the script sees the takeover file as $1.
pid_t kabuk(const std::string& betik, const fs::path& dosya) {
    // After -c and the script the shell takes the next word as $0, which is why a filler stands
    // before the path that becomes $1.
    std::vector<std::string> a{"/bin/sh", "-c", betik, "sh", dosya.string()};
    std::vector<char*> p;
    // The pointers lead into the strings of a, which stay alive and unchanged until the spawn has
    // returned.
    for (auto& x : a) p.push_back(x.data());
    p.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, p.data(), environ), 0);
    return pid;
}

TEST_F(DevamDosyasi, TheOldHostGoesOnlyOnceTheCopyHasTakenTheFile) {
    struct Ornek {
        const char* betik;
        std::chrono::milliseconds sinir;
        std::optional<std::string> beklenen;
    };
    using namespace std::chrono_literals;
    // Exit code 126 has a text of its own, other codes are reported by number, and a copy that is
    // still running at the limit counts as not started. exec makes the sleep take over the shell's
    // process id, so a signal to pid reaches it directly.
    const Ornek ornekler[] = {
        {"exit 126", 20s, "Kullanıcı yönetici iznini vermedi"},
        {"exit 127", 20s, "Yönetici olarak başlatılamadı: pkexec kod 127"},
        // A copy that dies before it has a screen (a successor without a display).
        {"sleep 0.2; exit 1", 20s, "Yönetici olarak başlatılamadı: pkexec kod 1"},
        {"sleep 0.2; rm \"$1\"; exec sleep 30", 20s, std::nullopt},
        // The consent prompt left open.
        {"exec sleep 30", 300ms, "Yönetici olarak başlatılamadı: yeni kopya zamanında başlamadı"},
    };
    for (const auto& o : ornekler) {
        const fs::path dosya = devam_dosyasi_yaz(ornek_devam());
        const pid_t pid = kabuk(o.betik, dosya);
        const auto once = std::chrono::steady_clock::now();
        EXPECT_EQ(devralma_bekle({pid, true}, dosya, o.sinir), o.beklenen) << o.betik;
        // Well under the 20 s limit and the 30 s sleep, so the answer came from the exit or the
        // vanished file and not from waiting to the end.
        EXPECT_LT(std::chrono::steady_clock::now() - once, 10s) << o.betik;
        // Gone in every row: the script removed it in the successful one, and devralma_bekle has
        // to do so in the others, or the passwords would stay on disk.
        EXPECT_FALSE(var_mi(dosya)) << o.betik;
        // A successful wait leaves the copy running, so the test has to end and reap it itself.
        if (!o.beklenen) {
            // Taken over: the copy runs on.
            EXPECT_EQ(::kill(pid, 0), 0);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        } else if (o.sinir < 1s) {
            // Told to end and reaped.
            const auto son = std::chrono::steady_clock::now() + 5s;
            while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(20ms);
            // Signal 0 still succeeds on a process that has ended but was not reaped, so a failure
            // here shows that both happened.
            EXPECT_NE(::kill(pid, 0), 0) << o.betik;
        }
    }
}

TEST_F(DevamDosyasi, AFailedStartRemovesTheFileAndASuccessfulOneLeavesItForTheSuccessor) {
    std::vector<std::string> gelen;
    fs::path dosya;
    // Takes the place of the real starter. The text it returns is the failure shown to the user,
    // and nullopt means the copy has taken over.
    auto basarisiz = [&](const std::vector<std::string>& a, const OrtamDegiskenleri&,
                         const fs::path& f) -> std::optional<std::string> {
        gelen = a;
        dosya = f;
        // The file has to be written before the starter runs, as the copy reads it right away.
        EXPECT_TRUE(var_mi(f));
        return "Kullanıcı yönetici iznini vermedi";
    };
    EXPECT_EQ(yetkiyle_yeniden_baslat("/k/kimlik.bin", "abc234", std::nullopt, 7070, false, true, false, std::nullopt,
                                      basarisiz),
              "Kullanıcı yönetici iznini vermedi");
    EXPECT_EQ(gelen, (std::vector<std::string>{"host", "--devam", dosya.string(), "--sunucu-yok"}));
    EXPECT_FALSE(var_mi(dosya));

    OrtamDegiskenleri ortam;
    auto basarili = [&](const std::vector<std::string>&, const OrtamDegiskenleri& o,
                        const fs::path& f) -> std::optional<std::string> {
        ortam = o;
        dosya = f;
        return std::nullopt;
    };
    EXPECT_EQ(yetkiyle_yeniden_baslat("/k/kimlik.bin", "abc234", "kalıcı-şifre", 0, true, false, false, "127.0.0.1:7170",
                                      basarili),
              std::nullopt);
    // Stops the test here, because front on an empty list is undefined.
    ASSERT_FALSE(ortam.empty());
    EXPECT_EQ(ortam.front(), (std::pair<std::string, std::string>("NORVU_SUNUCU", "127.0.0.1:7170")));
    // A successful start leaves the file alone, so the record can still be read back and shows
    // that the arguments reached the right fields. Port 0 is kept as it is.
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
    // Stays false if the starter is never called, so the last check also proves that it ran.
    bool serbest = false;
    auto kanca = yetki_istegi_isle(v, [&](const std::vector<std::string>&, const OrtamDegiskenleri&,
                                          const fs::path& f) -> std::optional<std::string> {
        // A renewal or a handshake during the consent prompt must not wait.
        serbest = v.gecici->kilit.try_lock() && (v.gecici->kilit.unlock(), v.kalici->kilit.try_lock());
        // True means both locks were free. gecici was released again within the expression, so
        // kalici is the one still held and has to go before the record is read.
        if (serbest) v.kalici->kilit.unlock();
        auto d = devam_dosyasi_oku(f);
        // The cell of the permanent password was never given a value, and the record keeps that as
        // no password.
        EXPECT_TRUE(d && d->gecici == "abc234" && !d->kalici && d->port == 9000);
        return std::nullopt;
    });
    EXPECT_EQ(kanca(), std::nullopt);
    EXPECT_TRUE(serbest);
}

}  // namespace
