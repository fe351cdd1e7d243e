// The address-book page and its dialogs in a main window process on a private X server, driven
// by XTest and read back from the server's pixels: the detail panel from 1060 px on, a book
// imported on the command line reached by Ctrl+F, a record added through its dialog as the
// console listing sees it, and the approval question of the window's own host answered both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "gorsel/tema.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "test/destek/ana_pencere_sureci.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include "test/destek/ana_pencere_x.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_ana_pencere::Renk;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

Renk renk(uygulama::gorsel::Rgba r) { return {r.r, r.g, r.b}; }

const uygulama::gorsel::Palet ACIK = uygulama::gorsel::palet(false);

class DefterPenceresi : public AnaPencereSurecOrtami {
protected:
    void SetUp() override {
        AnaPencereSurecOrtami::SetUp();
        // A light window whatever the desktop says.
        yaz(veri() / "tema.txt", "acik");
    }
    static std::vector<std::string> pencere(std::vector<std::string> ek = {}) {
        std::vector<std::string> a{NORVU, "--sentetik", "--sunucu-yok", "--port", "0"};
        a.insert(a.end(), ek.begin(), ek.end());
        return a;
    }
    // Waits for a whole-window condition on the server's pixels.
    template <class F>
    static bool bekle(test_ana_pencere::AnaPencereX& x, F kosul, std::chrono::milliseconds sinir = 10s) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            if (kosul(x.resim())) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The dialog's primary button: the lowest row with a wide run of the accent (the selected kind
    // card is the only other accent and sits higher). Its centre, and its left edge.
    static std::optional<std::pair<int, int>> birincil(const test_ana_pencere::AnaPencereX::Resim& r, int& sol) {
        // The accent, or its hover tint under the pointer (a disabled primary button has neither).
        const Renk vurgu = renk(ACIK.vurgu), ustunde = renk(ACIK.vurgu.guclu(0.95f));
        for (int y = r.h - 1; y >= 0; --y) {
            int ilk = -1, son = -1, n = 0;
            for (int x = 0; x < r.w; ++x)
                if (r.at(x, y) == vurgu || r.at(x, y) == ustunde) {
                    if (ilk < 0) ilk = x;
                    son = x;
                    ++n;
                }
            if (n >= 40) {
                sol = ilk;
                return std::pair{(ilk + son) / 2, y - 16};
            }
        }
        return std::nullopt;
    }
    // Runs of a colour down one column between two rows.
    static int dizi_sayisi(const test_ana_pencere::AnaPencereX::Resim& r, int x, int y0, int y1, Renk c) {
        int n = 0;
        bool icinde = false;
        for (int y = y0; y < y1 && y < r.h; ++y) {
            const bool bu = r.at(x, y) == c;
            n += bu && !icinde;
            icinde = bu;
        }
        return n;
    }
    // The first frames first: keys sent during the start-up are lost.
    static void hazir_bekle(test_ana_pencere::AnaPencereX& x) {
        x.bekle(100, 700, renk(ACIK.lacivert), 15s);
        std::this_thread::sleep_for(400ms);
    }
    // Writes a CSV file and imports it on the command line; the command's exit code and its errors.
    std::pair<int, std::string> csv_aktar(const std::string& ad, const std::string& icerik) {
        yaz(kok / ad, icerik);
        Surec a({NORVU, "defter", "--csv", (kok / ad).string()}, {});
        const int kod = a.bitis(20s).value_or(-1);
        return {kod, a.tum_hata(5s)};
    }
    // The window's address-book page, once the window has drawn its first frames.
    static void defter_sayfasi(test_ana_pencere::AnaPencereX& xi) {
        ASSERT_TRUE(xi.pencere_bul());
        hazir_bekle(xi);
        xi.tus(XK_f, true);
        ASSERT_TRUE(xi.bekle(200, 400, renk(ACIK.yan_panel), 10s)) << "no address-book page";
    }
    // The branch rows of the side panel: one dot each (none online here).
    static int sube_satirlari(const test_ana_pencere::AnaPencereX::Resim& r) {
        return dizi_sayisi(r, 25, 180, 660, renk(ACIK.pasif));
    }
    std::string defter_listesi() {
        Surec d({NORVU, "defter"}, {});
        const std::string c = d.tum_cikti(10s);
        d.bitis(10s);
        return c;
    }
};

