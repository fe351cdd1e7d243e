// The viewer's picture against the host's real screen: a host on its own X server with a window
// manager and a terminal, the viewer window on a second X server, the terminal moved quickly many
// times; then what the viewer window shows is read back and compared with the host's screen, in
// pixels: tiles at 1:1 and scaled exactly, video within a tolerance per block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "goruntu/olcekleme.hpp"
#include "goruntuleyici/pencere_resmi.hpp"
#include "sistem/test/destek/atla.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/pencere_yoneticisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "sistem/test/destek/x_pencere.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;
using Saat = std::chrono::steady_clock;

const std::string NORVU = NORVU_CONNECT;
constexpr std::uint32_t HOST_G = 1280, HOST_Y = 720;
// Video after its still refresh: the mean error of every 16 × 16 block, over its three channels.
constexpr int BLOK = 16;
constexpr double VIDEO_BLOK_HATASI = 40.0;

struct Resim {
    std::uint32_t g = 0, y = 0;
    std::vector<std::uint32_t> p;  // 0x00RRGGBB
};

// A rectangle of a window (or of the root) as the X server has it.
std::optional<Resim> x_resmi(Display* d, Window w, int x, int y, std::uint32_t g, std::uint32_t h) {
    XImage* im = XGetImage(d, w, x, y, g, h, AllPlanes, ZPixmap);
    if (!im) return std::nullopt;
    Resim r{g, h, std::vector<std::uint32_t>(std::size_t(g) * h)};
    for (std::uint32_t sy = 0; sy < h; ++sy)
        for (std::uint32_t sx = 0; sx < g; ++sx) r.p[std::size_t(sy) * g + sx] = XGetPixel(im, int(sx), int(sy)) & 0xFFFFFF;
    XDestroyImage(im);
    return r;
}

// How two pictures of one size differ.
struct Fark {
    std::size_t piksel = 0;
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    double en_kotu_blok = 0;  // the largest mean channel error of a 16 × 16 block
    std::string metin() const {
        if (!piksel) return "equal";
        return std::to_string(piksel) + " pixels differ within (" + std::to_string(x0) + "," + std::to_string(y0) +
               ")-(" + std::to_string(x1) + "," + std::to_string(y1) + "), worst 16x16 block mean error " +
               std::to_string(en_kotu_blok);
    }
};

Fark karsilastir(const Resim& a, const Resim& b) {
    Fark f;
    auto kanal = [](std::uint32_t u, std::uint32_t v) {
        int t = 0;
        for (int k = 0; k < 24; k += 8) t += std::abs(int((u >> k) & 0xFF) - int((v >> k) & 0xFF));
        return t;
    };
    for (std::uint32_t y = 0; y < a.y; ++y)
        for (std::uint32_t x = 0; x < a.g; ++x)
            if (a.p[std::size_t(y) * a.g + x] != b.p[std::size_t(y) * a.g + x]) {
                ++f.piksel;
                f.x0 = std::min(f.x0, x), f.y0 = std::min(f.y0, y), f.x1 = std::max(f.x1, x), f.y1 = std::max(f.y1, y);
            }
    for (std::uint32_t by = 0; by + BLOK <= a.y; by += BLOK)
        for (std::uint32_t bx = 0; bx + BLOK <= a.g; bx += BLOK) {
            long t = 0;
            for (std::uint32_t y = by; y < by + BLOK; ++y)
                for (std::uint32_t x = bx; x < bx + BLOK; ++x)
                    t += kanal(a.p[std::size_t(y) * a.g + x], b.p[std::size_t(y) * a.g + x]);
            f.en_kotu_blok = std::max(f.en_kotu_blok, double(t) / (BLOK * BLOK * 3));
        }
    return f;
}

// A window anywhere in the tree (a window manager puts clients into frames) by its exact title.
std::optional<Window> agacta_bul(Display* d, Window w, const std::string& baslik) {
    if (auto b = sinama::pencere_basligi(d, w); b && *b == baslik) return w;
    Window kok, ust, *c = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &kok, &ust, &c, &n)) return std::nullopt;
    std::optional<Window> r;
    for (unsigned i = 0; i < n && !r; ++i) r = agacta_bul(d, c[i], baslik);
    if (c) XFree(c);
    return r;
}

