// A data folder for the main window run as a process, with the variables that would change what
// it shows or where it connects cleared.
#pragma once

#include "uygulama/test/destek/veri_ortami.hpp"

class AnaPencereSurecOrtami : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        for (const char* ad : {"NORVU_SUNUCU", "NORVU_ORNEK", "NORVU_ARAYUZ_KAYDET", "NORVU_ARAYUZ_KAYDET_KARE",
                               "SDL_VIDEODRIVER", "NORVU_TEMA"})
            ayarla(ad, std::nullopt);
    }
};
