/*
 * Draws the approval request's title lines and its two answer buttons, and builds the texts around
 * the caller's name. Nothing is kept between calls: the request's number and the enabled flag come
 * in as arguments, and a click goes back to the caller in the frame it happens.
 */
#include "gorsel/onay.hpp"

#include <imgui.h>

#include "gorsel/bilesenler.hpp"

namespace uygulama::gorsel {

void onay_basligi(Rgba baslik, Rgba alt) {
    ImGui::Dummy(ImVec2(0, 1));
    etiket("Bağlantı isteği", Aile::Kalin, 16.5f, baslik);
    etiket("Norvu Vezarov uzaktan destek", Aile::Orantili, 13, alt);
}

// The bound is inclusive: 499 ms is still too early, 500 ms answers.
bool onay_yanitlanabilir(Saat::time_point gosterildi, Saat::time_point simdi) { return simdi - gosterildi >= ONAY_KORUMASI; }

namespace {

Dugme reddet_dugmesi(const Palet& pal) {
    Dugme d = buyuk_dugme(pal, "Reddet");
    d.en_az = {88, 36};
    return d;
}

}  // namespace

std::optional<bool> onay_dugmeleri(const Palet& pal, std::uint64_t kimlik, bool etkin) {
    std::optional<bool> yanit;
    ImGui::PushID(std::to_string(kimlik).c_str());
    if (ekle(ana_dugme(pal.vurgu, "İzin ver"), etkin).tiklandi) yanit = true;
    ImGui::SameLine();
    if (ekle(reddet_dugmesi(pal), etkin).tiklandi) yanit = false;
    ImGui::PopID();
    return yanit;
}

// Must mirror the row in onay_dugmeleri: a label or size changed in only one of them misplaces the
// right-aligned row.
float onay_dugmeleri_genisligi(const Palet& pal) {
    return dugme_boyutu(ana_dugme(pal.vurgu, "İzin ver")).x + ImGui::GetStyle().ItemSpacing.x +
           dugme_boyutu(reddet_dugmesi(pal)).x;
}

std::string onay_adi(std::string_view ad) { return "“" + arayan_adi(ad) + "”"; }

std::string onay_adres_metni(std::string_view adres) {
    if (adres.empty()) return {};
    return "Bağlantının geldiği adres: " + gosterilecek_metin(adres);
}

}  // namespace uygulama::gorsel
