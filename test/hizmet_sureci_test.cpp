// The background service as real processes: its loop in the foreground over user A's sessions
// (Xvfb servers shown in the test's X folder), and the install, update and removal commands on a
// system root of the test's own.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "hizmet/hizmet.hpp"
#include "hizmet/kurulum.hpp"
#include "kayit/yerel.hpp"
#include "sistem/olay.hpp"
#include "sistem/test/destek/deneme_kullanicisi.hpp"
#include "sistem/test/destek/kullanici_xvfb.hpp"
#include "test/destek/gunluk_dosyasi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::GunlukDosyasi;
using test_surec::Surec;

const std::string PROGRAM = NORVU_CONNECT;

// True while a process of that pid runs (a zombie nobody reaped counts as ended).
bool calisiyor(pid_t pid) {
    std::error_code ec;
    (void)fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec;
}

bool bitmesini_bekle(pid_t pid, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (calisiyor(pid) && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(20ms);
    return !calisiyor(pid);
}

// The children of `ebeveyn`.
std::vector<pid_t> cocuklari(pid_t ebeveyn) {
    std::vector<pid_t> v;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string s = dosya_icerigi(g.path() / "stat");
        const auto kapa = s.rfind(')');
        if (kapa == std::string::npos) continue;
        std::istringstream r(s.substr(kapa + 2));
        char durum;
        pid_t ppid;
        if (r >> durum >> ppid && ppid == ebeveyn && durum != 'Z') v.push_back(pid_t(std::stol(ad)));
    }
    return v;
}

class HizmetSureci : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        // System paths below the test's own root, before anything can be installed or ended there.
        ayarla("NORVU_SISTEM_KOKU", (kok / "sistem").string());
        if (::geteuid() != 0) GTEST_SKIP() << "root gerekli";
        a_ = sinama::deneme_kullanicisi("norvu-deneme-a");
        b_ = sinama::deneme_kullanicisi("norvu-deneme-b");
        if (!a_ || !b_) GTEST_SKIP() << "deneme kullanıcıları yok";
        ::chmod(kok.c_str(), 0755);
        kanal = kok / "kanal";
        x11 = kok / "x11";
        fs::create_directory(kanal);
        fs::create_directory(x11);
        ::chmod(kanal.c_str(), 0755);
        ayarla("NORVU_KANAL_KLASORU", kanal.string());
        ayarla("NORVU_X11_KLASORU", x11.string());
        // The host registers nowhere but loopback, where nobody answers.
        ayarla("NORVU_SUNUCU", "127.0.0.1");
        ayarla("DISPLAY", std::nullopt);
        xvfb1_.emplace(a_);
        if (xvfb1_->pid < 0) GTEST_SKIP() << "Xvfb kullanıcı olarak başlamadı";
        goster(*xvfb1_);
    }
    void TearDown() override {
        if (!kok.empty() && ::geteuid() == 0) uygulama::kurulu_surecleri_sonlandir(uygulama::kurulum_yolu());
        // The logs say what the processes did.
        if (HasFailure())
            std::fprintf(stderr, "hizmet.log:\n%s\nhost.log:\n%s\n", oku(hizmet_yolu() / "hizmet.log").c_str(),
                         oku(hizmet_yolu() / "host.log").c_str());
        VeriOrtami::TearDown();
    }
    // The server's socket in the test's X folder: that display becomes a session here.
    void goster(const sinama::KullaniciXvfb& x) {
        const std::string ad = "X" + std::to_string(x.numara);
        ASSERT_EQ(::link(("/tmp/.X11-unix/" + ad).c_str(), (x11 / ad).c_str()), 0) << std::strerror(errno);
    }
    void gizle(const sinama::KullaniciXvfb& x) { fs::remove(x11 / ("X" + std::to_string(x.numara))); }
    // As user B: how many of the service's events it could open (0 or more).
    int b_acabildigi() {
        const pid_t p = ::fork();
        if (p == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(b_->gid, b_->gid, b_->gid) != 0 ||
                ::setresuid(b_->uid, b_->uid, b_->uid) != 0)
                ::_exit(100);
            int n = 0;
            for (const char* ad : {"NorvuConnect-SAS", "NorvuConnect-HostKapan"})
                if (cekirdek::AdliOlay::ac(kanal.string(), ad)) ++n;
            ::_exit(n);
        }
        int d = 0;
        ::waitpid(p, &d, 0);
        return WIFEXITED(d) ? WEXITSTATUS(d) : 101;
    }
    Surec b_olarak(std::vector<std::string> a, const test_surec::Ortam& ortam = {}) {
        std::vector<std::string> v = {"/usr/bin/setpriv", "--reuid=" + std::to_string(b_->uid),
                                      "--regid=" + std::to_string(b_->gid), "--clear-groups", PROGRAM};
        v.insert(v.end(), a.begin(), a.end());
        return Surec(v, ortam, true);
    }

    fs::path kanal, x11;
    std::optional<sinama::DenemeKullanicisi> a_, b_;
    std::optional<sinama::KullaniciXvfb> xvfb1_;
};

