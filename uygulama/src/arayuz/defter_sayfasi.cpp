/*
 * Draws the address-book page: a side panel with views, branches and this computer's card, then
 * the detail pane when the width allows, then the record list in the space left between them.
 * defter_sayfasi_ciz runs once a frame, and without an address book it shows a spinner or an error
 * text instead. The rule functions turn the book into counts and rows without drawing, and the
 * drawing functions lay those out at fixed pixel offsets. Clicks here change nothing directly:
 * they append a SayfaIstegi to the shared istekler vector. Regions opened with bolge_ac must be
 * closed with bolge_bitir before the next one is placed.
 */
#include "arayuz/defter_sayfasi.hpp"

#include <imgui.h>

#include <chrono>
#include <map>

#include "arayuz/baglan.hpp"
#include "gorsel/bilesenler.hpp"
#include "arayuz/defter_listesi.hpp"
#include "gorsel/odak.hpp"
#include "kayit/metin.hpp"
#include "kimlik/kimlik.hpp"

namespace uygulama::arayuz {

// Without a target page neither the link nor its space is drawn, so callers can pass an empty
// optional instead of testing first.
void tumu_baglantisi(const std::optional<Sayfa>& sayfa, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    if (!sayfa) return;
    if (ekle(yazi_dugmesi(pal.vurgu_yazi, "Tümü")).tiklandi) istekler.push_back(SayfayaGit{*sayfa});
}

// ---------------------------------------------------------------- rules

bool ayrinti_paneli_var(float genislik) { return genislik >= AYRINTI_ESIGI; }

// Turkish capitalises i to the dotted İ, so that letter is replaced before buyuk_harf sees it:
// "Bilgi" goes in as "Bİlgİ". Going byte by byte is sound for UTF-8, because the bytes of a
// multi-byte letter are all above 127 and can't equal 'i'.
std::string bolum_basligi_metni(std::string_view baslik) {
    std::string s;
    for (char c : baslik) {
        if (c == 'i') s += "İ";
        else s += c;
    }
    return buyuk_harf(s);
}

GorunumSayilari gorunum_sayilari(const AnaPencere& p, const DefterGorunumu& g) {
    GorunumSayilari s;
    s.tumu = g.kayitlar.size();
    for (const auto& k : g.kayitlar) {
        // The bool adds 0 or 1, so one pass fills both counts; a record can be in both.
        s.sik += sik_kullanilan_mi(p, k);
        s.cevrimici += cevrimici_mi(p, k);
    }
    return s;
}

// Gives one row per branch in the book's order, including branches without records, which stay at
// 0/0. The first loop creates the rows and the second adds the records to them.
std::vector<SubeSatiri> sube_satirlari(const AnaPencere& p, const DefterGorunumu& g) {
    std::vector<SubeSatiri> r;
    r.reserve(g.subeler.size());
    // Maps a branch id to its index in r. The keys are views of the ids held by g, so g must not
    // change while the map is in use.
    std::map<std::string_view, std::size_t> sira;
    for (const auto& [id, ad] : g.subeler) {
        // emplace keeps the first entry, so if an id came twice, records would count towards the
        // first row and the second would stay at 0/0.
        sira.emplace(id, r.size());
        r.push_back({id, ad, 0, 0});
    }
    for (const auto& k : g.kayitlar) {
        if (!k.grup) continue;
        const auto it = sira.find(*k.grup);
        // A record can name a branch that is not in the list; it then adds to no row.
        if (it == sira.end()) continue;
        SubeSatiri& s = r[it->second];
        ++s.toplam;
        // RDP and SSH entries have no online state: never counted.
        s.cevrimici += cevrimici_mi(p, k);
    }
    return r;
}

std::size_t subesiz_sayisi(const DefterGorunumu& g) {
    std::size_t n = 0;
    for (const auto& k : g.kayitlar) n += subesiz_mi(k);
    return n;
}

// ---------------------------------------------------------------- drawing

namespace {

// For regions that must stay still: no scrollbar, and the wheel doesn't move them.
constexpr ImGuiWindowFlags BOLGE = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// A child region at the cursor with a fill and its own margins (left, top, right, bottom); the
// caller ends it with bolge_bitir.
void bolge_ac(const char* id, ImVec2 boy, Rgba zemin, ImVec4 bosluk, ImGuiWindowFlags ic = BOLGE) {
    // The colour is needed just while BeginChild runs, so it is popped right after. The zero
    // padding stays pushed until bolge_bitir, and so is in force for whatever is drawn in the
    // region.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, zemin.im());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(id, boy, false, BOLGE);
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(ImVec2(bosluk.x, bosluk.y));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // The inner child is the region less its margins: 600 high with 14 above and 12 below leaves
    // 574. The floor of 1 matters because ImGui reads a size of 0 as "the remaining space" and a
    // negative one as a distance from the far edge.
    ImGui::BeginChild("ic", ImVec2(std::max(1.f, boy.x - bosluk.x - bosluk.z), std::max(1.f, boy.y - bosluk.y - bosluk.w)),
                      false, ic);
    ImGui::PopStyleColor();
}

// Closes the inner child, then the outer one, and pops the padding last, since it was pushed in
// the parent window before either child began.
void bolge_bitir() {
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Text running past sag is cut off, with no ellipsis. At 13 px the clip runs from 4 px above konum
// to 26 px below, leaving room for accents and descenders. The max keeps the rectangle from
// inverting when sag lies left of the text; nothing shows then.
void metin_ciz_kirp(ImDrawList* c, Aile a, float px, ImVec2 konum, Rgba renk, std::string_view metin, float sag) {
    c->PushClipRect(ImVec2(konum.x, konum.y - 4), ImVec2(std::max(konum.x, sag), konum.y + px * 2), true);
    metin_ciz(c, a, px, konum, renk, metin);
    c->PopClipRect();
}

void donen_cember(ImDrawList* c, ImVec2 m, float boy, Rgba renk) {
    const float t = float(ImGui::GetTime());
    // The arc spans 4.2 radians, about 240 degrees, and turns at 6 radians a second, so roughly
    // one turn a second. The radius is 1 px short of half the size because the 2 px stroke is
    // centred on it: size 20 gives radius 9 and an outer edge at 10.
    c->PathArcTo(m, boy / 2 - 1, t * 6, t * 6 + 4.2f, 20);
    c->PathStroke(renk.im(), 0, 2);
}

}  // namespace

// Returns true on the frame the plus button is pressed; without ipucu there is no button and the
// result is false.
bool bolum_basligi(const Palet& pal, std::string_view baslik, const std::optional<std::string>& ipucu) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 26));
    // The cursor below the 26 px row is kept here because placing the plus button moves it; it is
    // put back before returning so the next item starts under the heading.
    const ImVec2 sonra = ImGui::GetCursorScreenPos();
    ImDrawList* c = ImGui::GetWindowDrawList();
    const std::string metin = bolum_basligi_metni(baslik);
    const ImVec2 m = metin_boyutu(Aile::Orantili, 10.5f, metin);
    metin_ciz(c, Aile::Orantili, 10.5f, ImVec2(a.x + 10, a.y + 13 - m.y / 2), pal.yazi_soluk, metin);
    if (!ipucu) return false;
    const ImVec2 merkez(a.x + w - 14, a.y + 13);
    ImGui::SetCursorScreenPos(ImVec2(merkez.x - 11, merkez.y - 11));
    // The heading is part of the id, so two sections in one window don't share a button.
    const std::string id = "bolum-ekle" + std::string(baslik);
    bool tik = ImGui::InvisibleButton(id.c_str(), ImVec2(22, 22));
    const bool uzerinde = ImGui::IsItemHovered();
    // odak_dugmesi stands left of the || so that it still runs on a frame with a mouse click; the
    // other way round it would be skipped.
    tik = odak_dugmesi(ImVec2(merkez.x - 11, merkez.y - 11), ImVec2(merkez.x + 11, merkez.y + 11), 6) || tik;
    if (uzerinde) {
        c->AddRectFilled(ImVec2(merkez.x - 11, merkez.y - 11), ImVec2(merkez.x + 11, merkez.y + 11), pal.yuzey_ikincil.im(), 6);
        ImGui::SetTooltip("%s", ipucu->c_str());
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const ImU32 r = (uzerinde ? pal.yazi : pal.yazi_soluk).im();
    c->AddLine(ImVec2(merkez.x - 5, merkez.y), ImVec2(merkez.x + 5, merkez.y), r, 1.6f);
    c->AddLine(ImVec2(merkez.x, merkez.y - 5), ImVec2(merkez.x, merkez.y + 5), r, 1.6f);
    ImGui::SetCursorScreenPos(sonra);
    return tik;
}

