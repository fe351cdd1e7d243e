// The clipboards of a session's two ends keep in step from the first copy on: the host on one X
// screen, the viewer window on another, both clipboards empty at the start, xclip copying and
// reading on either screen.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test/destek/host_afisi.hpp"
#include "test/destek/iki_ekran.hpp"
#include "test/destek/sinyal_sureci.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// A clipboard owner that offers nothing to paste, so that a watcher's look at it reads an empty
// clipboard; it counts the looks (requests for its targets) until a copy takes the clipboard.
class BosPano {
public:
    explicit BosPano(const std::string& ekran) : d_(XOpenDisplay(ekran.c_str())) {
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        pano_ = XInternAtom(d_, "CLIPBOARD", False);
        hedefler_ = XInternAtom(d_, "TARGETS", False);
        XSetSelectionOwner(d_, pano_, w_, CurrentTime);
        XSync(d_, False);
        is_ = std::thread([this] { calis(); });
    }
    ~BosPano() {
        dur_ = true;
        if (is_.joinable()) is_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool sahip() const { return d_ && XGetSelectionOwner(d_, pano_) == w_; }
    // Waits until the clipboard was looked at.
    bool bakildi(std::chrono::seconds sinir = 60s) {
        for (const auto son = std::chrono::steady_clock::now() + sinir; std::chrono::steady_clock::now() < son;
             std::this_thread::sleep_for(20ms))
            if (bakis_ > 0) return true;
        return false;
    }

private:
    void calis() {
        while (!dur_) {
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            if (!XPending(d_) && ::poll(&p, 1, 100) <= 0) continue;
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                if (e.type != SelectionRequest) continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent c{};
                c.type = SelectionNotify, c.requestor = r.requestor, c.selection = r.selection, c.target = r.target;
                c.time = r.time, c.property = None;
                if (r.target == hedefler_) {
                    Atom l[] = {hedefler_};
                    XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(l), 1);
                    c.property = r.property;
                    ++bakis_;
                }
                XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&c));
                XFlush(d_);
            }
        }
    }

    Display* d_;
    Window w_ = 0;
    Atom pano_ = 0, hedefler_ = 0;
    std::atomic<bool> dur_{false};
    std::atomic<int> bakis_{0};
    std::thread is_;
};

using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

class PanoOturumu : public IkiEkranOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ekranlari_kur({"/usr/bin/xclip"});
        ayarla("NO_AT_BRIDGE", "1");
    }
    void TearDown() override {
        izleyici_.reset();
        host_.reset();
        kopyalar_.clear();
        ekranlari_kapat();
        VeriOrtami::TearDown();
    }

    void baglan() {
        ASSERT_NO_FATAL_FAILURE(host_ve_izleyici_ac());
    }

    // Copies a text on a screen as a program does: xclip owns the selection until it is read twice.
    void kopyala(const std::string& ekran, const std::string& metin) {
        kopyalar_.push_back(std::make_unique<Surec>(
            std::vector<std::string>{"/bin/sh", "-c", "printf %s \"$1\" | exec xclip -selection clipboard -i -loops 4",
                                     "sh", metin},
            Ortam{{"DISPLAY", ekran}}, false));
    }
    // The screen's clipboard text once it is `beklenen`, or the last one read when `sinir` passed.
    static std::string pano(const std::string& ekran, const std::string& beklenen, std::chrono::seconds sinir = 60s) {
        std::string son;
        const auto bitis = std::chrono::steady_clock::now() + sinir;
        do {
            Surec s({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, Ortam{{"DISPLAY", ekran}}, false);
            son = s.tum_cikti(5s);
            if (son == beklenen) break;
            // Read again a little later: the watchers look every 400 ms.
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < bitis);
        return son;
    }

    std::vector<std::unique_ptr<Surec>> kopyalar_;
};

TEST_F(PanoOturumu, TheFirstCopyAfterConnectingGoesBothWays) {
    // Both clipboards are empty when the session starts, and each end has looked at its own
    // before anything is copied: then the first copy on either side is news.
    BosPano host_panosu(host_ekrani_->ad()), izleyici_panosu(izleyici_ekrani_->ad());
    ASSERT_TRUE(host_panosu.sahip() && izleyici_panosu.sahip());
    ASSERT_NO_FATAL_FAILURE(baglan());
    ASSERT_TRUE(host_panosu.bakildi()) << "the host never looked at its clipboard";
    ASSERT_TRUE(izleyici_panosu.bakildi()) << "the viewer never looked at its clipboard";
    kopyala(izleyici_ekrani_->ad(), "izleyiciden ilk");
    EXPECT_EQ(pano(host_ekrani_->ad(), "izleyiciden ilk"), "izleyiciden ilk") << izleyici_->tum_hata(1s);
    kopyala(host_ekrani_->ad(), "hosttan ilk");
    EXPECT_EQ(pano(izleyici_ekrani_->ad(), "hosttan ilk"), "hosttan ilk") << host_->tum_hata(1s);
    // The viewer's earlier text copied again goes again: the host holds another one now.
    kopyala(izleyici_ekrani_->ad(), "izleyiciden ilk");
    EXPECT_EQ(pano(host_ekrani_->ad(), "izleyiciden ilk"), "izleyiciden ilk");
}

}  // namespace
