/*
 * Builds the strip along the top of the main window each frame and turns clicks on it into entries
 * of the caller's `istekler` vector. `ust_panel` opens a fixed ImGui window and `ust_cubuk` fills
 * it, placing every piece by absolute screen position: first the mark and the tabs, then the menu
 * button and the badge from the right edge inwards. The helpers that decide something
 * (`sekme_istegi`, `rozet_durumu`, `gozetimsiz_menu_metni`) draw nothing and return plain values.
 * Window state is read through a const `AnaPencere`; the theme choice is the exception to the
 * queue and goes straight to the shared `Baglam`.
 */
#include "arayuz/ust.hpp"

#include <algorithm>

#include "gorsel/bilesenler.hpp"
#include "gorsel/odak.hpp"
#include "hizmet/hizmet.hpp"
#include "kayit/metin.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"

namespace uygulama::arayuz {

namespace {

constexpr float UST_YUKSEKLIK = 58;
// Applied in two places that must agree: as the window padding in `ust_panel`, and as the inset
// `ust_cubuk` works out itself from the window position.
constexpr float KENAR_BOSLUGU = 22;

// Position and size are set anew each frame, so nothing is saved to the ini file.
// NoBringToFrontOnFocus keeps a click on the bar from raising it over other windows.
const ImGuiWindowFlags PANEL_BAYRAKLARI = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

std::string gorunen_ad_dosyasi() {
    try {
        const Baytlar b = dosya_oku(gorunen_ad_yolu());
        // The outer std::string copies the text within the same full expression, so the result
        // depends neither on `b` nor on a temporary.
        return std::string(bosluk_kirp(utf8_kayipli(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))));
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// Lays the four tabs out as one pill centred in the given area. Each tab is its text plus 30 px;
// texts of 40, 50, 60 and 70 px give 220 + 120 + 6 = 346 px, which in an area 956 px wide starts
// 305 px from its left.
void sekme_grubu(const Palet& pal, const AnaPencere& p, std::vector<SayfaIstegi>& istekler, ImVec2 sol_ust, ImVec2 boy) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    float genislikler[4];
    // The 6 is the 3 px rim on both sides; the same rim turns the 36 px pill into 30 px tabs.
    float toplam = 6;
    for (int i = 0; i < 4; ++i) toplam += genislikler[i] = metin_boyutu(Aile::Orantili, 13, SEKME_ADLARI[i]).x + 30;
    const ImVec2 a(std::floor(sol_ust.x + (boy.x - toplam) / 2), std::floor(sol_ust.y + (boy.y - 36) / 2));
    c->AddRectFilled(a, ImVec2(a.x + toplam, a.y + 36), (pal.koyu ? pal.yuzey : pal.yuzey_ikincil).im(), 18);
    const int secili = sayfa_sekmesi(p.sayfa);
    // The buttons below move the ImGui cursor; it is put back at the end so that the caller's
    // layout is unaffected.
    const ImVec2 imlec = ImGui::GetCursorScreenPos();
    float x = a.x + 3;
    for (int i = 0; i < 4; ++i) {
        const ImVec2 t0(x, a.y + 3), t1(x + genislikler[i], a.y + 33);
        ImGui::SetCursorScreenPos(t0);
        // All four buttons share the label "sekme"; the pushed index is what keeps their ImGui ids
        // apart.
        ImGui::PushID(i);
        bool tik = ImGui::InvisibleButton("sekme", ImVec2(genislikler[i], 30));
        ImGui::PopID();
        // `odak_dugmesi` stands left of the `||` so that it runs in every frame, also when the
        // mouse button already reported a click.
        tik = odak_dugmesi(t0, t1, 15) || tik;
        const bool uzerinde = ImGui::IsItemHovered();
        if (i == secili) {
            c->AddRectFilled(ImVec2(t0.x, t0.y + 1), ImVec2(t1.x, t1.y + 1), IM_COL32(0, 0, 0, pal.koyu ? 60 : 18), 15);
            c->AddRectFilled(t0, t1, (pal.koyu ? pal.yuzey_ikincil : Rgba{255, 255, 255}).im(), 15);
        } else if (uzerinde) {
            c->AddRectFilled(t0, t1, (pal.koyu ? pal.yuzey_uzeri : Rgba{230, 233, 240}).im(), 15);
        }
        const Aile aile = i == secili ? Aile::Kalin : Aile::Orantili;
        // Measured again because the selected tab is bold. The tab widths come from the regular
        // face, so the pill does not shift when the selection changes.
        const ImVec2 m = metin_boyutu(aile, 13, SEKME_ADLARI[i]);
        metin_ciz(c, aile, 13, ImVec2(std::floor(x + (genislikler[i] - m.x) / 2), std::floor(t0.y + (30 - m.y) / 2)),
                  i == secili ? pal.yazi : pal.yazi_soluk, SEKME_ADLARI[i]);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (tik)
            if (auto r = sekme_istegi(p, i)) istekler.push_back(std::move(*r));
        x += genislikler[i];
    }
    ImGui::SetCursorScreenPos(imlec);
}

// Runs in each frame the menu is open. The dialogs are queued, not opened here, and the
// display-name file is read only when its item is clicked.
void kimlik_menusu(const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    if (ImGui::MenuItem("Görünen ad…")) istekler.push_back(DiyalogAc{GorunenAd{gorunen_ad_dosyasi()}});
    if (ImGui::MenuItem("Kalıcı şifre…")) istekler.push_back(DiyalogAc{KaliciSifre{}});
    if (ImGui::MenuItem(gozetimsiz_menu_metni(hizmet_kurulu_mu()).c_str()))
        istekler.push_back(DiyalogAc{GozetimsizErisim{std::nullopt, hizmet_kurulu_mu(), false}});
    ImGui::Separator();
    const Palet pal = palet(p.baglam->koyu_mu());
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().FramePadding.x / 2);
    etiket("Tema", Aile::Orantili, 12, pal.yazi_soluk);
    // The theme row: the page's own chips; the choice is stored and applied at once, the menu stays.
    const TemaSecimi simdiki = p.baglam->tema_tercihi();
    const std::pair<const char*, TemaSecimi> secenekler[] = {
        {"Sistem", TemaSecimi::Sistem}, {"Açık", TemaSecimi::Acik}, {"Koyu", TemaSecimi::Koyu}};
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().FramePadding.x / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 8));
    for (std::size_t i = 0; i < 3; ++i) {
        if (i) ImGui::SameLine();
        // `simdiki` was read before the loop, so the chips of this frame still mark the old theme
        // and the new one shows from the next frame.
        if (secim_cipi(pal, secenekler[i].first, simdiki == secenekler[i].second).tiklandi)
            tema_kaydet(*p.baglam, secenekler[i].second);
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    if (ImGui::MenuItem("Numaramı yenile…")) istekler.push_back(DiyalogAc{NumaraYenile{}});
}

