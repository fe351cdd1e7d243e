// Two X screens for the tests that type and click through the viewer window: the host's and the
// viewer's, each an Xvfb of its own, with the tools run on either.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "sistem/test/destek/atla.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

class IkiEkranOrtami : public VeriOrtami {
protected:
    // Starts both screens; skips the test where one of `araclar` or Xvfb is missing (a caller's
    // SetUp goes on only when !IsSkipped()).
    void ekranlari_kur(std::initializer_list<const char*> araclar) {
        for (const char* a : araclar)
            if (::access(a, X_OK) != 0) KULLANICI_TESTI_ATLA() << a << " yok";
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("NORVU_EKRAN_KAYDET", std::nullopt);
        ayarla("NORVU_DOSYALAR", std::nullopt);
        // The window's key text must not depend on the locale.
        ayarla("LC_ALL", "C.UTF-8");
        host_ekrani_ = std::make_unique<sinama::Xvfb>("1280x720x24");
        izleyici_ekrani_ = std::make_unique<sinama::Xvfb>("1600x1000x24");
        if (!host_ekrani_->hazir() || !izleyici_ekrani_->hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    }
    void ekranlari_kapat() {
        izleyici_ekrani_.reset();
        host_ekrani_.reset();
    }

    // Runs a tool on a display to its end; its exit code.
    static int arac(std::vector<std::string> argv, const std::string& ekran) {
        test_surec::Surec s(std::move(argv), test_surec::Ortam{{"DISPLAY", ekran}});
        return s.bitis(std::chrono::seconds(120)).value_or(-1);
    }
    // What a tool prints on a display.
    static std::string arac_ciktisi(std::vector<std::string> argv, const std::string& ekran) {
        test_surec::Surec s(std::move(argv), test_surec::Ortam{{"DISPLAY", ekran}});
        return s.tum_cikti(std::chrono::seconds(10));
    }

    // The real host on the host's screen and the viewer window connected to it by address and
    // password, each with `*_ortami` beside its DISPLAY; done once the viewer says it is connected.
    void host_ve_izleyici_ac(test_surec::Ortam host_ortami = {}, test_surec::Ortam izleyici_ortami = {}) {
        using std::chrono::seconds;
        host_ortami["DISPLAY"] = host_ekrani_->ad();
        izleyici_ortami["DISPLAY"] = izleyici_ekrani_->ad();
        host_ = std::make_unique<test_surec::Surec>(
            std::vector<std::string>{NORVU_CONNECT, "host", "--port", "0", "--sunucu-yok"}, host_ortami);
        const auto a = test_surec::afis_oku(*host_);
        ASSERT_TRUE(a) << host_->tum_hata(seconds(1));
        izleyici_ = std::make_unique<test_surec::Surec>(
            std::vector<std::string>{NORVU_CONNECT, "baglan", "127.0.0.1:" + std::to_string(a->port), "--sifre",
                                     a->sifre, "--sunucu-yok"},
            izleyici_ortami);
        ASSERT_TRUE(izleyici_->bekle(std::regex("@baglandi .*"), seconds(60))) << izleyici_->tum_hata(seconds(1));
    }

    std::unique_ptr<sinama::Xvfb> host_ekrani_, izleyici_ekrani_;
    std::unique_ptr<test_surec::Surec> host_, izleyici_;
};