SatirYaniti gorunum_satiri(const Palet& pal, std::optional<Rgba> nokta, std::string_view ad, std::string_view sayi,
                           bool secili) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // The id comes from the name, so rows that may share a name need an outer PushID, as
    // sube_listesi does. Both ends are passed because a string_view need not end in a null.
    ImGui::PushID(ad.data(), ad.data() + ad.size());
    SatirYaniti y;
    // InvisibleButton doesn't accept a zero width, hence the floor of 1.
    y.tiklandi = ImGui::InvisibleButton("satir", ImVec2(std::max(1.f, w), 31));
    y.uzerinde = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + w, a.y + 31);
    y.tiklandi = odak_dugmesi(a, b, 8) || y.tiklandi;
    // Selection wins over hover. In the light theme the selected row is a white card over a faint
    // shadow 1 px lower; the dark theme uses a plain fill.
    if (secili && !pal.koyu) {
        c->AddRectFilled(ImVec2(a.x, a.y + 1), ImVec2(b.x, b.y + 1), Rgba{0, 0, 0, 14}.im(), 8);
        c->AddRectFilled(a, b, Rgba{255, 255, 255, 255}.im(), 8);
    } else if (secili) {
        c->AddRectFilled(a, b, pal.yuzey_ikincil.im(), 8);
    } else if (y.uzerinde) {
        c->AddRectFilled(a, b, (pal.koyu ? pal.yuzey : pal.yuzey_ikincil).im(), 8);
    }
    const float orta = a.y + 15.5f;
    float x = a.x + 12;
    if (nokta) {
        c->AddCircleFilled(ImVec2(x + 3, orta), 3.5f, nokta->im());
        x += 15;
    }
    const ImVec2 sm = metin_boyutu(Aile::Orantili, 12, sayi);
    // The count is placed first, from the right edge, and the name gets what is left. In a row 200
    // wide with a count 20 wide, the count starts at 170 and the name is cut at 154; the name
    // starts at 12, or at 27 after a dot.
    const float sayi_x = b.x - 10 - sm.x;
    metin_ciz(c, Aile::Orantili, 12, ImVec2(sayi_x, orta - sm.y / 2), pal.yazi_soluk, sayi);
    const Aile aile = secili ? Aile::Kalin : Aile::Orantili;
    const ImVec2 am = metin_boyutu(aile, 13, ad);
    metin_ciz_kirp(c, aile, 13, ImVec2(x, orta - am.y / 2), secili ? pal.yazi : pal.yazi_ikincil, ad, sayi_x - 16);
    if (y.uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return y;
}