void menu_dugmesi(const Palet& pal, const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    // A framed button like the page's others, not a bare word.
    Dugme d = kucuk_dugme(pal, "Menü");
    d.yazi_rengi = pal.yazi_ikincil;
    d.yaricap = 8;
    // The width formula is repeated in `ust_cubuk` to find the button's left edge; change both
    // together. The height of 32 goes with the `orta - 16` there.
    d.en_az = ImVec2(metin_boyutu(Aile::Orantili, 12.5f, "Menü").x + 24, 32);
    // Taken before `ekle`, which moves the cursor, because the popup is placed relative to the
    // button.
    const ImVec2 sol_ust = ImGui::GetCursorScreenPos();
    if (ekle(d).tiklandi) ImGui::OpenPopup("kimlik-menusu");
    // The pivot (1, 0) puts the popup's top right corner at this point: a button at (800, 13)
    // sized 60 by 32 gives (860, 49). The call affects the next window begun, so it has to stay
    // directly before `menu_ac`.
    ImGui::SetNextWindowPos(ImVec2(sol_ust.x + dugme_boyutu(d).x, sol_ust.y + dugme_boyutu(d).y + 4), ImGuiCond_Always,
                            ImVec2(1, 0));
    if (menu_ac("kimlik-menusu", 240)) {
        kimlik_menusu(p, istekler);
        menu_bitir();
    }
}