long long saniye(const std::smatch& m) { return std::stoll(m[1].str()); }

TEST_F(HizmetSureci, TheLoopKeepsOneHostInTheConsoleSession) {
    Surec hizmet({PROGRAM, "hizmet"}, {{"NORVU_HIZMET_YONETICISI", "deneme"}}, true);
    GunlukDosyasi gunluk(hizmet_yolu() / "hizmet.log");
    ASSERT_TRUE(gunluk.bekle(std::regex(R"(\d+ hizmet başladı \(0\.1\.0\))")));
    const std::string oturum1 = std::to_string(xvfb1_->numara + 1);
    ASSERT_TRUE(gunluk.bekle(std::regex(R"(\d+ host oturum )" + oturum1 + " için başlatıldı")));
    std::vector<pid_t> hostlar;
    for (int k = 0; k < 50 && hostlar.empty(); ++k, std::this_thread::sleep_for(20ms)) hostlar = cocuklari(hizmet.pid());
    ASSERT_EQ(hostlar.size(), 1u);

    // Ctrl+Alt+Del through the request event; nobody but root opens either event.
    auto sas = cekirdek::AdliOlay::ac(kanal.string(), "NorvuConnect-SAS");
    ASSERT_TRUE(sas);
    EXPECT_TRUE(sas->kur());
    EXPECT_TRUE(gunluk.bekle(std::regex(R"(\d+ Ctrl\+Alt\+Del gönderildi \(false\))"), 3s));
    for (int k = 0; k < 100 && !cekirdek::AdliOlay::ac(kanal.string(), "NorvuConnect-HostKapan"); ++k)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(cekirdek::AdliOlay::ac(kanal.string(), "NorvuConnect-HostKapan"));
    EXPECT_EQ(b_acabildigi(), 0);

    // A host that ends is started again after 4 s.
    ::kill(hostlar[0], SIGKILL);
    auto bitti = gunluk.bekle(std::regex(R"((\d+) host süreci bitti)"));
    ASSERT_TRUE(bitti);
    const long long t1 = saniye(*bitti);
    auto yeni = gunluk.bekle(std::regex(R"((\d+) host oturum )" + oturum1 + " için başlatıldı"), 8s);
    ASSERT_TRUE(yeni);
    EXPECT_GE(saniye(*yeni) - t1, 4);

    // The console moves to another session: the host there replaces this one at once.
    sinama::KullaniciXvfb xvfb2(a_);
    ASSERT_GT(xvfb2.pid, 0);
    gizle(*xvfb1_);
    goster(xvfb2);
    const std::string oturum2 = std::to_string(xvfb2.numara + 1);
    EXPECT_TRUE(gunluk.bekle(std::regex(R"(\d+ oturum değişti \()" + oturum1 + " → " + oturum2 + R"(\); host yenileniyor)"),
                             8s));
    EXPECT_TRUE(gunluk.bekle(std::regex(R"(\d+ host oturum )" + oturum2 + " için başlatıldı"), 3s));
    hostlar = cocuklari(hizmet.pid());
    ASSERT_EQ(hostlar.size(), 1u);

    // Stop: the host goes with the service.
    ::kill(hizmet.pid(), SIGTERM);
    EXPECT_EQ(hizmet.bitis(5s), 0);
    EXPECT_TRUE(gunluk.bekle(std::regex(R"(\d+ hizmet durdu)"), 1s));
    EXPECT_TRUE(bitmesini_bekle(hostlar[0], 1s));
}

TEST(HizmetKomutu, WithoutAServiceManagerItRefuses) {
    for (const char* ikinci : {"", "baska"}) {
        std::vector<std::string> a{PROGRAM, "hizmet"};
        if (*ikinci) a.emplace_back(ikinci);
        Surec s(a, {{"NORVU_HIZMET_YONETICISI", std::nullopt}}, true);
        EXPECT_EQ(s.bitis(10s), 1);
        EXPECT_EQ(s.tum_hata(),
                  "Hata: Hizmet olarak başlatılamadı (hizmet yöneticisinden çalışmalı): NORVU_HIZMET_YONETICISI "
                  "tanımlı değil\n");
    }
}