void gorunum_listesi(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    bolum_basligi(pal, "Görünüm", std::nullopt);
    const GorunumSayilari s = gorunum_sayilari(p, g);
    // Rebuilt each frame with fresh counts; the page beside each count serves both to mark the
    // current view and as the target of a click.
    const std::pair<const char*, std::pair<std::size_t, Sayfa>> satirlar[] = {
        {"Tüm bilgisayarlar", {s.tumu, TumBilgisayarlar{}}},
        {"Sık kullanılanlar", {s.sik, SikKullanilanlar{}}},
        {"Çevrimiçi", {s.cevrimici, CevrimiciOlanlar{}}},
    };
    for (const auto& [ad, v] : satirlar)
        if (gorunum_satiri(pal, std::nullopt, ad, std::to_string(v.first), p.sayfa == v.second).tiklandi)
            istekler.push_back(SayfayaGit{v.second});
    ImGui::Dummy(ImVec2(0, 12));
    if (bolum_basligi(pal, "Şubeler", std::string("Şube ekle")))
        istekler.push_back(DiyalogAc{SubeDuzenle{"", std::nullopt, std::nullopt, false}});
    // Popped before the child opens; sube_listesi sets the same spacing for itself.
    ImGui::PopStyleVar();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // Takes the remaining height and may scroll, so a long branch list moves while the headings
    // and views above stay in place.
    ImGui::BeginChild("sube-kaydirma", ImVec2(0, 0), false);
    ImGui::PopStyleColor();
    sube_listesi(p, g, pal, istekler);
    ImGui::EndChild();
}

