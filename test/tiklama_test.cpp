// Clicks through the viewer window as the host's X server receives them: a picture narrower than
// the window leaves bars beside it, where clicks and wheel steps must reach nothing, and each of
// the picture's four corner pixels must land on the host's corner pixel. xev on the host's root
// window reads back every button event.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "goruntuleyici/pencere_resmi.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/iki_ekran.hpp"
#include "test/destek/sinyal_sureci.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

struct Dugme {
    int tus = 0;
    int x = 0, y = 0;
    bool operator==(const Dugme&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Dugme& d) {
    return o << "button " << d.tus << " at (" << d.x << "," << d.y << ")";
}

class Tiklama : public IkiEkranOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ekranlari_kur({"/usr/bin/xdotool", "/usr/bin/xev", "/usr/bin/stdbuf"});
    }
    void TearDown() override {
        izleyici_.reset();
        host_.reset();
        xev_.reset();
        if (vd_) XCloseDisplay(vd_);
        ekranlari_kapat();
        VeriOrtami::TearDown();
    }

    // The next button press xev saw on the host's root, skipping its other lines.
    std::optional<Dugme> basis(std::chrono::milliseconds sinir = 15s) {
        static const std::regex ROOT(R"(root:\((-?\d+),(-?\d+)\))"), TUS(R"(button (\d+),)");
        const auto son = std::chrono::steady_clock::now() + sinir;
        bool basildi = false;
        Dugme d;
        while (std::chrono::steady_clock::now() < son) {
            auto l = xev_->cikti_satiri(std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now()));
            if (!l) return std::nullopt;
            if (l->starts_with("ButtonPress")) basildi = true;
            else if (l->starts_with("ButtonRelease")) basildi = false;
            std::smatch m;
            if (basildi && std::regex_search(*l, m, ROOT)) d.x = std::stoi(m[1]), d.y = std::stoi(m[2]);
            if (basildi && std::regex_search(*l, m, TUS)) {
                d.tus = std::stoi(m[1]);
                return d;
            }
        }
        return std::nullopt;
    }

    int xdotool(std::vector<std::string> a) {
        a.insert(a.begin(), "/usr/bin/xdotool");
        return arac(std::move(a), izleyici_ekrani_->ad());
    }

    std::unique_ptr<Surec> xev_;
    Display* vd_ = nullptr;
};

TEST_F(Tiklama, ClicksInTheBarsGoNowhereAndTheCornerPixelsLandOnTheHostsCorners) {
    // xev holds the root's button events: nothing else on the host's screen takes them.
    xev_ = std::make_unique<Surec>(
        std::vector<std::string>{"/usr/bin/stdbuf", "-oL", "/usr/bin/xev", "-root", "-event", "button"},
        Ortam{{"DISPLAY", host_ekrani_->ad()}});
    ASSERT_NO_FATAL_FAILURE(host_ve_izleyici_ac());
    const std::string pencere =
        arac_ciktisi({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                      "^Norvu Vezarov .+ [0-9]{3} [0-9]{3} [0-9]{3}"},
                     izleyici_ekrani_->ad());
    ASSERT_FALSE(pencere.empty());
    const std::string w = pencere.substr(0, pencere.find('\n'));

    // 1280 × 500: the 1280 × 720 picture is fitted into 1280 × 460 under the bar, with bars
    // beside it. Its place, as the window computes it.
    constexpr std::uint32_t W = 1280, H = 500;
    ASSERT_EQ(xdotool({"windowsize", "--sync", w, std::to_string(W), std::to_string(H)}), 0);
    const uygulama::ResimYerlesimi y = uygulama::resim_yerlesimi(W, H, uygulama::ust_bant(1.0), 0, 1280, 720);
    const int x0 = int(y.alan.x), y0 = int(y.alan.y), iw = int(y.hedef_genislik), ih = int(y.hedef_yukseklik);
    ASSERT_GT(x0, 100);

    // Drawn in the new layout: the bar's pixel and the picture's first pixel.
    vd_ = XOpenDisplay(izleyici_ekrani_->ad().c_str());
    ASSERT_TRUE(vd_);
    const Window pw = Window(std::stoul(w));
    auto piksel = [&](int px, int py) -> std::uint32_t {
        XImage* im = XGetImage(vd_, pw, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!im) return 0;
        const std::uint32_t v = std::uint32_t(XGetPixel(im, 0, 0)) & 0xFFFFFF;
        XDestroyImage(im);
        return v;
    };
    bool cizildi = false;
    for (const auto son = std::chrono::steady_clock::now() + 60s; !cizildi && std::chrono::steady_clock::now() < son;) {
        cizildi = piksel(x0 / 2, y0 + ih / 2) == uygulama::PENCERE_ZEMINI &&
                  piksel(x0, y0 + ih / 2) != uygulama::PENCERE_ZEMINI;
        if (!cizildi) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(cizildi) << "the window never showed the picture between bars";

    auto tikla = [&](int px, int py, const char* tus) {
        ASSERT_EQ(xdotool({"mousemove", "--window", w, std::to_string(px), std::to_string(py), "click", tus}), 0);
    };
    // In the bars left and right, below the bar: a left click, a right click, a wheel step.
    tikla(x0 / 2, y0 + ih / 2, "1");
    tikla(x0 + iw + x0 / 2, y0 + 10, "3");
    tikla(x0 / 2, y0 + ih - 1, "4");
    // The picture's corner pixels, then its middle.
    const struct {
        int px, py;
        Dugme host;
    } koseler[] = {
        {x0, y0, {1, 0, 0}},
        {x0 + iw - 1, y0, {1, 1279, 0}},
        {x0, y0 + ih - 1, {1, 0, 719}},
        {x0 + iw - 1, y0 + ih - 1, {1, 1279, 719}},
    };
    for (const auto& k : koseler) tikla(k.px, k.py, "1");
    tikla(x0 + iw / 2, y0 + ih / 2, "3");
    // The first press the host saw is the first corner's: nothing from the bars came before it.
    for (const auto& k : koseler) EXPECT_EQ(basis(), std::optional<Dugme>(k.host)) << izleyici_->tum_hata(1s);
    const auto orta = basis();
    ASSERT_TRUE(orta);
    EXPECT_EQ(orta->tus, 3);
    EXPECT_NEAR(orta->x, 640, 2);
    EXPECT_NEAR(orta->y, 360, 2);
}

}  // namespace
