// The clipboards of a session's two ends keep in step from the first copy on: the host on one X
// screen, the viewer window on another, both clipboards empty at the start, xclip copying and
// reading on either screen.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test/destek/host_afisi.hpp"
#include "test/destek/iki_ekran.hpp"
#include "test/destek/sinyal_sureci.hpp"

namespace {

using namespace std::chrono_literals;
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
        host_ = std::make_unique<Surec>(std::vector<std::string>{NORVU, "host", "--port", "0", "--sunucu-yok"},
                                        Ortam{{"DISPLAY", host_ekrani_->ad()}});
        auto a = afis_oku(*host_);
        ASSERT_TRUE(a) << host_->tum_hata(1s);
        izleyici_ = std::make_unique<Surec>(std::vector<std::string>{NORVU, "baglan",
                                                                     "127.0.0.1:" + std::to_string(a->port), "--sifre",
                                                                     a->sifre, "--sunucu-yok"},
                                            Ortam{{"DISPLAY", izleyici_ekrani_->ad()}});
        ASSERT_TRUE(izleyici_->bekle(std::regex("@baglandi .*"), 20s)) << izleyici_->tum_hata(1s);
    }

    // Copies a text on a screen as a program does: xclip owns the selection until it is read twice.
    void kopyala(const std::string& ekran, const std::string& metin) {
        kopyalar_.push_back(std::make_unique<Surec>(
            std::vector<std::string>{"/bin/sh", "-c", "printf %s \"$1\" | exec xclip -selection clipboard -i -loops 4",
                                     "sh", metin},
            Ortam{{"DISPLAY", ekran}}, false));
    }
    // The screen's clipboard text once it is `beklenen`, or the last one read when `sinir` passed.
    static std::string pano(const std::string& ekran, const std::string& beklenen, std::chrono::seconds sinir = 20s) {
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

    std::unique_ptr<Surec> host_, izleyici_;
    std::vector<std::unique_ptr<Surec>> kopyalar_;
};

TEST_F(PanoOturumu, TheFirstCopyAfterConnectingGoesBothWays) {
    ASSERT_NO_FATAL_FAILURE(baglan());
    // Both clipboards were empty when the session started: the first copy on either side is news.
    kopyala(izleyici_ekrani_->ad(), "izleyiciden ilk");
    EXPECT_EQ(pano(host_ekrani_->ad(), "izleyiciden ilk"), "izleyiciden ilk") << izleyici_->tum_hata(1s);
    kopyala(host_ekrani_->ad(), "hosttan ilk");
    EXPECT_EQ(pano(izleyici_ekrani_->ad(), "hosttan ilk"), "hosttan ilk") << host_->tum_hata(1s);
    // The viewer's earlier text copied again goes again: the host holds another one now.
    kopyala(izleyici_ekrani_->ad(), "izleyiciden ilk");
    EXPECT_EQ(pano(host_ekrani_->ad(), "izleyiciden ilk"), "izleyiciden ilk");
}

}  // namespace