void sube_listesi(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
    // Null when another kind of view is open, which the row test below checks before reading the
    // id.
    const auto* secili = std::get_if<SubeGorunumu>(&p.sayfa);
    for (const auto& s : sube_satirlari(p, g)) {
        // Branches are told apart by id, so two with the same name still get separate buttons.
        ImGui::PushID(s.id.c_str());
        // Online before total: "2/5" means two of five records are online. One online record is
        // enough for the dot to change colour.
        const std::string sayi = std::to_string(s.cevrimici) + "/" + std::to_string(s.toplam);
        if (gorunum_satiri(pal, s.cevrimici > 0 ? pal.basari : pal.pasif, gosterilecek_metin(s.ad), sayi,
                           secili && secili->id == s.id)
                .tiklandi)
            istekler.push_back(SayfayaGit{SubeGorunumu{s.id}});
        ImGui::PopID();
    }
    // The row for records without a branch appears when there is at least one, even if the book
    // has no branches and the hint below shows too.
    if (const std::size_t n = subesiz_sayisi(g); n > 0)
        if (gorunum_satiri(pal, pal.pasif, "Şubesiz", std::to_string(n), std::holds_alternative<SubesizGorunumu>(p.sayfa))
                .tiklandi)
            istekler.push_back(SayfayaGit{SubesizGorunumu{}});
    ImGui::PopStyleVar();
    if (g.subeler.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(0);
        etiket("Henüz şube yok. CSV'den içe aktarın ya da şube ekleyin.", Aile::Orantili, 12, pal.yazi_soluk);
        ImGui::PopTextWrapPos();
    }
}

// Fills all the space left in the current window, so the caller sets the card's size through the
// child it opens.
void bu_bilgisayar_karti(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 a = ImGui::GetCursorScreenPos(), boy = ImGui::GetContentRegionAvail();
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + boy.x, a.y + boy.y), pal.yuzey.im(), 10);
    c->AddRect(a, ImVec2(a.x + boy.x, a.y + boy.y), pal.kenar.im(), 10, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(a.x + 12, a.y + 10));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 2));
    etiket("BU BİLGİSAYAR", Aile::Orantili, 10.5f, pal.yazi_soluk);
    etiket(p.kendi_numara ? cekirdek::numara_bicimle(*p.kendi_numara) : "— — —", Aile::Esaralikli, 15.5f, pal.yazi);
    const float sag = a.x + boy.x - 12;
    if (p.host_baglantisi && p.host_baglantisi->gecici) {
        const std::string sifre = p.host_baglantisi->gecici->kopya();
        etiket("Şifre", Aile::Orantili, 12, pal.yazi_soluk);
        ImGui::SameLine();
        etiket(gosterilecek_metin(sifre), Aile::Esaralikli, 12.5f, pal.yazi);
        // Keeps the copy link on the password's line; without a temporary password it goes on the
        // line below the number.
        ImGui::SameLine();
    }
    // The width is measured with the label of this frame, since "Kopyalandı" and "Kopyala" differ
    // in length. The link then ends 12 px inside the card's right edge, unless the text before it
    // already reaches further, in which case it follows that text.
    const float w = dugme_boyutu(yazi_dugmesi(pal.vurgu_yazi, kopyalandi_mi(p, "baglanti") ? "Kopyalandı" : "Kopyala")).x;
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, sag - w), ImGui::GetCursorScreenPos().y));
    kopyala_baglantisi(p, pal, istekler);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void defter_yan_paneli(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const float h = ImGui::GetContentRegionAvail().y;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    // The card below has a fixed 92 px and the views get the rest: with 600 px and a spacing of 4
    // that is 504. The spacing is subtracted because ImGui adds it between the two children.
    ImGui::BeginChild("gorunumler", ImVec2(0, std::max(1.f, h - 92 - ImGui::GetStyle().ItemSpacing.y)), false, BOLGE);
    gorunum_listesi(p, g, pal, istekler);
    ImGui::EndChild();
    ImGui::BeginChild("defter-yan-alt", ImVec2(0, 92), false, BOLGE);
    ImGui::PopStyleColor();
    bu_bilgisayar_karti(p, pal, istekler);
    ImGui::EndChild();
}

