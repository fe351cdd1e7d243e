// The page dispatch. The pages themselves come with the next steps; until then each shows its
// name and says that it is not ready.
#include <cmath>
#include <cstdio>

#include "arayuz/bilesenler.hpp"
#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

namespace {

constexpr float UST_YUKSEKLIK = 58;

const ImGuiWindowFlags PANEL_BAYRAKLARI = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus;

// A fixed panel over a rectangle of the window; the caller ends it with panel_bitir.
void panel_ac(const char* id, ImVec2 konum, ImVec2 boy, Rgba zemin, ImVec4 bosluk) {
    ImGui::SetNextWindowPos(konum);
    ImGui::SetNextWindowSize(boy);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, zemin.im());
    ImGui::Begin(id, nullptr, PANEL_BAYRAKLARI);
    // Margins as a child region, so that they may differ on each side.
    ImGui::SetCursorPos(ImVec2(bosluk.x, bosluk.y));
    ImGui::BeginChild("ic", ImVec2(boy.x - bosluk.x - bosluk.z, boy.y - bosluk.y - bosluk.w), false,
                      ImGuiWindowFlags_NoBackground);
}

void panel_bitir() {
    ImGui::EndChild();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

// The notification strip's lines (the session bar, the error and the notice), one each.
struct BildirimSatiri {
    std::string metin;
    Rgba yazi, zemin;
    bool kapatilir = false;
};

std::vector<BildirimSatiri> bildirim_satirlari(const AnaPencere& p, const Palet& pal) {
    std::vector<BildirimSatiri> r;
    if (p.bagli_ad)
        r.push_back({gosterilecek_metin(*p.bagli_ad) + " (" + std::to_string(p.bagli_numara) + ") bu bilgisayarı kullanıyor",
                     Rgba{255, 255, 255}, pal.hata, false});
    const Rgba hata_zemini = pal.koyu ? Rgba{51, 25, 26} : Rgba{253, 236, 234};
    if (p.hata_metni) r.push_back({gosterilecek_metin(*p.hata_metni), pal.hata, hata_zemini, true});
    else if (p.defter_hatasi) r.push_back({gosterilecek_metin(*p.defter_hatasi), pal.hata, hata_zemini, true});
    if (p.bildirim && Saat::now() - p.bildirim_zamani < std::chrono::seconds(4))
        r.push_back({gosterilecek_metin(*p.bildirim), pal.vurgu, pal.vurgu_zemin, false});
    return r;
}

constexpr float SATIR_YUKSEKLIGI = 36;

void bildirimler(AnaPencere& p, const Palet& pal, const std::vector<BildirimSatiri>& satirlar) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetWindowPos();
    const float g = ImGui::GetWindowWidth();
    float y = a.y;
    for (std::size_t i = 0; i < satirlar.size(); ++i, y += SATIR_YUKSEKLIGI) {
        const auto& s = satirlar[i];
        c->AddRectFilled(ImVec2(a.x, y), ImVec2(a.x + g, y + SATIR_YUKSEKLIGI), s.zemin.im());
        const ImVec2 m = metin_boyutu(Aile::Orantili, 13, s.metin);
        metin_ciz(c, Aile::Orantili, 13, ImVec2(a.x + 22, std::floor(y + (SATIR_YUKSEKLIGI - m.y) / 2)), s.yazi, s.metin);
        if (!s.kapatilir) continue;
        Dugme d = kucuk_dugme(pal, "Kapat");
        ImGui::SetCursorScreenPos(ImVec2(a.x + g - 22 - dugme_boyutu(d).x, y + 4));
        if (ekle(d).tiklandi) {
            p.hata_metni.reset();
            p.defter_hatasi.reset();
        }
    }
    if (p.bildirim) p.baglam->yeniden_ciz(std::chrono::milliseconds(500));
    if (p.bagli_ad) p.baglam->yeniden_ciz(std::chrono::seconds(1));
}

void hazir_degil(const char* ad, const Palet& pal) {
    etiket(ad, Aile::Kalin, 21, pal.yazi);
    etiket("Bu sayfa henüz hazır değil.", Aile::Orantili, 13.5f, pal.yazi_soluk);
}

}  // namespace

void sayfa_goster(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>&) {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    float ust = v->WorkPos.y + UST_YUKSEKLIK;
    const auto satirlar = bildirim_satirlari(p, pal);
    if (!satirlar.empty()) {
        const float y = std::max(20.f, SATIR_YUKSEKLIGI * float(satirlar.size()));
        panel_ac("bildirimler", ImVec2(v->WorkPos.x, ust), ImVec2(v->WorkSize.x, y), pal.zemin, ImVec4(0, 0, 0, 0));
        ImGui::EndChild();
        bildirimler(p, pal, satirlar);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(3);
        ust += y;
    }
    const ImVec2 konum(v->WorkPos.x, ust), boy(v->WorkSize.x, v->WorkPos.y + v->WorkSize.y - ust);
    const bool ayarlar = std::holds_alternative<AyarlarSayfasi>(p.sayfa);
    const ImVec4 bosluk = ayarlar ? ImVec4(36, 22, 36, 10) : ImVec4(36, 40, 36, 28);
    panel_ac("sayfa", konum, boy, pal.zemin, bosluk);
    hazir_degil(SEKME_ADLARI[sayfa_sekmesi(p.sayfa)], pal);
    panel_bitir();
}

}  // namespace uygulama::arayuz