TEST_F(DefterPenceresi, TheDetailPanelShowsFromWidth1060) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec s(pencere(), {{"NORVU_ORNEK", "defter"}, {"NORVU_TEMA", "acik"}});
    test_ana_pencere::AnaPencereX xi;
    ASSERT_TRUE(xi.pencere_bul());
    // The bottom margin, 50 px left of the right edge: the detail panel's fill, else the list's.
    for (const auto& [w, beklenen] : {std::pair{1060, renk(ACIK.yuzey_uzeri)}, std::pair{1059, renk(ACIK.zemin)},
                                      std::pair{1100, renk(ACIK.yuzey_uzeri)}}) {
        xi.boyutlandir(unsigned(w), 760);
        EXPECT_TRUE(xi.bekle(w - 50, 755, beklenen, 10s)) << w << ": " << xi.renk(w - 50, 755);
        // The side panel stays 244 px wide.
        EXPECT_EQ(xi.renk(200, 400), renk(ACIK.yan_panel)) << w;
    }
    EXPECT_TRUE(s.calisiyor());
}

TEST_F(DefterPenceresi, ABookImportedOnTheCommandLineIsReachedByCtrlFWithItsBranches) {
    XVFB_GEREKLI(x, "1280x800x24");
    const auto aktar =
        csv_aktar("liste.csv", "ad,adres,sube\nKasa 1,123456781,Merkez\nKasa 2,123456782,Depo\nKasa 3,123456783,Merkez\n");
    ASSERT_EQ(aktar.first, 0) << aktar.second;
    Surec s(pencere(), {});
    test_ana_pencere::AnaPencereX xi;
    defter_sayfasi(xi);
    if (HasFatalFailure()) return;
    // One dot per branch row in the side panel ("Depo", "Merkez"), none online, no "Şubesiz" row.
    EXPECT_TRUE(bekle(xi, [](const auto& r) { return sube_satirlari(r) == 2; })) << sube_satirlari(xi.resim());
    EXPECT_TRUE(s.calisiyor());
}

TEST_F(DefterPenceresi, AConsoleImportWhileTheWindowIsOpenShowsAtOnceAndABrokenOneFailsWholly) {
    XVFB_GEREKLI(x, "1280x800x24");
    const auto ilk = csv_aktar("bir.csv", "ad,adres,sube\nKasa 1,123456781,Merkez\n");
    ASSERT_EQ(ilk.first, 0) << ilk.second;
    Surec s(pencere(), {});
    test_ana_pencere::AnaPencereX xi;
    defter_sayfasi(xi);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(bekle(xi, [](const auto& r) { return sube_satirlari(r) == 1; })) << sube_satirlari(xi.resim());
    // A quote left open: the whole import fails, saying which row, and nothing reaches the book.
    const auto bozuk =
        csv_aktar("bozuk.csv", "ad,adres,sube\nKasa 2,123456782,Depo\n\"Kasa 3,123456783,Depo\nKasa 4,123456784,Depo\n");
    EXPECT_EQ(bozuk.first, 1);
    EXPECT_EQ(bozuk.second, "Hata: 3. satır: tırnak kapanmamış; sonraki satırlar okunmadı\n");
    EXPECT_EQ(defter_listesi().find("Kasa 2"), std::string::npos);
    // Another branch imported on the command line: the open window shows it without a click.
    const auto iki = csv_aktar("iki.csv", "ad,adres,sube\nKasa 2,123456782,Depo\n");
    ASSERT_EQ(iki.first, 0) << iki.second;
    EXPECT_TRUE(bekle(xi, [](const auto& r) { return sube_satirlari(r) == 2; }, 5s))
        << "the window did not follow the book: " << sube_satirlari(xi.resim()) << " branch rows";
    EXPECT_TRUE(s.calisiyor());
}