void defter_bos_durumu(const AnaPencere& p, const Palet& pal) {
    const float w = ImGui::GetContentRegionAvail().x, sutun = std::min(w, 560.f);
    ImGui::Dummy(ImVec2(0, 70));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (p.defter_mesgul) {
        donen_cember(ImGui::GetWindowDrawList(), ImVec2(a.x + w / 2, a.y + 10), 20, pal.vurgu);
        ImGui::Dummy(ImVec2(20, 20));
        // Asks for another frame in 33 ms, about 30 a second, so the spinner keeps turning without
        // any input.
        p.baglam->yeniden_ciz(std::chrono::milliseconds(33));
        return;
    }
    const std::string metin = gosterilecek_metin(p.defter_hatasi.value_or("Adres defteri yüklenemedi."));
    // Measured with the same font, size and wrap width that the text is drawn with; otherwise the
    // centring would be off. In a width of 1000, a text 300 wide starts 350 px in.
    ImGui::PushFont(yazi(Aile::Orantili, 13));
    const ImVec2 m = ImGui::CalcTextSize(metin.c_str(), nullptr, false, sutun);
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(a.x + (w - m.x) / 2, a.y));
    // The wrap position is relative to the window, so it is taken after the cursor has moved to
    // the start of the text.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + sutun);
    etiket(metin, Aile::Orantili, 13, pal.yazi_soluk);
    ImGui::PopTextWrapPos();
}

void defter_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 alan = ImGui::GetContentRegionAvail();
    if (!p.defter_gorunumu) {
        bolge_ac("defter-bos", alan, pal.zemin, ImVec4(0, 0, 0, 0));
        defter_bos_durumu(p, pal);
        bolge_bitir();
        return;
    }
    // One copy per frame: the dialogs and requests of this frame change the window's own later.
    const DefterGorunumu g = *p.defter_gorunumu;
    const float W = alan.x;
    // Kept because the regions are placed from this corner, and each one drawn moves the cursor.
    const ImVec2 bas = ImGui::GetCursorScreenPos();
    ImDrawList* c = ImGui::GetWindowDrawList();
    bolge_ac("defter-yan", ImVec2(YAN_PANEL_GENISLIGI, alan.y), pal.yan_panel, ImVec4(10, 14, 10, 12));
    defter_yan_paneli(p, g, pal, istekler);
    bolge_bitir();
    c->AddLine(ImVec2(bas.x + YAN_PANEL_GENISLIGI - 0.5f, bas.y), ImVec2(bas.x + YAN_PANEL_GENISLIGI - 0.5f, bas.y + alan.y),
               pal.kenar.im(), 1);
    // The detail pane before the list: a selection the list makes shows there from the next frame.
    const bool ayrinti = ayrinti_paneli_var(W);
    if (ayrinti) {
        const float x = bas.x + W - AYRINTI_GENISLIGI;
        ImGui::SetCursorScreenPos(ImVec2(x, bas.y));
        bolge_ac("defter-detay", ImVec2(AYRINTI_GENISLIGI, alan.y), pal.koyu ? pal.yan_panel : pal.yuzey_uzeri,
                 ImVec4(22, 22, 22, 18));
        defter_ayrinti(p, g, pal, istekler);
        bolge_bitir();
        c->AddLine(ImVec2(x + 0.5f, bas.y), ImVec2(x + 0.5f, bas.y + alan.y), pal.kenar.im(), 1);
    }
    ImGui::SetCursorScreenPos(ImVec2(bas.x + YAN_PANEL_GENISLIGI, bas.y));
    // The list takes the width the side panel and the detail pane leave. It uses the same ayrinti
    // flag that decided the pane, so the columns neither overlap nor leave a gap.
    bolge_ac("defter-orta", ImVec2(W - YAN_PANEL_GENISLIGI - (ayrinti ? AYRINTI_GENISLIGI : 0), alan.y), pal.zemin,
             ImVec4(22, 16, 22, 10));
    defter_listesi(p, g, pal, istekler);
    bolge_bitir();
}

}  // namespace uygulama::arayuz
