// The companions of the service-started host: its output into "host.log", and the tray keeper
// with a starter of test processes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boru/sunucu.hpp"
#include "hizmet/eslikci.hpp"
#include "sistem/surec.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace uygulama;
using namespace std::chrono_literals;

class HostGunlugu : public VeriOrtami {
protected:
    // A child process opens the log (it takes over its standard streams) and prints.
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

TEST(TepsiBekcisi, AnEndedTrayIsStartedAgainUnlessItAskedToClose) {
    std::atomic<int> baslatilan{0};
    // Each "tray" lives 100 ms.
    auto baslat = [&]() -> std::optional<pid_t> {
        ++baslatilan;
        cekirdek::CocukIstegi i;
        i.argumanlar = {"/bin/sleep", "0.1"};
        return cekirdek::cocuk_baslat(i);
    };
    boru::tepsi_kapatma_istendi() = false;
    {
        std::jthread t([&](std::stop_token d) { tepsi_bekcisi(d, baslat, 20ms); });
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(baslatilan, 1);  // a running tray is left alone
        std::this_thread::sleep_for(400ms);
        EXPECT_GE(baslatilan, 3);
        boru::tepsi_kapatma_istendi() = true;
        std::this_thread::sleep_for(150ms);
        const int kapaninca = baslatilan;
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(baslatilan, kapaninca);
        boru::tepsi_kapatma_istendi() = false;  // a new session brings it back
        std::this_thread::sleep_for(100ms);
        EXPECT_GT(baslatilan, kapaninca);
    }
    // A starter that fails is simply tried again.
    std::atomic<int> deneme{0};
    {
        std::jthread t([&](std::stop_token d) { tepsi_bekcisi(d, [&] { ++deneme; return std::optional<pid_t>(); }, 20ms); });
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GE(deneme, 3);
}

}  // namespace