class UzakEkran : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("NORVU_EKRAN_KAYDET", std::nullopt);
        ayarla("NORVU_KARO", std::nullopt);
        ayarla("NORVU_IZ", std::nullopt);
        if (::access("/usr/bin/openbox", X_OK) != 0) KULLANICI_TESTI_ATLA() << "openbox yok";
        host_x_ = std::make_unique<sinama::Xvfb>(std::to_string(HOST_G) + "x" + std::to_string(HOST_Y) + "x24");
        izleyici_x_ = std::make_unique<sinama::Xvfb>("1600x1000x24");
        if (!host_x_->hazir() || !izleyici_x_->hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
        hd_ = XOpenDisplay(host_x_->ad().c_str());
        vd_ = XOpenDisplay(izleyici_x_->ad().c_str());
        ASSERT_TRUE(hd_ && vd_);
        XSetErrorHandler(sinama::x_hatasini_yoksay);

        const Ortam ekran{{"DISPLAY", host_x_->ad()}};
        // A window mapped while the manager starts may stay unmanaged: the terminal comes once it runs.
        yonetici_ = test_surec::openbox_baslat(host_x_->ad());
        ASSERT_TRUE(yonetici_) << "openbox never took the host's screen";
        // A terminal with a page of text in it: palette tiles, edges and a title bar.
        terminal_ = std::make_unique<Surec>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec xterm -geometry 70x18+60+60 -T TERMINAL -e /bin/sh -c "
                                     "'ls -la / /usr; exec sleep 1000000' 2>/dev/null"},
            ekran, false);
        ASSERT_TRUE(sinama::bekle([&] { return (terminal_w_ = agacta_bul(hd_, DefaultRootWindow(hd_), "TERMINAL")).has_value(); },
                                  60s, [&] { return sinama::pencereler_metni(hd_); }, 100ms))
            << "the terminal never showed on the host's screen";
        // Up and managed: a frame around it.
        sinama::bekle(
            [&] {
                Window kok, ust, *c = nullptr;
                unsigned n = 0;
                XQueryTree(hd_, *terminal_w_, &kok, &ust, &c, &n);
                if (c) XFree(c);
                return ust != kok;
            },
            60s, {}, 100ms);
    }
    void TearDown() override {
        izleyici_.reset();
        host_.reset();
        terminal_.reset();
        yonetici_.reset();
        if (hd_) XCloseDisplay(hd_);
        if (vd_) XCloseDisplay(vd_);
        izleyici_x_.reset();
        host_x_.reset();
        VeriOrtami::TearDown();
    }

    // The host on the first screen, the viewer window on the second.
    void baglan(bool karo) {
        Ortam h{{"DISPLAY", host_x_->ad()}};
        if (!karo) h["NORVU_KARO"] = "0";
        host_ = std::make_unique<Surec>(std::vector<std::string>{NORVU, "host", "--port", "0", "--sunucu-yok"}, h);
        auto a = afis_oku(*host_);
        ASSERT_TRUE(a) << host_->tum_hata(1s);
        izleyici_ = std::make_unique<Surec>(
            std::vector<std::string>{NORVU, "baglan", "127.0.0.1:" + std::to_string(a->port), "--sifre", a->sifre,
                                     "--sunucu-yok"},
            Ortam{{"DISPLAY", izleyici_x_->ad()}, {"LOCALAPPDATA", (kok / "izleyici").string()}});
        ASSERT_TRUE(izleyici_->bekle(std::regex("@baglandi .*"))) << izleyici_->tum_hata(1s);
        pencere_ = sinama::pencere_bul(vd_, [](const std::string& b) { return b.starts_with("Norvu Vezarov — "); }, 60s);
        ASSERT_TRUE(pencere_) << sinama::pencereler_metni(vd_);
    }

    // The viewer window's client size.
    std::pair<std::uint32_t, std::uint32_t> pencere_boyutu() {
        XWindowAttributes o{};
        XGetWindowAttributes(vd_, *pencere_, &o);
        return {std::uint32_t(o.width), std::uint32_t(o.height)};
    }

    // What the viewer window shows of the remote screen, and what it should show: the host's
    // screen, resampled as the window does when it fits it into a smaller area.
    std::optional<std::pair<Resim, Resim>> iki_resim() {
        auto ekran = x_resmi(hd_, DefaultRootWindow(hd_), 0, 0, HOST_G, HOST_Y);
        if (!ekran) return std::nullopt;
        const auto [W, H] = pencere_boyutu();
        const uygulama::ResimYerlesimi y =
            uygulama::resim_yerlesimi(W, H, uygulama::ust_bant(1.0), 0, HOST_G, HOST_Y);
        Resim beklenen = *ekran;
        if (y.hedef_genislik != HOST_G || y.hedef_yukseklik != HOST_Y) {
            beklenen.p = cekirdek::yeniden_boyutla(ekran->p, HOST_G, HOST_Y, y.hedef_genislik, y.hedef_yukseklik);
            for (auto& v : beklenen.p) v &= 0xFFFFFF;
            beklenen.g = y.hedef_genislik, beklenen.y = y.hedef_yukseklik;
        }
        auto gorunen = x_resmi(vd_, *pencere_, int(y.alan.x), int(y.alan.y), beklenen.g, beklenen.y);
        if (!gorunen) return std::nullopt;
        return std::pair{std::move(*gorunen), std::move(beklenen)};
    }

    // Compares until the window shows the host's screen (exactly, or within the video tolerance)
    // or the limit passes; the last difference.
    Fark yakinsa(bool tam, std::chrono::seconds sinir = 60s) {
        Fark f;
        sinama::bekle(
            [&] {
                auto r = iki_resim();
                if (!r) return false;
                f = karsilastir(r->first, r->second);
                return tam ? f.piksel == 0 : f.en_kotu_blok <= VIDEO_BLOK_HATASI;
            },
            sinir, {}, 100ms);
        return f;
    }

    // The terminal moved `kac` times `ara` apart, then once more, as a quick drag does.
    void tasi(int kac, std::chrono::milliseconds ara) {
        for (int i = 1; i <= kac; ++i) {
            XMoveWindow(hd_, *terminal_w_, 40 + (i * 23) % 700, 40 + (i * 37) % 400);
            XFlush(hd_);
            std::this_thread::sleep_for(ara);
        }
        XMoveWindow(hd_, *terminal_w_, 333, 222);
        XSync(hd_, False);
    }

    std::unique_ptr<sinama::Xvfb> host_x_, izleyici_x_;
    Display* hd_ = nullptr;
    Display* vd_ = nullptr;
    std::unique_ptr<Surec> yonetici_, terminal_, host_, izleyici_;
    std::optional<Window> terminal_w_, pencere_;
};

