// The media-framework stand-in: nothing to start, and no hardware H.264 encoder to list, so the
// encoder falls back to OpenH264 at its first frame.
#include "goruntu/mf.hpp"

namespace cekirdek {

namespace {

class YerelMedya final : public MedyaSistemi {
public:
    bool baslat() override { return true; }
    std::vector<std::unique_ptr<DonanimEtkinlestirici>> kodlayicilari_listele() override { return {}; }
};

}  // namespace

MedyaSistemi& yerel_medya_sistemi() {
    static YerelMedya yerel;
    return yerel;
}

}  // namespace cekirdek
