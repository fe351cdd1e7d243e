// The rights request against a console host on a real X display that needs its cookie, with a
// stand-in for pkexec that runs its arguments under a cleared environment, as pkexec does: the
// elevated copy takes over and the viewer reconnects; when the copy cannot start, the old host
// stays and the viewer is told no.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "sistem/test/destek/xvfb_ortami.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/ortak_kopya.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/calisma.hpp"
#include "uygulama/test/destek/izleyici_istemcisi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using asio::ip::udp;
using namespace std::chrono_literals;
using test_surec::afis_oku;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;
// Root answers a rights request by itself: as root, the host runs as this user instead.
constexpr uid_t HOST_KULLANICISI = 65534;

std::vector<std::string> satirlar(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream a(s);
    for (std::string l; std::getline(a, l);) v.push_back(l);
    return v;
}

class YetkiSureci : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        for (const char* ad : {"NORVU_SUNUCU", "NORVU_PKEXEC", "XAUTHORITY", "NORVU_DELIK_YOK", "NORVU_YEREL_YOK"})
            ayarla(ad, std::nullopt);
        // The successor outlives the host that started it: it becomes this process's child to reap.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        ASSERT_TRUE(sinama::Xvfb::cerez_yaz(cerez().string()));
        // As root the host runs as another user, who may not enter the build's folder: it runs
        // from the shared copy then.
        if (::geteuid() == 0) {
            const auto kopya = test_surec::ortak_kopya(NORVU);
            if (kopya.yol.empty()) KULLANICI_TESTI_ATLA() << "program kullanıcılara açılamadı: " << kopya.neden;
            host_programi = kopya.yol;
        }
    }
    void TearDown() override {
        std::ifstream f(pid_dosyasi());
        pid_t ardil = 0;
        // Only a successor that is this process's child by now: the other stand-ins have ended.
        if (f >> ardil && ardil > 0 && ::waitpid(ardil, nullptr, WNOHANG) == 0 && ::kill(ardil, SIGTERM) == 0)
            ::waitpid(ardil, nullptr, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        VeriOrtami::TearDown();
    }

    fs::path cerez() const { return kok / "xauth"; }
    fs::path pid_dosyasi() const { return kok / "ardil.pid"; }
    fs::path yukseltici() const { return kok / "pkexec"; }

    // The stand-in's body runs after it has noted its process id; "$@" is what pkexec would run.
    void yukseltici_yaz(const std::string& govde) {
        std::ofstream(yukseltici()) << "#!/bin/sh\necho $$ > '" << pid_dosyasi().string() << "'\n" << govde << "\n";
        ::chmod(yukseltici().c_str(), 0755);
    }

    // A host capturing the display, input printed, on a port of its own so that its successor
    // takes the same one; XAUTHORITY names the cookie outside the home folder.
    std::unique_ptr<Surec> host() {
        {
            udp::socket s(c.io, udp::endpoint(asio::ip::address_v4::any(), 0));
            port = s.local_endpoint().port();
        }
        std::vector<std::string> a;
        if (::geteuid() == 0) {
            std::error_code ec;
            for (const auto& g : fs::recursive_directory_iterator(kok, ec))
                ::lchown(g.path().c_str(), HOST_KULLANICISI, HOST_KULLANICISI);
            ::lchown(kok.c_str(), HOST_KULLANICISI, HOST_KULLANICISI);
            const std::string id = std::to_string(HOST_KULLANICISI);
            a = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        }
        a.insert(a.end(), {host_programi, "host", "--sinama", "--port", std::to_string(port), "--sunucu-yok"});
        return std::make_unique<Surec>(
            a, test_surec::Ortam{{"NORVU_PKEXEC", yukseltici().string()}, {"XAUTHORITY", cerez().string()}});
    }

    struct Sonuc {
        int kod = -1;
        std::vector<std::string> satirlar;
        std::string hata;
    };
    Sonuc sina_yetki(const std::string& sifre) {
        Surec s({NORVU, "sina", "127.0.0.1:" + std::to_string(port), "--sifre", sifre, "--betik", "yetki", "--cikti",
                 (kok / "son.ppm").string()},
                test_surec::Ortam{{"LOCALAPPDATA", (kok / "izleyici").string()}});
        Sonuc r;
        r.satirlar = satirlar(s.tum_cikti(60s));
        r.hata = s.tum_hata();
        r.kod = s.bitis();
        return r;
    }
    // The password a host renews after every session.
    static std::string yeni_sifre(Surec& h) {
        auto m = h.bekle(std::regex(R"(Yeni şifre: ([a-z2-9]{6}))"));
        return m ? std::string((*m)[1]) : std::string();
    }
    std::vector<fs::path> devam_dosyalari() const {
        std::vector<fs::path> v;
        std::error_code ec;
        for (const auto& g : fs::directory_iterator(veri(), ec))
            if (g.path().filename().string().starts_with("devam-")) v.push_back(g.path());
        return v;
    }

    std::string host_programi = NORVU;
    std::uint16_t port = 0;
    TestCalismasi c;
};