TEST_F(HizmetSureci, InstallUpdateAndRemoval) {
    namespace u = uygulama;
    // The installing user's identity and number go to the service.
    fs::create_directories(veri());
    u::kimlik_yukle(veri() / "kimlik.bin");
    yaz(veri() / "numara.txt", "123456789");
    auto kur = [] {
        Surec s({PROGRAM, "hizmet", "kur"}, {}, true);
        EXPECT_EQ(s.tum_cikti(), "Norvu Vezarov hizmeti kuruldu ve başlatıldı\n");
        EXPECT_EQ(s.bitis(30s), 0) << s.tum_hata();
    };
    auto durum_numarasi = [] {
        for (int k = 0; k < 40; ++k) {
            Surec d({PROGRAM, "hizmet", "durum"}, {}, true);
            const std::string c = d.tum_cikti();
            std::smatch m;
            if (std::regex_search(c, m, std::regex("Hizmet bağlı · numara ([0-9 ]+) ·"))) return m[1].str();
            std::this_thread::sleep_for(250ms);
        }
        return std::string();
    };
    // The installer's and the service's lines interleave: each is looked for from the start.
    auto gunlukte = [&](const std::string& satir) {
        GunlukDosyasi g(hizmet_yolu() / "hizmet.log");
        return g.bekle(std::regex(R"(\d+ )" + satir), 10s).has_value();
    };

    kur();
    struct stat st {};
    ASSERT_EQ(::stat(u::kurulum_yolu().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_NE(oku(u::hizmet_birimi_yolu()).find("\nExecStart=\"" + u::kurulum_yolu().string() + "\" hizmet\n"),
              std::string::npos);
    EXPECT_NE(oku(u::kisayol_yolu()).find("\nExec=\"" + u::kurulum_yolu().string() + "\"\n"), std::string::npos);
    ASSERT_EQ(::stat(hizmet_yolu().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(gunlukte(R"(kur: tamam)"));
    EXPECT_TRUE(gunlukte(R"(hizmet başladı \(0\.1\.0\))"));
    EXPECT_TRUE(gunlukte(R"(kimlik devralındı)"));
    EXPECT_EQ(durum_numarasi(), "123 456 789");

    // Again: an update that keeps the service's identity and number.
    yaz(veri() / "numara.txt", "555555555");
    kur();
    EXPECT_TRUE(gunlukte(R"(hizmet durdu)"));
    EXPECT_TRUE(gunlukte(R"(güncelleme: hizmetin kimliği, kalıcı şifresi ve numarası korundu)"));
    EXPECT_EQ(durum_numarasi(), "123 456 789");

    // Removal stops the service and its host; a second one has nothing to remove.
    const std::string pid_metni = oku(kanal / "NorvuConnect.pid");
    ASSERT_FALSE(pid_metni.empty());
    const pid_t hizmet_pid = pid_t(std::stol(pid_metni));
    const auto hostlar = cocuklari(hizmet_pid);
    {
        Surec s({PROGRAM, "hizmet", "kaldir"}, {}, true);
        EXPECT_EQ(s.tum_cikti(), "Norvu Vezarov hizmeti kaldırıldı\n");
        EXPECT_EQ(s.bitis(30s), 0);
    }
    EXPECT_FALSE(fs::exists(u::hizmet_birimi_yolu()));
    EXPECT_FALSE(fs::exists(hizmet_yolu() / "devir.bin"));
    EXPECT_FALSE(calisiyor(hizmet_pid));
    for (pid_t h : hostlar) EXPECT_TRUE(bitmesini_bekle(h, 1s));
    EXPECT_TRUE(gunlukte(R"(kaldir: tamam)"));
    {
        Surec s({PROGRAM, "hizmet", "kaldir"}, {}, true);
        EXPECT_EQ(s.bitis(10s), 1);
        EXPECT_EQ(s.tum_hata(), "Hata: NorvuConnect hizmeti kurulu değil\n");
    }
    EXPECT_TRUE(gunlukte(R"(kaldir: NorvuConnect hizmeti kurulu değil)"));

    // Without root neither command does anything.
    for (const auto& [kelimeler, metin] :
         {std::pair<std::vector<std::string>, std::string>{{"hizmet", "kur"}, "Hizmet kurulumu yönetici yetkisi ister"},
          {{"hizmet", "kaldir"}, "Hizmeti kaldırmak yönetici yetkisi ister"}}) {
        Surec s = b_olarak(kelimeler);
        EXPECT_EQ(s.bitis(10s), 1);
        EXPECT_NE(s.tum_hata().find("Hata: " + metin + "\n"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(u::kurulum_yolu()));
    // `kaldir` asks the elevation tool, and a copy that fails there is its failure.
    const fs::path arac = kok / "yukseltici";
    yaz(arac, "#!/bin/sh\nexit 3\n");
    fs::permissions(arac, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
    {
        Surec s = b_olarak({"kaldir"}, {{"NORVU_PKEXEC", arac.string()}});
        EXPECT_EQ(s.bitis(10s), 1);
        EXPECT_NE(s.tum_hata().find("Hata: Kaldırma tamamlanamadı (kod 3)\n"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(u::kurulum_yolu()));

    // The full uninstall takes the program and its menu entry; data and logs stay.
    {
        Surec s({PROGRAM, "kaldir"}, {}, true);
        EXPECT_EQ(s.tum_cikti(), "Norvu Vezarov kaldırıldı\n");
        EXPECT_EQ(s.bitis(10s), 0);
    }
    EXPECT_FALSE(fs::exists(u::kurulum_yolu()));
    EXPECT_FALSE(fs::exists(u::kurulum_yolu().parent_path()));
    EXPECT_FALSE(fs::exists(u::kisayol_yolu()));
    EXPECT_TRUE(gunlukte(R"(kaldırıldı \(program, kısayollar, kayıt\))"));
}

}  // namespace
