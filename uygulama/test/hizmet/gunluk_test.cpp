// The bounded logs: which lines the repeat filter writes, and a process's output through the
// logging process (rotation while it runs, counts, nothing lost at an abrupt end).
#include "hizmet/gunluk.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "uygulama/test/destek/acik_dosya.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace uygulama;
using namespace std::chrono_literals;

// What the filter writes for lines given at times (ms), each written line as "text" or
// "text … n kez daha".
std::vector<std::string> suz(TekrarSuzgeci& s, const std::vector<std::pair<std::int64_t, std::string>>& satirlar,
                             bool bitir = false) {
    std::vector<std::string> v;
    auto yaz = [&](std::string_view l, std::uint64_t kez) {
        char ek[40];
        v.push_back(std::string(l) + std::string(ek, kez ? tekrar_eki(kez, ek) : 0));
    };
    for (const auto& [t, l] : satirlar) s.satir(l, t, yaz);
    if (bitir) s.bitir(yaz);
    return v;
}

TEST(TekrarSuzgeci, ARepeatIsCountedAndTheCountFollowsAfterThePause) {
    const std::string red = "başka oturumdan yetkisiz bağlantı reddedildi (1001)";
    const struct {
        const char* ad;
        std::vector<std::pair<std::int64_t, std::string>> girdi;
        bool bitir;
        std::vector<std::string> beklenen;
    } tablo[] = {
        {"different lines all go", {{0, "a"}, {1, "b"}, {2, "c"}}, false, {"a", "b", "c"}},
        {"a flood: once, then counted with the first line after the pause",
         {{0, red}, {10, red}, {20, red}, {4999, red}, {5000, red}, {5001, red}},
         false,
         {red, red + " … 3 kez daha"}},
        {"the count comes with another line too", {{0, "a"}, {1, "a"}, {6000, "b"}}, false, {"a", "a … 1 kez daha", "b"}},
        {"a line a pause apart is written again", {{0, "a"}, {5000, "a"}, {10000, "a"}}, false, {"a", "a", "a"}},
        {"the end writes what is still counted", {{0, "a"}, {1, "a"}, {2, "a"}}, true, {"a", "a … 2 kez daha"}},
        {"alternating lines are counted each", {{0, "a"}, {1, "b"}, {2, "a"}, {3, "b"}, {4, "a"}}, true,
         {"a", "b", "a … 2 kez daha", "b … 1 kez daha"}},
        {"empty lines are not counted", {{0, ""}, {1, ""}}, true, {"", ""}},
    };
    for (const auto& t : tablo) {
        TekrarSuzgeci s;
        EXPECT_EQ(suz(s, t.girdi, t.bitir), t.beklenen) << t.ad;
    }
}

TEST(TekrarSuzgeci, LongLinesAndAFullTableStillLoseNothing) {
    TekrarSuzgeci s;
    const std::string uzun(TekrarSuzgeci::UZUNLUK + 1, 'u');
    EXPECT_EQ(suz(s, {{0, uzun}, {1, uzun}}), (std::vector<std::string>{uzun, uzun}));
    // More distinct lines than the table keeps: the oldest gives way with its count.
    TekrarSuzgeci d;
    std::vector<std::pair<std::int64_t, std::string>> girdi{{0, "ilk"}, {1, "ilk"}};
    for (std::size_t k = 0; k < TekrarSuzgeci::KAYIT; ++k) girdi.push_back({std::int64_t(2 + k), "satır " + std::to_string(k)});
    const auto v = suz(d, girdi);
    ASSERT_EQ(v.size(), TekrarSuzgeci::KAYIT + 2);
    EXPECT_EQ(v[0], "ilk");
    EXPECT_EQ(v[v.size() - 2], "ilk … 1 kez daha");
    EXPECT_EQ(v.back(), "satır " + std::to_string(TekrarSuzgeci::KAYIT - 1));
}

class GunlukSureci : public VeriOrtami {
protected:
    fs::path yol() const { return kok / "deneme.log"; }
    fs::path onceki() const { return kok / "deneme.1.log"; }
    // A child takes the log over and runs `govde`, ending with _exit (no flush of its own);
    // then the logging process is waited for: the log is whole once it has ended.
    void cocukta(const std::function<void()>& govde) {
        const pid_t p = ::fork();
        if (p == 0) {
            if (!gunluge_yonlendir(yol(), onceki())) ::_exit(3);
            govde();
            ::_exit(0);
        }
        int d = 0;
        ::waitpid(p, &d, 0);
        ASSERT_TRUE(WIFEXITED(d) && WEXITSTATUS(d) == 0);
        // The logging process goes once it has read everything.
        birakilmasini_bekle({yol(), onceki()});
    }
};

TEST_F(GunlukSureci, BothStreamsArriveAndTheLastLinesSurviveAnAbruptEnd) {
    cocukta([] {
        std::fputs("çıktı\n", stdout);
        std::fflush(stdout);
        std::fputs("hata\n", stderr);
        // No newline and no flush of stdio: what reached the descriptor still lands.
        [[maybe_unused]] ssize_t n = ::write(2, "son", 3);
    });
    EXPECT_EQ(oku(yol()), "çıktı\nhata\nson\n");
}

TEST_F(GunlukSureci, AFloodIsCountedAndTheFileRotatesWhileItRuns) {
    cocukta([] {
        for (int k = 0; k < 20000; ++k) std::fputs("başka oturumdan yetkisiz bağlantı reddedildi (1001)\n", stderr);
        // Distinct lines past the limit: the file turns over while the process runs.
        const std::string satir(999, 'x');
        for (int k = 0; k < 1200; ++k) std::fprintf(stderr, "%05d %s\n", k, satir.c_str());
    });
    const std::string eski = oku(onceki()), yeni = oku(yol());
    ASSERT_FALSE(eski.empty());
    EXPECT_LE(eski.size(), GUNLUK_SINIRI + 2048);
    EXPECT_LE(yeni.size(), GUNLUK_SINIRI + 2048);
    // The flood is one line and its count; every distinct line is in one of the two files.
    EXPECT_EQ(eski.find("başka oturumdan yetkisiz bağlantı reddedildi (1001)\n"), 0u);
    EXPECT_NE((eski + yeni).find("başka oturumdan yetkisiz bağlantı reddedildi (1001) … 19999 kez daha\n"), std::string::npos);
    EXPECT_NE((eski + yeni).find("00000 x"), std::string::npos);
    EXPECT_NE(yeni.find("01199 x"), std::string::npos);
}

}  // namespace