TEST_F(DefterPenceresi, ARecordAddedThroughItsDialogIsInTheConsoleListing) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec s(pencere(), {});
    test_ana_pencere::AnaPencereX xi;
    ASSERT_TRUE(xi.pencere_bul());
    hazir_bekle(xi);
    xi.tus(XK_f, true);
    ASSERT_TRUE(xi.bekle(200, 400, renk(ACIK.yan_panel), 10s));
    // "+ Bilgisayar" left of the menu button at the search row's right end.
    xi.tikla(770, 90);
    int sol = 0;
    ASSERT_TRUE(bekle(xi, [&](const auto& r) { return birincil(r, sol).has_value(); })) << "no dialog";
    // Tab walks the three kinds' cards, then reaches the name field, then the address.
    for (int i = 0; i < 4; ++i) xi.tus(XK_Tab);
    xi.yaz("yeni kasa");
    xi.tus(XK_Tab);
    xi.yaz("123456789");
    std::this_thread::sleep_for(300ms);
    const auto kaydet = birincil(xi.resim(), sol);
    ASSERT_TRUE(kaydet);
    xi.tikla(kaydet->first, kaydet->second);
    std::string liste;
    for (int i = 0; i < 50 && liste.find("yeni kasa") == std::string::npos; ++i) {
        std::this_thread::sleep_for(200ms);
        liste = defter_listesi();
    }
    EXPECT_NE(liste.find("yeni kasa"), std::string::npos) << liste;
    EXPECT_NE(liste.find("123456789"), std::string::npos) << liste;
    EXPECT_TRUE(s.calisiyor());
}

TEST_F(DefterPenceresi, TheApprovalQuestionAdmitsOrRefusesAConsoleViewer) {
    XVFB_GEREKLI(x, "1280x800x24");
    Surec kur({NORVU, "host", "--kalici-sifre-belirle", "kalici-sifre-42"}, {});
    ASSERT_EQ(kur.bitis(10s), 0);
    yaz(veri() / "ayarlar.json", R"({"onay": true})");
    int port = 0;
    {
        asio::io_context io;
        asio::ip::udp::socket u(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
        port = u.local_endpoint().port();
    }
    Surec p({NORVU, "--sentetik", "--sunucu-yok", "--port", std::to_string(port)}, {});
    test_ana_pencere::AnaPencereX xi;
    ASSERT_TRUE(xi.pencere_bul());
    std::this_thread::sleep_for(500ms);
    for (bool izin : {true, false}) {
        Surec sina({NORVU, "sina", "127.0.0.1:" + std::to_string(port), "--sifre", "kalici-sifre-42", "--betik", "yok",
                    "--cikti", (kok / "sina.ppm").string()},
                   {});
        int sol = 0;
        ASSERT_TRUE(bekle(xi, [&](const auto& r) { return birincil(r, sol).has_value(); }, 20s)) << "no question";
        const auto dugme = birincil(xi.resim(), sol);
        ASSERT_TRUE(dugme);
        // "Reddet" (at least 88 px wide) sits 8 px right of "İzin ver", as in the tray. The buttons
        // answer once the question has been shown for half a second: their hover tint says so.
        const int sag = 2 * dugme->first - sol;
        const int hx = izin ? dugme->first : sag + 8 + 44, hy = dugme->second;
        const Renk once = xi.renk(hx, hy);
        xi.git(hx, hy);
        EXPECT_TRUE(test_ana_pencere::kosul_bekle([&] { return xi.renk(hx, hy) != once; }, 10s)) << "no hover tint";
        xi.tikla(hx, hy);
        const auto kod = sina.bitis(30s);
        ASSERT_TRUE(kod) << izin;
        EXPECT_EQ(*kod, izin ? 0 : 1) << sina.tum_hata(1s);
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(p.calisiyor());
}

}  // namespace
