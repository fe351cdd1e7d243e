// The companions of the service-started host: its output into "host.log", and the tray keeper
// with a starter of test processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boru/sunucu.hpp"
#include "hizmet/eslikci.hpp"
#include "sistem/surec.hpp"
#include "uygulama/test/destek/acik_dosya.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace uygulama;
using namespace std::chrono_literals;

class HostGunlugu : public VeriOrtami {
protected:
    // A child process opens the log (it takes over its standard streams) and prints; the log is
    // whole once its logging process has gone too.
    void cocukta_yaz(const char* cikti, const char* hata) {
        const pid_t p = ::fork();
        if (p == 0) {
            host_gunlugu_ac();
            std::fputs(cikti, stdout);
            std::fflush(stdout);
            std::fputs(hata, stderr);
            ::_exit(0);
        }
        ::waitpid(p, nullptr, 0);
        birakilmasini_bekle({hizmet_yolu() / "host.log"});
    }
};

TEST_F(HostGunlugu, BothStreamsLandInTheFileWhichRotatesPastOneMebibyte) {
    cocukta_yaz("Norvu Vezarov 0.1.0\n", "uyarı\n");
    EXPECT_EQ(oku(hizmet_yolu() / "host.log"), "Norvu Vezarov 0.1.0\nuyarı\n");
    cocukta_yaz("ikinci\n", "");
    EXPECT_EQ(oku(hizmet_yolu() / "host.log"), "Norvu Vezarov 0.1.0\nuyarı\nikinci\n");
    for (const auto& [boyut, doner] : {std::pair<std::size_t, bool>{1'048'576, false}, {1'048'577, true}}) {
        fs::remove(hizmet_yolu() / "host.1.log");
        { std::ofstream(hizmet_yolu() / "host.log", std::ios::trunc) << std::string(boyut, 'x'); }
        cocukta_yaz("yeni\n", "");
        EXPECT_EQ(fs::exists(hizmet_yolu() / "host.1.log"), doner) << boyut;
        EXPECT_EQ(fs::file_size(hizmet_yolu() / "host.log"), doner ? 5u : boyut + 5) << boyut;
    }
}

// "Trays" that live 100 ms, started for a user the test sets.
struct SahteTepsiler {
    std::atomic<int> baslatilan{0};
    std::mutex kilit;
    std::vector<uid_t> kullanicilar;
    std::vector<pid_t> pidler;
    std::atomic<bool> uzun{false};
    bool son_uzun = false;  // the last one started lives 30 s
    std::variant<TepsiSureci, std::string> baslat(uid_t u) {
        const bool u30 = uzun;
        sistem::CocukIstegi i;
        i.argumanlar = {"/bin/sleep", u30 ? "30" : "0.1"};
        const auto p = sistem::cocuk_baslat(i);
        std::lock_guard k(kilit);
        kullanicilar.push_back(u);
        if (p) pidler.push_back(*p);
        son_uzun = u30;
        ++baslatilan;
        if (!p) return std::string("başlamadı");
        return TepsiSureci{*p, -1};
    }
    ~SahteTepsiler() {
        // Only a child nobody has reaped yet: its pid cannot have gone to another process.
        for (pid_t p : pidler)
            if (::waitpid(p, nullptr, WNOHANG) == 0 && ::kill(p, SIGKILL) == 0) ::waitpid(p, nullptr, 0);
    }
};

