// The main window's update strip in a private X server against a loopback update site: the offer
// of a newer build, a download that fails and its retry, and the install (the running copy
// replaced, the program started again as after any update). The window runs a copy of the program built with the tests' release
// key; its state is read from the X server's pixels.
#include <gtest/gtest.h>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/guncelleme_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include "test/destek/ana_pencere_x.hpp"

#ifdef NORVU_CONNECT_SINAMA
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_ana_pencere::Renk;
using test_surec::Surec;

// The seed whose public half norvu-connect-sinama is built with (test/CMakeLists.txt).
constexpr std::uint8_t SINAMA_TOHUMU[32] = {0x4e, 0x55, 0x5c, 0x63, 0x6a, 0x71, 0x78, 0x7f, 0x86, 0x8d, 0x94,
                                             0x9b, 0xa2, 0xa9, 0xb0, 0xb7, 0xbe, 0xc5, 0xcc, 0xd3, 0xda, 0xe1,
                                             0xe8, 0xef, 0xf6, 0xfd, 0x04, 0x0b, 0x12, 0x19, 0x20, 0x27};

// The light palette's accent and error colours.
const Renk VURGU{59, 91, 253}, HATA{201, 40, 28};

class PenceredenGuncelleme : public GuncellemeOrtami {
protected:
    void SetUp() override {
        GuncellemeOrtami::SetUp();
        for (const char* d : {"NORVU_SUNUCU", "NORVU_ORNEK", "NORVU_ARAYUZ_KAYDET", "SDL_VIDEODRIVER", "NORVU_TEMA"})
            ayarla(d, std::nullopt);
        fs::remove(anahtar_yolu);
        yaz(anahtar_yolu, std::string(reinterpret_cast<const char*>(SINAMA_TOHUMU), sizeof SINAMA_TOHUMU));
        fs::permissions(anahtar_yolu, fs::perms::owner_read | fs::perms::owner_write);
        acik = uygulama::guncelleme_anahtari_uret(anahtar_yolu);
    }
    void TearDown() override {
        birak();
        if (yeniden_pid > 0) ::kill(yeniden_pid, SIGKILL);
        GuncellemeOrtami::TearDown();
    }
    // Lets a held download answer.
    void birak() {
        std::lock_guard l(indirme_kilidi);
        serbest = true;
        indirme_degisti.notify_all();
    }

    std::mutex indirme_kilidi;
    std::condition_variable indirme_degisti;
    bool istendi = false, serbest = false;
    std::atomic<int> indirme{0};
    pid_t yeniden_pid = -1;
};

