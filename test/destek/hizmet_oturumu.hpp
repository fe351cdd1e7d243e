// A test user's session (an Xvfb run as that user, logind's record of that user's login there)
// and the service-mode host, run as root in a mount namespace that sees those records, serving its
// local channel from a private folder: the fixture of the channel's and the tray's process tests.
// The host runs from the shared copy (`program`), so that the tray it starts as the user can run.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sistem/test/destek/deneme_kullanicisi.hpp"
#include "sistem/test/destek/kullanici_xvfb.hpp"
#include "sistem/test/destek/logind.hpp"
#include "test/destek/gunluk_dosyasi.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/ortak_kopya.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

class HizmetOturumu : public VeriOrtami {
protected:
    // The channel folder and the user's X server (`ek`: further server arguments); skips the test
    // when the server does not start. The channel's path is `yol`.
    void oturum_kur(const sinama::DenemeKullanicisi& k, const std::vector<std::string>& ek = {}) {
        const auto kopya = test_surec::ortak_kopya(NORVU_CONNECT);
        if (kopya.yol.empty()) KULLANICI_TESTI_ATLA() << "program kullanıcıya açılamadı: " << kopya.neden;
        program = kopya.yol;
        ::chmod(kok.c_str(), 0755);
        kanal = kok / "kanal";
        std::filesystem::create_directory(kanal);
        ::chmod(kanal.c_str(), 0755);
        ayarla("NORVU_KANAL_KLASORU", kanal.string());
        // A machine that makes no mount namespace lacks a capability; the checkout folder has no part in it.
        if (!sinama::SahteLogind::kurulabilir()) GTEST_SKIP() << "bağlama ad alanı kurulamıyor (unshare, mount)";
        xvfb_.emplace(k, ek);
        if (xvfb_->pid < 0) KULLANICI_TESTI_ATLA() << "Xvfb kullanıcı olarak başlamadı";
        ayarla("DISPLAY", ":" + std::to_string(xvfb_->numara));
        yol = kanal / ("NorvuConnect-" + std::to_string(xvfb_->numara + 1));
        logind.emplace();
        logind->koltuk("c1", k.uid);
        logind->oturum("c1", sinama::LogindOturumu{k.uid, ":" + std::to_string(xvfb_->numara)});
    }

    // `host --hizmet` on the synthetic screen; its banner read from the service folder's log.
    // `onek`: words before it (after the namespace's), such as a limit. Without `pano_kapali`
    // the host takes files too (the settings decide on the clipboard).
    void hizmet_hostu_baslat(const std::vector<std::string>& onek = {}, bool pano_kapali = true) {
        std::vector<std::string> a = logind->onek();
        a.insert(a.end(), onek.begin(), onek.end());
        a.insert(a.end(), {program, "host", "--hizmet", "--sentetik", "--sinama", "--port", "0", "--sunucu-yok"});
        if (pano_kapali) a.push_back("--pano-kapali");
        host_.emplace(a, test_surec::Ortam{}, true);
        // The service's host writes its lines into the service folder's log.
        gunluk.emplace(hizmet_yolu() / "host.log");
        afis = test_surec::afis_oku(*gunluk, true);
        ASSERT_TRUE(afis) << oku(hizmet_yolu() / "host.log");
    }

    std::string program;
    std::filesystem::path kanal, yol;
    std::optional<sinama::KullaniciXvfb> xvfb_;
    std::optional<sinama::SahteLogind> logind;
    std::optional<test_surec::Surec> host_;
    std::optional<test_surec::Afis> afis;
    std::optional<test_surec::GunlukDosyasi> gunluk;
};