// Until `kosul` holds or 10 s pass: a loaded machine may run the keeper late, never early.
template <class F>
bool bekle(F kosul) {
    for (const auto son = std::chrono::steady_clock::now() + 10s; !kosul();) {
        if (std::chrono::steady_clock::now() >= son) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(TepsiBekcisi, AnEndedTrayIsStartedAgainUnlessItAskedToClose) {
    SahteTepsiler t;
    t.uzun = true;
    auto kullanici = [] { return std::optional<uid_t>(1001); };
    auto baslat = [&](uid_t u) { return t.baslat(u); };
    auto son_tepsiyi_oldur = [&] {
        std::lock_guard k(t.kilit);
        ::kill(t.pidler.back(), SIGKILL);
    };
    boru::tepsi_kapatma_istendi() = false;
    {
        std::jthread j([&](std::stop_token d) { tepsi_bekcisi(d, kullanici, baslat, 20ms); });
        ASSERT_TRUE(bekle([&] { return t.baslatilan == 1; }));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(t.baslatilan, 1);  // a running tray is left alone
        // Trays that end by themselves come back each time.
        t.uzun = false;
        son_tepsiyi_oldur();
        EXPECT_TRUE(bekle([&] { return t.baslatilan >= 4; })) << t.baslatilan;
        // Asked to close: the tray that ends then stays away.
        t.uzun = true;
        ASSERT_TRUE(bekle([&] {
            std::lock_guard k(t.kilit);
            return t.son_uzun;  // and nothing else starts while it runs
        }));
        boru::tepsi_kapatma_istendi() = true;
        const int kapaninca = t.baslatilan;
        son_tepsiyi_oldur();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(t.baslatilan, kapaninca);
        boru::tepsi_kapatma_istendi() = false;  // a new session brings it back
        EXPECT_TRUE(bekle([&] { return t.baslatilan > kapaninca; }));
    }
    // A starter that fails is simply tried again.
    std::atomic<int> deneme{0};
    {
        std::jthread j([&](std::stop_token d) {
            tepsi_bekcisi(
                d, kullanici, [&](uid_t) { ++deneme; return std::variant<TepsiSureci, std::string>("yok"); }, 20ms);
        });
        EXPECT_TRUE(bekle([&] { return deneme >= 3; }));
    }
}

TEST(TepsiBekcisi, NobodyGetsNoTrayAndANewUserGetsTheirOwn) {
    SahteTepsiler t;
    t.uzun = true;
    std::atomic<int> kim{-1};  // -1: nobody logged on
    auto kullanici = [&]() -> std::optional<uid_t> { return kim < 0 ? std::nullopt : std::optional<uid_t>(uid_t(kim)); };
    boru::tepsi_kapatma_istendi() = false;
    std::jthread j([&](std::stop_token d) { tepsi_bekcisi(d, kullanici, [&](uid_t u) { return t.baslat(u); }, 20ms); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(t.baslatilan, 0);
    kim = 1001;
    EXPECT_TRUE(bekle([&] { return t.baslatilan == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(t.baslatilan, 1);
    // The tray of the user who left goes, though it still runs; the new user's comes.
    kim = 1002;
    EXPECT_TRUE(bekle([&] { return t.baslatilan >= 2; }));
    j.request_stop();
    j.join();
    EXPECT_EQ(t.kullanicilar, (std::vector<uid_t>{1001, 1002}));
    // The first was ended by the keeper, which reaped it.
    EXPECT_EQ(::waitpid(t.pidler.front(), nullptr, WNOHANG), -1);
}

// Why there is no tray goes to the log, once per reason: a start that fails, and a tray that
// ends in failure with the last line it wrote on its standard error.
TEST(TepsiBekcisi, AMissingTrayIsSaidOncePerReason) {
    auto kullanici = [] { return std::optional<uid_t>(1001); };
    boru::tepsi_kapatma_istendi() = false;
    std::mutex kilit;
    std::vector<std::string> satirlar;
    auto gunluk = [&](const std::string& m) {
        std::lock_guard k(kilit);
        satirlar.push_back(m);
    };
    auto satirlari_al = [&] {
        std::lock_guard k(kilit);
        return satirlar;
    };
    const struct {
        const char* ad;
        const char* betik;  // empty: the start itself fails
        std::string satir;
    } tablo[] = {
        {"the start fails", "", "tepsi başlatılamadı (kullanıcı 1001): hesap yok"},
        {"it ends with an error line", "echo ilk >&2; printf 'ekran açılamadı: \\033[31m:0\\n' >&2; exit 1",
         "tepsi çalışmadı (kullanıcı 1001): ekran açılamadı: \xEF\xBF\xBD[31m:0"},
        {"it is killed without a word", "kill -9 $$", "tepsi çalışmadı (kullanıcı 1001): sinyal 9 ile bitti"},
    };
    for (const auto& t : tablo) {
        SCOPED_TRACE(t.ad);
        satirlar.clear();
        std::atomic<int> deneme{0};
        auto baslat = [&](uid_t) -> std::variant<TepsiSureci, std::string> {
            ++deneme;
            if (!*t.betik) return std::string("hesap yok");
            sistem::CocukIstegi i;
            i.argumanlar = {"/bin/sh", "-c", t.betik};
            int hata = -1;
            const auto p = sistem::cocuk_baslat(i, std::nullopt, nullptr, &hata);
            if (!p) return std::string("sh yok");
            return TepsiSureci{*p, hata};
        };
        std::jthread j([&](std::stop_token d) { tepsi_bekcisi(d, kullanici, baslat, 20ms, gunluk); });
        // Tried again and again, said once.
        EXPECT_TRUE(bekle([&] { return deneme >= 4; }));
        j.request_stop();
        j.join();
        EXPECT_EQ(satirlari_al(), std::vector<std::string>{t.satir});
    }
}

}  // namespace