// A strip's button: a run of its colour at least 60 px wide with the strip's fill (the same colour
// at a tenth over the page) above and below it, found anywhere under the top bar (the page
// decides where its strips go). Its centre.
std::optional<std::pair<int, int>> dugme_bul(const test_ana_pencere::Goruntu& g, Renk renk) {
    for (int y = 70; y + 40 < g.yukseklik; ++y) {
        for (int x = 0; x < g.genislik;) {
            if (g.at(x, y) != renk) {
                ++x;
                continue;
            }
            int son = x;
            while (son < g.genislik && g.at(son, y) == renk) ++son;
            const int orta = (x + son) / 2;
            if (son - x >= 60) {
                // The button is 32 high in a strip 11 px taller at each end.
                const Renk ust = g.at(orta, y - 4), alt = g.at(orta, y + 34);
                auto yakin = [](int a, int renk) { return std::abs(a - (255 * 9 + renk) / 10) <= 4; };
                const bool dolgu = yakin(ust.r, renk.r) && yakin(ust.g, renk.g) && yakin(ust.b, renk.b);
                if (ust == alt && dolgu) return std::pair{orta, y + 15};
            }
            x = son;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> dugme_bekle(test_ana_pencere::AnaPencereX& xi, Renk renk) {
    for (int i = 0; i < 300; ++i) {
        if (auto d = dugme_bul(xi.goruntu(), renk)) return d;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

TEST_F(PenceredenGuncelleme, TheStripOffersDownloadsRetriesInstallsAndRestarts) {
    XVFB_GEREKLI(x, "1280x800x24");
    // The window runs from a folder of its own: the install replaces that copy.
    const fs::path program = kok / "program" / "norvu-connect";
    fs::create_directories(program.parent_path());
    // A second name is enough (the install renames over it, never writes into it); a copy
    // where the folders are on different file systems.
    std::error_code ec;
    fs::create_hard_link(NORVU_CONNECT_SINAMA, program, ec);
    if (ec) fs::copy_file(NORVU_CONNECT_SINAMA, program);
    // The new build answers its build number, and when started again writes its pid and its
    // command line, then waits to be ended.
    const fs::path kayit = kok / "yeniden.txt", pid_dosyasi = kok / "yeniden.pid";
    const std::string yeni = "#!/bin/sh\nif [ \"$1\" = surum ]; then echo " + std::to_string(YENI) +
                             "; exit 0; fi\necho $$ > '" + pid_dosyasi.string() + ".y' && mv '" + pid_dosyasi.string() +
                             ".y' '" + pid_dosyasi.string() + "'\nprintf '%s\\0' \"$0\" \"$@\" > '" + kayit.string() +
                             ".y' && mv '" + kayit.string() + ".y' '" + kayit.string() + "'\nexec sleep 60\n";
    yayinla(yeni, YENI);
    // The first download brings other bytes of the right length (refused at once, no retry),
    // the second one is held until the test has seen it running.
    isleyici_koy([this, yeni](const std::string& yol) -> HttpSunucusu::Yanit {
        if (yol == MANIFEST) return {200, manifest, {}, {}};
        if (yol != PROGRAM) return {404, "yok", {}, {}};
        if (++indirme == 1) return {200, std::string(yeni.size(), 'x'), {}, {}};
        std::unique_lock l(indirme_kilidi);
        istendi = true;
        indirme_degisti.notify_all();
        indirme_degisti.wait_for(l, 20s, [&] { return serbest; });
        return {200, yeni, {}, {}};
    });
    yaz(veri() / "tema.txt", "acik");
    yaz(veri() / "kurulum-seridi-kapali", "");  // the install offer's strip stays away
    fs::create_directories(kok / "tmp");
    Surec pencere({program.string(), "--sentetik", "--sunucu-yok", "--port", "0"},
                  {{"NORVU_SITE", sunucu->adres()},
                   {"TMPDIR", (kok / "tmp").string()},
                   {"NORVU_SISTEM_KOKU", (kok / "sistem").string()}});
    test_ana_pencere::AnaPencereX xi;
    ASSERT_TRUE(xi.pencere_bul());

    // The offer: the strip with its button once the manifest has been read.
    const auto dugme = dugme_bekle(xi, VURGU);
    ASSERT_TRUE(dugme) << "güncelleme şeridi görünmedi; istekler: " << sunucu->istekler().size();
    const Renk serit = xi.renk(dugme->first, dugme->second - 20);
    EXPECT_EQ(sunucu->sayi(MANIFEST), 1u);
    EXPECT_EQ(sunucu->sayi(PROGRAM), 0u);

    // A download that does not match the manifest: the failure strip offers another try.
    xi.tikla(dugme->first, dugme->second);
    std::this_thread::sleep_for(300ms);
    xi.git(10, 700);  // a button under the pointer shows its hover colour
    const auto yeniden = dugme_bekle(xi, HATA);
    ASSERT_TRUE(yeniden) << "hata şeridi görünmedi";
    EXPECT_EQ(sunucu->sayi(PROGRAM), 1u);
    EXPECT_TRUE(pencere.calisiyor());
    EXPECT_NE(fs::file_size(program), yeni.size());
    EXPECT_FALSE(fs::exists(fs::path(program).replace_extension("eski")));

    // The download again: asked for, and while it runs the strip shows no button.
    xi.tikla(yeniden->first, yeniden->second);
    {
        std::unique_lock l(indirme_kilidi);
        ASSERT_TRUE(indirme_degisti.wait_for(l, 10s, [&] { return istendi; }));
    }
    EXPECT_TRUE(xi.bekle(dugme->first, dugme->second, serit, 5s)) << xi.renk(dugme->first, dugme->second);
    EXPECT_EQ(xi.renk(dugme->first, dugme->second - 20), serit);
    EXPECT_TRUE(pencere.calisiyor());
    birak();

    // The install: the copy replaced in one rename (the old one kept beside it), and the program
    // started again at its own path with "--yeniden" before the window ends.
    EXPECT_EQ(pencere.bitis(30s), 0);
    for (int i = 0; i < 200 && !fs::exists(kayit); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(pid_dosyasi)) << "program yeniden başlamadı";
    yeniden_pid = std::stoi(oku(pid_dosyasi));
    EXPECT_EQ(oku(kayit), program.string() + '\0' + "--yeniden" + '\0');
    EXPECT_EQ(oku(program), yeni);
    EXPECT_TRUE(fs::exists(fs::path(program).replace_extension("eski")));
    EXPECT_EQ(::kill(yeniden_pid, SIGTERM), 0);
}

}  // namespace
#endif
