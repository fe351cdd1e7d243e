// A main window's state on a recording GUI handle, over the temporary data folders: no window,
// no display; the frame functions and operations run on it directly.
#pragma once

#include <memory>

#include "arayuz/mod.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

class AnaPencereOrtami : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        baglam = std::make_shared<uygulama::arayuz::Baglam>();
        p = std::make_unique<uygulama::arayuz::AnaPencere>(
            uygulama::arayuz::ana_pencere_temel(baglam, uygulama::HostSecenekleri{}));
    }
    void TearDown() override {
        p.reset();
        VeriOrtami::TearDown();
    }
    std::shared_ptr<uygulama::arayuz::Baglam> baglam;
    std::unique_ptr<uygulama::arayuz::AnaPencere> p;
};
