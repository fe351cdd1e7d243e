#include "arayuz/pencereler.hpp"

#include <imgui.h>

#include "arayuz/bilesenler.hpp"

namespace uygulama::arayuz {

void onay_basligi(Rgba baslik, Rgba alt) {
    ImGui::Dummy(ImVec2(0, 1));
    etiket("Bağlantı isteği", Aile::Kalin, 16.5f, baslik);
    etiket("Norvu Vezarov uzaktan destek", Aile::Orantili, 13, alt);
}

std::optional<bool> onay_dugmeleri(const Palet& pal) {
    std::optional<bool> yanit;
    if (ekle(ana_dugme(pal.vurgu, "İzin ver")).tiklandi) yanit = true;
    ImGui::SameLine();
    Dugme reddet = buyuk_dugme(pal, "Reddet");
    reddet.en_az = {88, 36};
    if (ekle(reddet).tiklandi) yanit = false;
    return yanit;
}

}  // namespace uygulama::arayuz