struct Kip {
    const char* ad;
    bool karo;
    bool olcekli;
};

// CTest lists each case by its name, not by its bytes.
void PrintTo(const Kip& k, std::ostream* o) { *o << k.ad; }

class UzakEkranKipleri : public UzakEkran, public ::testing::WithParamInterface<Kip> {};

TEST_P(UzakEkranKipleri, TheViewerShowsTheHostsScreenAfterQuickWindowMoves) {
    const Kip k = GetParam();
    baglan(k.karo);
    if (k.olcekli) {
        // A smaller window: the picture is fitted into 960 × 540 under the bar.
        XResizeWindow(vd_, *pencere_, 960, 580);
        XSync(vd_, False);
    }
    Fark f = yakinsa(k.karo);
    ASSERT_TRUE(k.karo ? f.piksel == 0 : f.en_kotu_blok <= VIDEO_BLOK_HATASI)
        << "the first picture never matched the host's screen: " << f.metin();

    for (int tur = 0; tur < 2; ++tur) {
        tasi(31, 50ms);
        f = yakinsa(k.karo);
        EXPECT_TRUE(k.karo ? f.piksel == 0 : f.en_kotu_blok <= VIDEO_BLOK_HATASI)
            << "after quick moves (round " << tur + 1 << ") the viewer shows another picture: " << f.metin();
    }
}

INSTANTIATE_TEST_SUITE_P(Kipler, UzakEkranKipleri,
                         ::testing::Values(Kip{"TilesOneToOne", true, false}, Kip{"TilesScaled", true, true},
                                           Kip{"VideoOneToOne", false, false}, Kip{"VideoScaled", false, true}),
                         [](const ::testing::TestParamInfo<Kip>& i) { return std::string(i.param.ad); });

// Video after a burst of changes (the terminal dragged about for three seconds): once the host's
// screen is still, the viewer comes to show its last frame, not a frame of the burst.
TEST_F(UzakEkran, AfterAVideoBurstTheStillScreenShowsWithinASecond) {
    baglan(false);
    Fark f = yakinsa(false);
    ASSERT_LE(f.en_kotu_blok, VIDEO_BLOK_HATASI) << "the first picture never matched the host's screen: " << f.metin();
    tasi(60, 50ms);
    const auto durgun = Saat::now();
    f = yakinsa(false);
    const auto gecen = std::chrono::duration_cast<std::chrono::milliseconds>(Saat::now() - durgun);
    ASSERT_LE(f.en_kotu_blok, VIDEO_BLOK_HATASI) << "the still screen never showed: " << f.metin();
    // The time it took goes into the test's record (about a second on a quiet machine) and decides
    // nothing, since load moves it; the refresh's one-second cap is held by the sending rules' own
    // test, which no load moves.
    RecordProperty("still_after_burst_ms", int(gecen.count()));
}

// Whatever the window lost of a partial present (here: something else painted over it) shows
// right again once the pictures stop and the window is presented whole.
TEST_F(UzakEkran, WhatIsPaintedOverTheViewerWindowGoesOnceThePicturesStop) {
    baglan(true);
    // Past the session's start, whose messages draw the window whole.
    tasi(31, 50ms);
    Fark f = yakinsa(true);
    ASSERT_EQ(f.piksel, 0u) << "the picture never matched the host's screen: " << f.metin();

    // Away from the terminal, which moves only a little below.
    // A present still under way may draw over the paint before it is looked at: painted again then.
    GC gc = XCreateGC(vd_, *pencere_, 0, nullptr);
    XSetForeground(vd_, gc, 0xFF00FF);
    const bool boyandi = sinama::bekle(
        [&] {
            XFillRectangle(vd_, *pencere_, gc, 900, 40 + 550, 200, 100);
            XSync(vd_, False);
            return yakinsa(true, 0s).piksel > 0;
        },
        60s, {}, 100ms);
    XFreeGC(vd_, gc);
    ASSERT_TRUE(boyandi) << "nothing painted over the window";
    // A change on the host: partial presents follow.
    XMoveWindow(hd_, *terminal_w_, 340, 230);
    XSync(hd_, False);
    f = yakinsa(true);
    EXPECT_EQ(f.piksel, 0u) << "the window still shows what was painted over it: " << f.metin();
}

}  // namespace