// The 15 px for the dot must equal the step `durum_rozeti` takes before its text, since
// `ust_cubuk` right-aligns the badge by this size.
ImVec2 rozet_boyutu(const RozetDurumu& r) {
    const ImVec2 m = metin_boyutu(Aile::Orantili, 12.5f, r.metin);
    return ImVec2(m.x + (r.nokta == RozetDurumu::Nokta::Yok ? 0 : 15), m.y);
}

void durum_rozeti(const RozetDurumu& r, const Palet& pal, ImVec2 sol_ust) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 boy = rozet_boyutu(r);
    float x = sol_ust.x;
    if (r.nokta != RozetDurumu::Nokta::Yok) {
        const Rgba renk = r.nokta == RozetDurumu::Nokta::Hata ? pal.hata : r.nokta == RozetDurumu::Nokta::Basari ? pal.basari : pal.vurgu;
        // With radius 3.5 around x + 4 the dot covers 0.5 to 7.5 px, leaving 7.5 px before the
        // text.
        c->AddCircleFilled(ImVec2(x + 4, sol_ust.y + boy.y / 2), 3.5f, renk.im());
        x += 15;
    }
    metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(x, sol_ust.y), r.nokta == RozetDurumu::Nokta::Yok ? pal.yazi_soluk : pal.yazi_ikincil,
              r.metin);
    ImGui::SetCursorScreenPos(sol_ust);
    // Draw-list shapes are not ImGui items. This empty item of the badge's size is what the hover
    // test below refers to.
    ImGui::Dummy(boy);
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    if (r.ipucu && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.ipucu->c_str());
}

}  // namespace

std::string gozetimsiz_menu_metni(bool kurulu) { return kurulu ? "Gözetimsiz erişim (kurulu)…" : "Gözetimsiz erişimi kur…"; }

std::optional<SayfaIstegi> sekme_istegi(const AnaPencere& p, int i) {
    if (i == sayfa_sekmesi(p.sayfa)) return std::nullopt;
    switch (i) {
        case 0: return SayfayaGit{BaglanSayfasi{}};
        // The address book reopens in the view kept in `son_defter_gorunumu`, while the other tabs
        // start with a fresh page.
        case 1: return SayfayaGit{p.son_defter_gorunumu};
        case 2: return SayfayaGit{GecmisSayfasi{}};
        default: return SayfayaGit{AyarlarSayfasi{}};
    }
}

// The order of the tests is the priority: a missing host connection first, then an open session,
// then the internet state. An open session therefore hides any network trouble.
std::optional<RozetDurumu> rozet_durumu(const AnaPencere& p) {
    using N = RozetDurumu::Nokta;
    if (!p.host_baglantisi) {
        if (p.host_hatasi) return RozetDurumu{"Bağlantı alınamıyor", N::Yok, gosterilecek_metin(*p.host_hatasi)};
        return std::nullopt;
    }
    if (p.bagli_ad) return RozetDurumu{"Oturum açık", N::Hata, "Bu bilgisayara şu an bağlı biri var"};
    // One value serves all tests below, so the text and `kayitli` belong to the same moment.
    // Without an internet object a default state is used.
    const InternetDurumu d = p.host_baglantisi->internet ? p.host_baglantisi->internet->kopya() : InternetDurumu{};
    // Nothing reported yet, or still connecting, reads as ready.
    const bool bildirilmedi = !d.metin || *d.metin == SUNUCUYA_BAGLANILIYOR;
    if (bildirilmedi || d.kayitli) {
        const bool yerel = p.host_baglantisi->yerel_ag && p.host_baglantisi->yerel_ag->load();
        return RozetDurumu{"Hazır", N::Basari,
                           yerel ? "Aktarım sunucusuna bağlı; internetten ve yerel ağdan bulunur"
                                 : "Aktarım sunucusuna bağlı; internetten bulunur"};
    }
    std::optional<std::string> ipucu;
    // `metin` is set here, as an unset one counted as not reported and returned above. An empty
    // text gives a badge without a tooltip.
    if (!d.metin->empty()) ipucu = gosterilecek_metin(*d.metin);
    return RozetDurumu{"Yalnız yerel ağ", N::Vurgu, ipucu};
}

