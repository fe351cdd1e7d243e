// LOCAL CALL SITE, to go once the dialog blocks land in arayuz/pencereler: the approval window's
// title column and answer row, drawn the way those blocks draw them.
#include "tepsi/onay_dugmeleri_yerel.hpp"

#include "arayuz/bilesenler.hpp"

namespace uygulama::tepsi {

void onay_basligi(arayuz::Rgba baslik, arayuz::Rgba alt) {
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 1));
    arayuz::etiket("Bağlantı isteği", arayuz::Aile::Kalin, 16.5f, baslik);
    arayuz::etiket("Norvu Vezarov uzaktan destek", arayuz::Aile::Orantili, 13, alt);
    ImGui::EndGroup();
}

std::optional<bool> onay_dugmeleri(const arayuz::Palet& pal) {
    std::optional<bool> yanit;
    if (arayuz::ekle(arayuz::ana_dugme(pal.vurgu, "İzin ver")).tiklandi) yanit = true;
    ImGui::SameLine();
    auto reddet = arayuz::buyuk_dugme(pal, "Reddet");
    reddet.en_az = {88, 36};
    if (arayuz::ekle(reddet).tiklandi) yanit = false;
    return yanit;
}

}  // namespace uygulama::tepsi