TEST_F(YetkiSureci, TheElevatedCopyTakesTheDisplayAndTheViewerReconnects) {
    XVFB_GEREKLI(x, "1280x720x24", cerez().string());
    yukseltici_yaz("exec /usr/bin/env -i \"$@\"");
    auto h = host();
    auto a = afis_oku(*h);
    ASSERT_TRUE(a) << h->tum_hata(1s);

    const Sonuc r = sina_yetki(a->sifre);
    const std::string hepsi = ::testing::PrintToString(r.satirlar) + r.hata;
    EXPECT_EQ(r.kod, 0) << hepsi;
    ASSERT_GE(r.satirlar.size(), 4u) << hepsi;
    EXPECT_EQ(r.satirlar[2], "Yanıt: onaylandı ") << hepsi;
    EXPECT_TRUE(std::regex_match(r.satirlar[3], std::regex(R"(Yeniden bağlandı \(\d+\. deneme\): .+ — yönetici: .+)")))
        << hepsi;

    // The old host goes; its successor, started with a cleared environment, captures the same
    // display on the same port with the same password, and the file that handed it over is gone.
    ASSERT_TRUE(h->bekle(std::regex("Yönetici yetkisiyle yeniden başlatılıyor…")));
    EXPECT_EQ(h->bitis(60s), 0);
    auto ardil = afis_oku(*h);
    ASSERT_TRUE(ardil) << h->tum_hata(1s);
    EXPECT_EQ(ardil->port, port);
    EXPECT_EQ(ardil->sifre, a->sifre);
    EXPECT_TRUE(ardil->sinama);
    EXPECT_TRUE(h->bekle(std::regex(R"(Bağlandı: .+)"), 120s));
    EXPECT_EQ(devam_dosyalari(), std::vector<fs::path>{});
}

TEST_F(YetkiSureci, WhenTheCopyCannotStartTheOldHostStaysAndTheViewerIsToldNo) {
    XVFB_GEREKLI(x, "1280x720x24", cerez().string());
    struct Ornek {
        const char* govde;
        const char* yanit;
    };
    const Ornek ornekler[] = {
        {"exit 126", "Yanıt: olmadı: Kullanıcı yönetici iznini vermedi"},
        {"exit 127", "Yanıt: olmadı: Yönetici olarak başlatılamadı: pkexec kod 127"},
        // pkexec without the display: the copy ends before it has a screen.
        {"for a do shift; case \"$a\" in DISPLAY=*) ;; *) set -- \"$@\" \"$a\" ;; esac; done\n"
         "exec /usr/bin/env -i \"$@\"",
         "Yanıt: olmadı: Yönetici olarak başlatılamadı: pkexec kod 1"},
    };
    auto h = host();
    auto a = afis_oku(*h);
    ASSERT_TRUE(a) << h->tum_hata(1s);
    std::string sifre = a->sifre;
    for (const auto& o : ornekler) {
        yukseltici_yaz(o.govde);
        const Sonuc r = sina_yetki(sifre);
        const std::string hepsi = ::testing::PrintToString(r.satirlar) + r.hata;
        EXPECT_EQ(r.kod, 0) << hepsi;
        ASSERT_EQ(r.satirlar.size(), 3u) << hepsi;
        EXPECT_EQ(r.satirlar[2], o.yanit) << hepsi;
        EXPECT_EQ(devam_dosyalari(), std::vector<fs::path>{}) << o.govde;

        // Still the host: the session ends as any other, and a viewer gets in with the renewed password.
        sifre = yeni_sifre(*h);
        ASSERT_FALSE(sifre.empty()) << o.govde << h->tum_hata(1s);
        ASSERT_TRUE(h->calisiyor()) << o.govde;
        auto s = c.bekle(izleyici_baglan({asio::ip::address_v4::loopback(), port}, izleyici_girdisi(sifre)));
        ASSERT_TRUE(s.yanit) << s.hata;
        EXPECT_TRUE(s.yanit->kabul);
        sifre = yeni_sifre(*h);
        ASSERT_FALSE(sifre.empty()) << o.govde << (h->calisiyor() ? " (çalışıyor)" : " (bitti)") << h->tum_hata(1s);
    }
    for (const auto& l : h->okunanlar()) EXPECT_NE(l, "Yönetici yetkisiyle yeniden başlatılıyor…");
}

}  // namespace