void ust_cubuk(const Palet& pal, const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 pen = ImGui::GetWindowPos(), penb = ImGui::GetWindowSize();
    const ImVec2 sol_ust(pen.x + KENAR_BOSLUGU, pen.y), boy(penb.x - 2 * KENAR_BOSLUGU, UST_YUKSEKLIK);
    // Across the whole window, margins included.
    c->PushClipRect(pen, ImVec2(pen.x + penb.x, pen.y + penb.y), false);
    c->AddRectFilled(ImVec2(pen.x, pen.y + UST_YUKSEKLIK - 1), ImVec2(pen.x + penb.x, pen.y + UST_YUKSEKLIK), pal.ayrac.im());
    c->PopClipRect();

    // The mark.
    const ImVec2 m1 = metin_boyutu(Aile::Kalin, 19, "Norvu"), m2 = metin_boyutu(Aile::Kalin, 19, ")"),
                 m3 = metin_boyutu(Aile::Orantili, 17, "Vezarov");
    float x = sol_ust.x;
    // The common centre line. Each text subtracts half its own height from it, because the pieces
    // differ in size and face.
    const float orta = sol_ust.y + boy.y / 2;
    metin_ciz(c, Aile::Kalin, 19, ImVec2(x, std::floor(orta - m1.y / 2)), pal.yazi, "Norvu");
    x += m1.x;
    metin_ciz(c, Aile::Kalin, 19, ImVec2(x, std::floor(orta - m2.y / 2)), pal.vurgu, ")");
    x += m2.x + 8;
    metin_ciz(c, Aile::Orantili, 17, ImVec2(x, std::floor(orta - m3.y / 2)), pal.yazi_ikincil, "Vezarov");

    sekme_grubu(pal, p, istekler, sol_ust, boy);

    // Right to left: "Menü", 14 px, the badge.
    const float menu_g = metin_boyutu(Aile::Orantili, 12.5f, "Menü").x + 24;
    const float sag = sol_ust.x + boy.x;
    ImGui::SetCursorScreenPos(ImVec2(sag - menu_g, std::floor(orta - 16)));
    menu_dugmesi(pal, p, istekler);
    if (const auto r = rozet_durumu(p)) {
        const ImVec2 rb = rozet_boyutu(*r);
        // Example: with `sag` 978, a menu button of 60 and a badge of 80, the badge starts at 978
        // - 60 - 14 - 80 = 824.
        durum_rozeti(*r, pal, ImVec2(std::floor(sag - menu_g - 14 - rb.x), std::floor(orta - rb.y / 2)));
    }
}

void ust_panel(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(v->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(v->WorkSize.x, UST_YUKSEKLIK));
    // Begin reads these styles, so they are pushed before it; the three variables and one colour
    // are popped after End, which ImGui requires whatever Begin returned.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(KENAR_BOSLUGU, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, pal.zemin.im());
    ImGui::Begin("ust", nullptr, PANEL_BAYRAKLARI);
    ust_cubuk(pal, p, istekler);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

}  // namespace uygulama::arayuz
