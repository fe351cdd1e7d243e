/*
 * Draws the address book's list column and its detail pane with Dear ImGui, on top of plain
 * functions for column geometry, filtering, grouping and selection. In each frame `defter_listesi`
 * draws the search row, builds a `DefterListesi` from the page, the search text and the chosen
 * label, and then draws chips, heading and rows from it; `defter_ayrinti` shows the record that
 * the selection names. The two meet in `AnaPencere`: the drawing code writes the selection, the
 * label and the search text there directly. Connecting, copying, dialogs and page changes are
 * pushed to `istekler` instead and not carried out here. The built list holds pointers into the
 * view it was given, so that view must stay alive and unchanged while the list is in use.
 */
#include "arayuz/defter_listesi.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "arayuz/baglan.hpp"
#include "gorsel/bilesenler.hpp"
#include "arayuz/gorunumler.hpp"
#include "arayuz/kayit_penceresi.hpp"
#include "gorsel/odak.hpp"
#include "kayit/metin.hpp"

namespace uygulama::arayuz {

// ---------------------------------------------------------------- rules

ListeGeometrisi liste_geometrisi(float W) {
    // Offsets count from the row's left edge. W = 1000 gives c1 = 330 (340 cut to the maximum), c2
    // = 480 and r = 854, so labels get a column. W = 400 gives c1 = 190, c2 = 340 and r = 360; the
    // 20 px left between c2 and r are too few and the label column goes.
    ListeGeometrisi g;
    g.genis = W > 760;
    g.c1 = std::clamp(0.34f * W, 190.f, 330.f);
    g.c2 = g.c1 + 150;
    // The wide form keeps 110 px from `r` for the time of the last connection and 36 px after it
    // for the star; the narrow form leaves 40 px for the star alone.
    g.r = g.genis ? W - 36 - 110 : W - 40;
    g.etiket_sutunu = g.r - g.c2 > 70;
    return g;
}

// W = 500 gives 350. `defter_arama` also calls this with 0 to learn the smallest width, 220, so
// the lower bound decides when the tools move under the field.
float arama_kutusu_genisligi(float W) { return std::clamp(W - 150, 220.f, 420.f); }

std::string tur_etiketi(const KayitIcerik& k) {
    switch (k.tur) {
        case BaglantiTuru::Rdp: return k.kullanici ? "Uzak Masaüstü · " + *k.kullanici : "Uzak Masaüstü";
        case BaglantiTuru::Ssh: return "SSH";
        case BaglantiTuru::Desk: break;
    }
    return "Norvu Vezarov";
}

std::string adres_metni(const KayitIcerik& k) {
    // An empty port equals neither number, so the second test for a port is what guards the
    // dereference. An RDP record on 3389 shows the bare address, on 3390 the address with ":3390";
    // an SSH record on 3389 shows its port too, since the usual port is judged per kind.
    const bool kendi = (k.tur == BaglantiTuru::Rdp && k.port == 3389) || (k.tur == BaglantiTuru::Ssh && k.port == 22);
    if (k.tur != BaglantiTuru::Desk && k.port && !kendi) return k.adres + ":" + std::to_string(*k.port);
    return k.adres;
}

DefterListesi defter_listesi_kur(const AnaPencere& p, const DefterGorunumu& g) {
    DefterListesi l;
    // The starting point is every record, grouped by branch. The page tests below only narrow the
    // source or turn grouping off, so a page that matches none of them lists everything.
    std::function<bool(const GorunumKaydi&)> kaynak = [](const GorunumKaydi&) { return true; };
    l.baslik = "Tüm bilgisayarlar";
    l.gruplu = true;
    if (std::holds_alternative<SikKullanilanlar>(p.sayfa)) {
        l.baslik = "Sık kullanılanlar";
        kaynak = [&](const GorunumKaydi& k) { return sik_kullanilan_mi(p, k); };
    } else if (std::holds_alternative<CevrimiciOlanlar>(p.sayfa)) {
        l.baslik = "Çevrimiçi";
        kaynak = [&](const GorunumKaydi& k) { return cevrimici_mi(p, k); };
    } else if (const auto* s = std::get_if<SubeGorunumu>(&p.sayfa)) {
        // The page can outlive its branch. The flag makes the function return before any record is
        // looked at, with an empty list.
        l.sube_gitti = std::none_of(g.subeler.begin(), g.subeler.end(), [&](const auto& b) { return b.first == s->id; });
        l.baslik = sube_adi(g.subeler, s->id);
        // All rows of a single branch would fall under one heading that repeats the title, so the
        // list stays flat.
        l.gruplu = false;
        const std::string id = s->id;
        kaynak = [id](const GorunumKaydi& k) { return sube_suzgeci(k, id); };
    } else if (std::holds_alternative<SubesizGorunumu>(p.sayfa)) {
        l.baslik = "Şubesiz";
        l.gruplu = false;
        kaynak = subesiz_mi;
    }
    if (l.sube_gitti) return l;
    // The set drops duplicates and sorts by bytes, which keeps the chips in the same order from
    // frame to frame.
    std::set<std::string> etiketler;
    std::vector<const GorunumKaydi*> secilen;
    for (const auto& k : g.kayitlar) {
        if (!kaynak(k)) continue;
        // Labels are gathered after the page's filter but before the label and search filters.
        // Done later, choosing one label would remove the chips of records without it, and the
        // user could not switch straight to another.
        for (const auto& e : k.icerik.etiketler) etiketler.insert(e);
        if (p.secili_etiket && std::find(k.icerik.etiketler.begin(), k.icerik.etiketler.end(), *p.secili_etiket) ==
                                   k.icerik.etiketler.end())
            continue;
        if (!arama_suzgeci(g, k, p.arama_metni)) continue;
        secilen.push_back(&k);
    }
    l.etiketler.assign(etiketler.begin(), etiketler.end());
    if (l.gruplu) {
        // The branch's place in the view's list; none after all of them.
        auto sira = [&](const GorunumKaydi* k) {
            // A branch id that is not in the view's list gets the same key as no branch: with
            // three branches the keys are 0 to 2, and 3 for both of these cases.
            if (!k->grup) return g.subeler.size();
            for (std::size_t i = 0; i < g.subeler.size(); ++i)
                if (g.subeler[i].first == *k->grup) return i;
            return g.subeler.size();
        };
        // The keys are worked out once per record because `sira` walks the branch list; calling it
        // from the comparison would repeat that walk many times.
        std::vector<std::pair<std::size_t, const GorunumKaydi*>> anahtarli;
        anahtarli.reserve(secilen.size());
        for (const auto* k : secilen) anahtarli.emplace_back(sira(k), k);
        // The sort must be stable so that records of one branch keep the view's order. Records A,
        // B, C, D with the keys 1, 0, 2, 0 come out as B, D, A, C.
        std::stable_sort(anahtarli.begin(), anahtarli.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < secilen.size(); ++i) secilen[i] = anahtarli[i].second;
    }
    // Counted over the filtered records, so the count line speaks of the rows on screen; each true
    // adds 1. This has to run before the move below empties `secilen`.
    for (const auto* k : secilen) l.cevrimici += cevrimici_mi(p, *k);
    l.kayitlar = std::move(secilen);
    return l;
}

// The trimmed search text decides the wording, so a search of spaces alone gives the plain count
// with the online number. A search for " ali " with three hits is reported as "ali" with 3
// results.
std::string sayim_satiri(const DefterListesi& l, std::string_view arama) {
    const std::string_view q = bosluk_kirp(arama);
    if (!q.empty()) return "\"" + std::string(q) + "\" için " + std::to_string(l.kayitlar.size()) + " sonuç";
    return std::to_string(l.kayitlar.size()) + " bilgisayar · " + std::to_string(l.cevrimici) + " çevrimiçi";
}

// Both answers are string literals, so the returned view stays valid whatever happens to `arama`.
std::string_view bos_liste_metni(std::string_view arama) {
    return bosluk_kirp(arama).empty() ? "Bu görünümde bilgisayar yok." : "Aramayla eşleşen bilgisayar yok.";
}

namespace {

// Gives the place of the id in the filtered list. No id and an id that the filters have hidden
// both give none, and the callers treat the two alike.
std::optional<std::size_t> sirasi(const std::vector<const GorunumKaydi*>& liste, const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (liste[i]->id == *id) return i;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> klavye_secimi(const std::vector<const GorunumKaydi*>& liste,
                                         const std::optional<std::string>& secili, bool asagi, bool yukari) {
    // With nothing to move to or no key pressed the selection comes back untouched, even if it is
    // not in the list; `secim_bakimi` deals with that case.
    if (liste.empty() || (!asagi && !yukari)) return secili;
    const auto i = sirasi(liste, secili);
    std::size_t yeni = 0;
    // Movement stops at the ends and does not wrap: in a list of three, down from index 2 stays at
    // 2 and up from 0 stays at 0. Without a visible selection either key picks the first row. If
    // both keys are down, the up key is evaluated last and wins.
    if (asagi) yeni = i ? std::min(*i + 1, liste.size() - 1) : 0;
    if (yukari) yeni = i && *i > 0 ? *i - 1 : 0;
    return liste[yeni]->id;
}

std::optional<std::string> secim_bakimi(const std::vector<const GorunumKaydi*>& liste,
                                        const std::optional<std::string>& secili) {
    // An empty list keeps the old selection, so a search without hits does not lose it: once the
    // text is cleared the same record is selected again. In a list that has rows but not the
    // selected one, the first row takes over.
    if (liste.empty() || sirasi(liste, secili)) return secili;
    return liste.front()->id;
}

std::vector<AyrintiAlani> ayrinti_alanlari(const KayitIcerik& k) {
    std::vector<AyrintiAlani> a{{"Adres", k.adres, true}};
    // The port is listed even when it is the kind's usual one, unlike in `adres_metni`, which
    // leaves 3389 or 22 out.
    if (k.tur != BaglantiTuru::Desk && k.port) a.push_back({"Port", std::to_string(*k.port), true});
    if (k.kullanici) a.push_back({"Kullanıcı", *k.kullanici, false});
    // This field tells whether a password is stored and never puts the password itself on screen.
    if (k.tur == BaglantiTuru::Desk)
        a.push_back({"Kalıcı şifre", k.sifre ? "Kasada kayıtlı · sorulmaz" : "Yok · bağlanırken sorulur", false});
    return a;
}

std::optional<std::uint64_t> son_baglanti_zamani(const AnaPencere& p, const KayitIcerik& k) {
    std::optional<std::uint64_t> z;
    // Goes through the whole history and keeps the largest time, so the result does not depend on
    // the order of the entries. None means that this address and kind have no entry.
    for (const auto& s : p.son_baglantilar)
        if (ayni_son_baglanti(s, k.adres, k.tur) && (!z || s.zaman > *z)) z = s.zaman;
    return z;
}

// ---------------------------------------------------------------- drawing

namespace {

using namespace std::chrono_literals;

Rgba etiket_noktasi(const DefterGorunumu& g, std::string_view ad, bool koyu) {
    return etiket_renkleri(etiket_rengi(g, ad), koyu).first;
}

void kirpik_metin(ImDrawList* c, Aile a, float px, ImVec2 konum, Rgba renk, std::string_view metin, float sag) {
    // With no room left of `sag` there is nothing to draw, and a clip rectangle would be turned
    // inside out.
    if (sag <= konum.x) return;
    // The slack above and below lets accents and descenders through, so the text is cut at the
    // right edge. Intersecting with the current clip keeps rows inside the scroll area.
    c->PushClipRect(ImVec2(konum.x, konum.y - 4), ImVec2(sag, konum.y + px * 2), true);
    metin_ciz(c, a, px, konum, renk, metin);
    c->PopClipRect();
}

// A label at the cursor that is centred in the available width.
void ortali_etiket(std::string_view metin, Aile a, float px, Rgba renk) {
    const float w = ImGui::GetContentRegionAvail().x, m = metin_boyutu(a, px, metin).x;
    // In 300 px a text of 100 starts 100 px further right. A text wider than the space starts at
    // the left edge instead of being pushed out over it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, (w - m) / 2));
    etiket(metin, a, px, renk);
}

void defter_menusu(const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    // `menu_bitir` is called only when `menu_ac` returned true; the other menus here keep the same
    // pairing.
    if (!menu_ac("defter-menusu", 220)) return;
    if (ImGui::MenuItem("CSV'den içe aktar…")) istekler.push_back(DiyalogAc{CsvIceAktar{}});
    if (ImGui::MenuItem("Etiketler…")) {
        EtiketDuzenle e;
        if (p.defter_gorunumu) e.etiketler = p.defter_gorunumu->etiketler;
        istekler.push_back(DiyalogAc{std::move(e)});
    }
    menu_bitir();
}

// Both the measuring in `defter_arama` and the drawing in `defter_arac_dugmeleri` use this
// description. A button changed in one place alone would break the decision whether the tools fit
// beside the field.
Dugme ekle_dugmesi(const Palet& pal) {
    Dugme d = ana_dugme(pal.koyu ? pal.vurgu : pal.yazi, "+ Bilgisayar");
    d.px = 13;
    d.yaricap = 9;
    d.en_az = {0, 36};
    return d;
}

// Laid out from the right edge leftwards: the menu button takes the last 36 px, and the add button
// ends 8 px before it, wherever its text makes it start.
void defter_arac_dugmeleri(const AnaPencere& p, float sag, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const float y = ImGui::GetCursorScreenPos().y;
    const ImVec2 menu(sag - 36, y);
    ImGui::SetCursorScreenPos(menu);
    bool menu_tik = ImGui::InvisibleButton("defter-menu-dugmesi", ImVec2(36, 36));
    // `odak_dugmesi` stands left of the `||` so that it is called in each frame. The other way
    // round, a mouse click would short-circuit it.
    menu_tik = odak_dugmesi(menu, ImVec2(menu.x + 36, menu.y + 36), 7) || menu_tik;
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(menu, ImVec2(menu.x + 36, menu.y + 36), (ImGui::IsItemHovered() ? pal.yuzey_ikincil : pal.yuzey).im(), 7);
    c->AddRect(menu, ImVec2(menu.x + 36, menu.y + 36), pal.kenar.im(), 7, 0, 1);
    for (float dx : {-4.6875f, 0.f, 4.6875f}) c->AddCircleFilled(ImVec2(menu.x + 18 + dx, menu.y + 18), 1.5f, pal.yazi_ikincil.im());
    if (menu_tik) {
        // The pivot (1, 0) puts the popup's top right corner under the button's right edge, 4 px
        // below it. The position applies to the next window begun, so it must be set before
        // `defter_menusu` opens the popup.
        ImGui::SetNextWindowPos(ImVec2(menu.x + 36, menu.y + 40), ImGuiCond_Always, ImVec2(1, 0));
        ImGui::OpenPopup("defter-menusu");
    }
    defter_menusu(p, istekler);
    const Dugme ekle_d = ekle_dugmesi(pal);
    const float w = dugme_boyutu(ekle_d).x;
    ImGui::SetCursorScreenPos(ImVec2(menu.x - 8 - w, y));
    if (ekle(ekle_d).tiklandi) {
        // A record added from a branch page starts in that branch; from other pages the form gets
        // no branch.
        std::optional<std::string> grup;
        if (const auto* s = std::get_if<SubeGorunumu>(&p.sayfa)) grup = s->id;
        istekler.push_back(DiyalogAc{KayitDuzenle{kayit_formu_kur(grup, std::nullopt)}});
    }
}

void defter_arama(AnaPencere& p, float W, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 a0 = ImGui::GetCursorScreenPos();
    // The field and the tools side by side while both fit; else the tools go under the field.
    const float araclar = 36 + 8 + dugme_boyutu(ekle_dugmesi(pal)).x + 12;
    // With a 120 px add button the tools need 176 px. W = 500 leaves 324, so they share the row
    // and the field is 324 wide, less than the 350 it would like. W = 380 leaves 204, under the
    // minimum of 220, so the field takes the full width and the tools go below.
    const bool alt_alta = W - araclar < arama_kutusu_genisligi(0);
    const float w = alt_alta ? W : std::min(arama_kutusu_genisligi(W), W - araclar);
    ImGui::PushFont(yazi(Aile::Orantili, 13.5f));
    // Read after the font is pushed, since the height follows that font; the 18 is the frame
    // padding of 9 above and below.
    const float h = ImGui::GetFontSize() + 18;
    // One row as tall as the taller of the two, both centred in it: nothing above the region's top.
    const float satir = std::max(h, 36.f);
    const ImVec2 a(a0.x, a0.y + (satir - h) / 2);
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + w, a.y + h), pal.girdi_zemin.im(), 7);
    c->AddRect(a, ImVec2(a.x + w, a.y + h), pal.kenar.im(), 7, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(a.x + 32, a.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 9));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // ImGui's own frame is made transparent because the box has already been drawn by hand, wider
    // than the input, to hold the magnifier in the first 32 px.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, 0);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, pal.yazi_soluk.im());
    ImGui::SetNextItemWidth(w - 42);
    // The focus request applies to the next widget, so it must stay directly before the text
    // input.
    if (p.baglam->odak_al("genel-arama")) ImGui::SetKeyboardFocusHere();
    ImGui::InputTextWithHint("##genel-arama", "Ad, numara, şube ya da etiket ara", &p.arama_metni);
    odak_alani();
    // ImGui puts the text back as it was on Escape; here Escape empties it.
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) p.arama_metni.clear();
    // The counts must match the four colours and two style variables pushed above, or ImGui's
    // stacks are left uneven for whatever is drawn next.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    simge_ciz(c, ImVec2(a.x + 17, a.y + h / 2), Simge::Buyutec, pal.yazi_soluk, 13);
    const float arac_y = alt_alta ? a0.y + satir + 8 : a0.y + (satir - 36) / 2;
    ImGui::SetCursorScreenPos(ImVec2(a0.x, arac_y));
    defter_arac_dugmeleri(p, a0.x + W, pal, istekler);
    // The cursor is put at the bottom of the whole block, whichever layout was used. The empty
    // item makes ImGui count the moved position as content.
    ImGui::SetCursorScreenPos(ImVec2(a0.x, alt_alta ? arac_y + 36 : a0.y + satir));
    ImGui::Dummy(ImVec2(0, 0));
}

void etiket_suzgeci(AnaPencere& p, const DefterGorunumu& g, const std::vector<std::string>& etiketler, const Palet& pal) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    const float sag = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    if (secim_cipi(pal, "Tümü", !p.secili_etiket).tiklandi) p.secili_etiket.reset();
    for (std::size_t i = 0; i < etiketler.size() && i < ETIKET_CIPI_SINIRI; ++i) {
        const std::string metin = gosterilecek_metin(etiketler[i]);
        ImGui::SameLine();
        // `SameLine` comes first so that the chip is measured from where it would really start. A
        // chip that would pass the right edge goes to a new line; one that just reaches it stays.
        if (ImGui::GetCursorScreenPos().x + secim_cipi_genisligi(metin, true) > sag) ImGui::NewLine();
        ImGui::PushID(static_cast<int>(i));
        // Taken before the click is handled: clicking the chosen chip clears the label, clicking
        // another one replaces it, so at most one label is chosen.
        const bool secili = p.secili_etiket == etiketler[i];
        if (secim_cipi(pal, metin, secili, etiket_noktasi(g, etiketler[i], pal.koyu)).tiklandi) {
            if (secili) p.secili_etiket.reset();
            else p.secili_etiket = etiketler[i];
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

void sube_menusu(const AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler,
                 float sag) {
    const auto* s = std::get_if<SubeGorunumu>(&p.sayfa);
    if (!s) return;
    // The menu needs the branch's current name as well as its id, and a branch that is no longer
    // listed gets no menu.
    const auto it = std::find_if(g.subeler.begin(), g.subeler.end(), [&](const auto& b) { return b.first == s->id; });
    if (it == g.subeler.end()) return;
    Dugme d = yazi_dugmesi(pal.vurgu_yazi, "Şubeyi düzenle");
    d.px = 12.5f;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(sag - dugme_boyutu(d).x, ImGui::GetCursorScreenPos().y + 6));
    if (ekle(d).tiklandi) ImGui::OpenPopup("sube-menusu");
    // Asked in each frame and not just after the click, because an open popup has to be submitted
    // again for as long as it is shown.
    if (menu_ac("sube-menusu", 210)) {
        if (ImGui::MenuItem("Adını değiştir…")) istekler.push_back(DiyalogAc{SubeDuzenle{it->second, it->first, std::nullopt, false}});
        // The first value tells the kinds of deletion apart: true here for a branch, false in
        // `kayit_menusu` for a record.
        if (ImGui::MenuItem("Şubeyi sil…")) istekler.push_back(DiyalogAc{SilmeOnayi{true, it->first, it->second}});
        menu_bitir();
    }
}

void liste_basligi(const AnaPencere& p, const DefterGorunumu& g, const DefterListesi& l, const Palet& pal,
                   std::vector<SayfaIstegi>& istekler) {
    const float sag = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // The group makes title and count line one item. `SameLine` in `sube_menusu` then returns to
    // the top of both, which puts the button beside the title and not beside the count.
    ImGui::BeginGroup();
    etiket(gosterilecek_metin(l.baslik), Aile::Kalin, 21, pal.yazi);
    etiket(gosterilecek_metin(sayim_satiri(l, p.arama_metni)), Aile::Orantili, 12.5f, pal.yazi_soluk);
    ImGui::EndGroup();
    sube_menusu(p, g, pal, istekler, sag);
}

void kayit_menusu(const AnaPencere& p, const GorunumKaydi& k, std::vector<SayfaIstegi>& istekler) {
    // Runs inside the row's ID scope, so the same popup name belongs to a different popup in each
    // row.
    if (!menu_ac("kayit-menusu", 200)) return;
    const bool sik = sik_kullanilan_mi(p, k);
    if (ImGui::MenuItem("Bağlan")) istekler.push_back(KaydaBaglan{k.id});
    if (ImGui::MenuItem("Düzenle…")) istekler.push_back(DiyalogAc{KayitDuzenle{kayit_formu_kayittan(k)}});
    if (ImGui::MenuItem(sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle"))
        istekler.push_back(SikKullanilanDegistir{k.id});
    // The key "adres" is the one the detail pane asks `kopyalandi_mi` about, so a copy made from
    // this menu also changes the label of the button there.
    if (ImGui::MenuItem("Adresi kopyala")) istekler.push_back(PanoyaKopyala{k.icerik.adres, "adres"});
    ImGui::Separator();
    if (ImGui::MenuItem("Sil…")) istekler.push_back(DiyalogAc{SilmeOnayi{false, k.id, k.icerik.ad}});
    menu_bitir();
}

void grup_basligi(const Palet& pal, std::string_view ad, std::size_t toplam, std::size_t cevrimici) {
    ImGui::Dummy(ImVec2(0, 10));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The strip is reserved as one empty item and the texts are painted over it, so the heading is
    // 32 px high whatever the font measures.
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 32));
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 m = metin_boyutu(Aile::Kalin, 14.5f, ad);
    metin_ciz(c, Aile::Kalin, 14.5f, ImVec2(a.x + 4, a.y + 16 - m.y / 2), pal.yazi, ad);
    const std::string sayi = std::to_string(toplam) + " bilgisayar · " + std::to_string(cevrimici) + " çevrimiçi";
    const ImVec2 sm = metin_boyutu(Aile::Orantili, 12, sayi);
    metin_ciz(c, Aile::Orantili, 12, ImVec2(a.x + 4 + m.x + 16, a.y + 17 - sm.y / 2), pal.yazi_soluk, sayi);
}

void defter_satiri(AnaPencere& p, const DefterGorunumu& g, const GorunumKaydi& k, const ListeGeometrisi& geo,
                   const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    // The row's parts reuse the same names, "satir", "yildiz" and "kayit-menusu"; the record's id
    // keeps them apart between rows. Popup opening and drawing must both happen before the
    // matching `PopID`.
    ImGui::PushID(k.id.c_str());
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
    const bool tik = ImGui::InvisibleButton("satir", ImVec2(std::max(1.f, w), 54));
    // Saved at once, because the star below becomes the last item and the same question would then
    // be about the star.
    const bool uzerinde = ImGui::IsItemHovered();
    const bool cift = uzerinde && ImGui::IsMouseDoubleClicked(0);
    if (ImGui::IsItemClicked(1)) {
        // A right click selects the row too, so the menu and the detail pane speak of the same
        // record.
        p.secili_kayit = k.id;
        ImGui::OpenPopup("kayit-menusu");
    }
    // The place below the row, restored at the end: the star moves the cursor back up into the row
    // and must not affect where the next one starts.
    const ImVec2 son = ImGui::GetCursorScreenPos();
    const bool secili = p.secili_kayit == k.id;
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + w, a.y + 54);
    // The keyboard's row has an accent edge as well: Enter connects it, whatever the pointer is over.
    if (secili) {
        c->AddRectFilled(a, b, pal.vurgu_zemin.im(), 10);
        c->AddRectFilled(ImVec2(a.x, a.y + 6), ImVec2(a.x + 3, b.y - 6), pal.vurgu.im(), 1.5f);
    } else if (uzerinde) {
        c->AddRectFilled(a, b, pal.yuzey_uzeri.im(), 10);
    }
    else c->AddLine(ImVec2(a.x + 4, b.y - 0.5f), ImVec2(b.x - 4, b.y - 0.5f), pal.ayrac.im(), 1);
    const float orta = a.y + 27;
    const int durum = cevrimici_durumu(p, k.icerik);
    // State 2 (unknown) is a hollow ring, 1 (online) a dot in the success colour and 0 (off) a dot
    // in the passive colour, so unknown and off differ by shape.
    if (durum == 2) c->AddCircle(ImVec2(a.x + 18, orta), 3.5f, pal.pasif.im(), 0, 1.2f);
    else c->AddCircleFilled(ImVec2(a.x + 18, orta), 4, (durum == 1 ? pal.basari : pal.pasif).im());
    const std::string ad = gosterilecek_metin(k.icerik.ad);
    const float ad_sag = a.x + geo.c1 - 14;
    const ImVec2 am = metin_boyutu(Aile::Kalin, 13.5f, ad);
    kirpik_metin(c, Aile::Kalin, 13.5f, ImVec2(a.x + 34, orta - 9 - am.y / 2), durum == 0 ? pal.yazi_ikincil : pal.yazi, ad,
                 ad_sag);
    const std::string tur = gosterilecek_metin(tur_etiketi(k.icerik));
    const ImVec2 tm = metin_boyutu(Aile::Orantili, 12, tur);
    kirpik_metin(c, Aile::Orantili, 12, ImVec2(a.x + 34, orta + 10 - tm.y / 2), pal.yazi_soluk, tur, ad_sag);
    const std::string adres = gosterilecek_metin(adres_metni(k.icerik));
    const ImVec2 dm = metin_boyutu(Aile::Esaralikli, 12.5f, adres);
    // The address may run up to the label column, or up to `r` when there is none, less a gap of
    // 10 px.
    kirpik_metin(c, Aile::Esaralikli, 12.5f, ImVec2(a.x + geo.c1, orta - dm.y / 2), pal.yazi_ikincil, adres,
                 a.x + (geo.etiket_sutunu ? geo.c2 : geo.r) - 10);
    if (geo.etiket_sutunu && !k.icerik.etiketler.empty()) {
        c->PushClipRect(ImVec2(a.x + geo.c2, a.y), ImVec2(a.x + geo.r - 10, b.y), true);
        float x = a.x + geo.c2;
        // Each chip returns its width, and 5 px of gap are added. Chips past the column's end are
        // still drawn but cut by the clip rectangle, so they cannot cover the time or the star.
        for (const auto& e : k.icerik.etiketler) x += etiket_cipi(c, pal, ImVec2(x, orta), gosterilecek_metin(e), etiket_rengi(g, e)) + 5;
        c->PopClipRect();
    }
    if (geo.genis)
        if (const auto z = son_baglanti_zamani(p, k.icerik)) {
            const std::string t = ne_zaman(*z);
            metin_ciz(c, Aile::Orantili, 12, ImVec2(a.x + geo.r, orta - metin_boyutu(Aile::Orantili, 12, t).y / 2),
                      pal.yazi_soluk, t);
        }
    // The star over the row's right end.
    const bool sik = sik_kullanilan_mi(p, k);
    const ImVec2 yildiz(b.x - 20, orta);
    ImGui::SetCursorScreenPos(ImVec2(yildiz.x - 13, yildiz.y - 13));
    // Acts on the last item, which is still the row's button. Without it the row, submitted first,
    // would keep the pointer and the star lying on top could not be clicked.
    ImGui::SetItemAllowOverlap();
    const bool yildiz_tik = ImGui::InvisibleButton("yildiz", ImVec2(26, 26));
    const bool yildiz_uzerinde = ImGui::IsItemHovered();
    if (sik) simge_ciz(c, yildiz, Simge::DoluYildiz, pal.uyari, 15);
    else if (secili || uzerinde || yildiz_uzerinde)
        simge_ciz(c, yildiz, Simge::BosYildiz, yildiz_uzerinde ? pal.uyari : pal.pasif, 15);
    if (yildiz_uzerinde) ImGui::SetTooltip("%s", sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle");
    // The star is tested first so that a click on it neither connects nor selects. A double click
    // is seen when the button goes down the second time and a plain click on release, so the first
    // click of a pair selects the row and the second connects it.
    if (yildiz_tik) istekler.push_back(SikKullanilanDegistir{k.id});
    else if (cift) istekler.push_back(KaydaBaglan{k.id});
    else if (tik) p.secili_kayit = k.id;
    kayit_menusu(p, k, istekler);
    ImGui::SetCursorScreenPos(son);
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

void defter_satirlari(AnaPencere& p, const DefterGorunumu& g, const DefterListesi& l, float W, const Palet& pal,
                      std::vector<SayfaIstegi>& istekler) {
    const ListeGeometrisi geo = liste_geometrisi(W);
    // Without vertical spacing a drawn row and a skipped one both advance by exactly 54 px, and
    // the empty item that ends `defter_satiri` adds nothing. Otherwise the scroll height would
    // change with what is in view.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // A null pointer means no row yet, which must differ from a previous row without a branch:
    // that one is an empty optional and still needs its heading drawn.
    const std::optional<std::string>* onceki = nullptr;
    for (std::size_t i = 0; i < l.kayitlar.size(); ++i) {
        const auto& k = *l.kayitlar[i];
        if (l.gruplu && (!onceki || *onceki != k.grup)) {
            std::size_t toplam = 0, cevrimici = 0;
            // The heading comes before its rows, so its numbers are counted ahead to the end of
            // the run. This relies on the sort in `defter_listesi_kur` having put the branch's
            // records side by side.
            for (std::size_t j = i; j < l.kayitlar.size() && l.kayitlar[j]->grup == k.grup; ++j) {
                ++toplam;
                cevrimici += cevrimici_mi(p, *l.kayitlar[j]);
            }
            grup_basligi(pal, gosterilecek_metin(sube_adi(g.subeler, k.grup)), toplam, cevrimici);
        }
        onceki = &k.grup;
        // Rows out of sight are only stepped over: their height is all the scroll area needs.
        const float y = ImGui::GetCursorScreenPos().y;
        if (ImGui::IsRectVisible(ImVec2(ImGui::GetCursorScreenPos().x, y), ImVec2(ImGui::GetCursorScreenPos().x + W, y + 54)))
            defter_satiri(p, g, k, geo, pal, istekler);
        else
            ImGui::Dummy(ImVec2(W, 54));
    }
    ImGui::PopStyleVar();
}

}  // namespace

void defter_listesi(AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    if (const auto* s = std::get_if<SubeGorunumu>(&p.sayfa);
        s && std::none_of(g.subeler.begin(), g.subeler.end(), [&](const auto& b) { return b.first == s->id; })) {
        // Asks for the page of all computers and draws nothing in this frame. The rest of the
        // function can therefore count on an existing branch.
        istekler.push_back(SayfayaGit{TumBilgisayarlar{}});
        return;
    }
    const float W = ImGui::GetContentRegionAvail().x;
    // The search row may change the search text in this frame: the list is made after it.
    defter_arama(p, W, pal, istekler);
    DefterListesi l = defter_listesi_kur(p, g);
    if (!l.etiketler.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        const auto once = p.secili_etiket;
        etiket_suzgeci(p, g, l.etiketler, pal);
        // The list was built with the old label. It is built again only after a chip was clicked,
        // so that heading, count and rows agree within the same frame.
        if (p.secili_etiket != once) l = defter_listesi_kur(p, g);
    }
    ImGui::Dummy(ImVec2(0, 14));
    liste_basligi(p, g, l, pal, istekler);
    ImGui::Dummy(ImVec2(0, 8));
    if (l.kayitlar.empty()) {
        ImGui::Dummy(ImVec2(0, 30));
        ortali_etiket(bos_liste_metni(p.arama_metni), Aile::Orantili, 13.5f, pal.yazi_soluk);
        // Returns before the keys and the selection upkeep, which leaves the selected record as it
        // was.
        return;
    }
    // The arrows and Enter belong to the list only while no dialog is open, no item is held and no
    // text field takes input; typing in the search box must not move the selection.
    if (!p.diyalog && !ImGui::IsAnyItemActive() && !ImGui::GetIO().WantTextInput) {
        const bool asagi = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow));
        const bool yukari = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow));
        p.secili_kayit = klavye_secimi(l.kayitlar, p.secili_kayit, asagi, yukari);
        // Read after the arrows, so Enter connects the row they have just reached. Key repeat is
        // off here, while the arrows keep it: holding Enter asks for one connection, holding an
        // arrow keeps moving. With the focus on a button, Enter is left to that button.
        if ((ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)) &&
            p.secili_kayit && !dugmede_odak_var())
            istekler.push_back(KaydaBaglan{*p.secili_kayit});
    }
    // Runs after the keys and before the rows, so the row that gets highlighted is one the list
    // contains.
    p.secili_kayit = secim_bakimi(l.kayitlar, p.secili_kayit);
    // The hint's room is taken first: its line, the gap above it and the spacing after each item.
    constexpr std::string_view IPUCU = "Çift tık ya da Enter: bağlan · ↑↓: seç · sağ tık: düzenle, sil";
    const float bosluk = ImGui::GetStyle().ItemSpacing.y;
    // With a hint 14 px high and a spacing of 4 this is 26. Of 400 px the rows get 374; the
    // spacing after them is taken back and 6 added, so the hint starts at 380, ends at 394 and its
    // own spacing at 398. The column itself therefore does not need to scroll.
    const float ipucu = 6 + metin_boyutu(Aile::Orantili, 12, IPUCU).y + bosluk + 2;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    ImGui::BeginChild("defter-satirlar", ImVec2(0, std::max(1.f, ImGui::GetContentRegionAvail().y - ipucu)), false);
    ImGui::PopStyleColor();
    // Measured inside the child window, where a scrollbar has already been taken off, so the
    // column geometry follows the real row width and not `W`.
    defter_satirlari(p, g, l, ImGui::GetContentRegionAvail().x, pal, istekler);
    ImGui::EndChild();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - bosluk + 6);
    etiket(IPUCU, Aile::Orantili, 12, pal.yazi_soluk);
}

// ---------------------------------------------------------------- the detail pane

namespace {

void yildiz_dugmesi(const GorunumKaydi& k, bool sik, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool tik = ImGui::InvisibleButton("ayrinti-yildiz", ImVec2(30, 30));
    const bool uzerinde = ImGui::IsItemHovered();
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 m(a.x + 15, a.y + 15);
    if (uzerinde) c->AddRectFilled(a, ImVec2(a.x + 30, a.y + 30), pal.yuzey_ikincil.im(), 8);
    if (sik) simge_ciz(c, m, Simge::DoluYildiz, pal.uyari, 16);
    else simge_ciz(c, m, Simge::BosYildiz, uzerinde ? pal.uyari : pal.yazi_soluk, 16);
    if (uzerinde) ImGui::SetTooltip("%s", sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle");
    if (tik) istekler.push_back(SikKullanilanDegistir{k.id});
}

void alan_satiri(const Palet& pal, std::string_view etiket_metni, std::string_view deger, bool esaralikli) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // The label takes a fixed 96 px and the value follows without a gap, so the values line up.
    // The value is a real text item, and a long one wraps at the region's edge and makes the row
    // taller.
    ImGui::Dummy(ImVec2(96, 20));
    const ImVec2 m = metin_boyutu(Aile::Orantili, 12.5f, etiket_metni);
    metin_ciz(ImGui::GetWindowDrawList(), Aile::Orantili, 12.5f, ImVec2(a.x, a.y + 10 - m.y / 2), pal.yazi_soluk, etiket_metni);
    ImGui::SameLine(0, 0);
    ImGui::PushTextWrapPos(0);
    etiket(deger, esaralikli ? Aile::Esaralikli : Aile::Orantili, 13, pal.yazi);
    ImGui::PopTextWrapPos();
}

void not_karti(const Palet& pal, std::string_view metin) {
    const Rgba dolgu = pal.koyu ? Rgba{42, 35, 16, 255} : Rgba{255, 248, 230, 255};
    const Rgba kenar = pal.koyu ? Rgba{74, 61, 20, 255} : Rgba{245, 226, 168, 255};
    const Rgba baslik = pal.koyu ? pal.uyari : Rgba{146, 96, 10, 255};
    ImDrawList* c = ImGui::GetWindowDrawList();
    const float w = ImGui::GetContentRegionAvail().x;
    // The card's height is known only once the wrapped text has been laid out. The text therefore
    // goes to channel 1 first and the background to channel 0 afterwards; the merge puts the
    // background underneath.
    c->ChannelsSplit(2);
    c->ChannelsSetCurrent(1);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(a.x + 12, a.y + 12));
    ImGui::BeginGroup();
    etiket("NOT", Aile::Orantili, 10.5f, baslik);
    // The wrap position is relative to the window, not the screen, so it starts from the cursor's
    // local x. The 24 is the padding of 12 on both sides.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w - 24);
    etiket(metin, Aile::Orantili, 12.5f, pal.yazi_ikincil);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float alt = ImGui::GetItemRectMax().y + 12;
    c->ChannelsSetCurrent(0);
    c->AddRectFilled(a, ImVec2(a.x + w, alt), dolgu.im(), 10);
    c->AddRect(a, ImVec2(a.x + w, alt), kenar.im(), 10, 0, 1);
    c->ChannelsMerge();
    // The text group ended 12 px above the card's lower edge; moving the cursor there keeps the
    // next item from overlapping the card.
    ImGui::SetCursorScreenPos(ImVec2(a.x, alt));
    ImGui::Dummy(ImVec2(0, 0));
}

void ayrinti_icerigi(AnaPencere& p, const DefterGorunumu& g, const GorunumKaydi& k, const Palet& pal,
                     std::vector<SayfaIstegi>& istekler) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    const int durum = cevrimici_durumu(p, k.icerik);
    std::string_view durum_metni;
    Rgba nokta = pal.pasif;
    switch (k.icerik.tur) {
        case BaglantiTuru::Rdp: durum_metni = "Uzak Masaüstü (RDP)", nokta = pal.vurgu; break;
        case BaglantiTuru::Ssh: durum_metni = "SSH", nokta = pal.vurgu; break;
        case BaglantiTuru::Desk:
            // The live state is worded only for the program's own connections; RDP and SSH records
            // name their kind instead. Off and unknown both keep the passive dot set above.
            durum_metni = durum == 1 ? "Çevrimiçi" : durum == 0 ? "Kapalı" : "Durum bilinmiyor";
            if (durum == 1) nokta = pal.basari;
            break;
    }
    // The status row, the star at its right end.
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(a.x + 4, a.y + 15), 3.5f, nokta.im());
    ImGui::SetCursorScreenPos(ImVec2(a.x + 14, a.y + 15 - metin_boyutu(Aile::Orantili, 12.5f, durum_metni).y / 2));
    etiket(durum_metni, Aile::Orantili, 12.5f, durum == 1 ? pal.basari_yazi : pal.yazi_soluk);
    // The star is the last item of this row and 30 px high, so it sets where the name below
    // begins.
    ImGui::SetCursorScreenPos(ImVec2(a.x + w - 30, a.y));
    yildiz_dugmesi(k, sik_kullanilan_mi(p, k), pal, istekler);
    ImGui::PushTextWrapPos(0);
    etiket(gosterilecek_metin(k.icerik.ad), Aile::Kalin, 21, pal.yazi);
    ImGui::PopTextWrapPos();
    etiket(gosterilecek_metin(sube_adi(g.subeler, k.grup) + " · " + tur_etiketi(k.icerik)), Aile::Orantili, 12.5f,
           pal.yazi_soluk);
    // The subtracted 6 is the vertical spacing set at the top, which ImGui adds after this item: 4
    // + 6 makes the intended 10. The other differences of this form work the same way.
    ImGui::Dummy(ImVec2(0, 10 - 6));
    Dugme baglan = ana_dugme(pal.vurgu, "Bağlan   ↵");
    baglan.px = 15;
    baglan.yaricap = 11;
    baglan.en_az = {w, 44};
    if (ekle(baglan).tiklandi) istekler.push_back(KaydaBaglan{k.id});
    Dugme duzenle = buyuk_dugme(pal, "Düzenle");
    // Two halves with 8 px between them: a width of 300 gives 146 + 8 + 146.
    duzenle.en_az = {(w - 8) / 2, 36};
    Dugme kopyala = buyuk_dugme(pal, kopyalandi_mi(p, "adres") ? "Kopyalandı" : "Adresi kopyala");
    kopyala.en_az = duzenle.en_az;
    if (ekle(duzenle).tiklandi) istekler.push_back(DiyalogAc{KayitDuzenle{kayit_formu_kayittan(k)}});
    ImGui::SameLine(0, 8);
    if (ekle(kopyala).tiklandi) istekler.push_back(PanoyaKopyala{k.icerik.adres, "adres"});
    // The "copied" label runs out with time and not through input, so a further redraw is asked
    // for while it shows; without one it could stay until the next event.
    if (kopyalandi_mi(p, "adres")) p.baglam->yeniden_ciz(200ms);
    ImGui::Dummy(ImVec2(0, 12 - 6));
    for (const auto& alan : ayrinti_alanlari(k.icerik)) alan_satiri(pal, alan.etiket, gosterilecek_metin(alan.deger), alan.esaralikli);
    if (!k.icerik.etiketler.empty()) {
        const ImVec2 e = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(96, 22));
        metin_ciz(ImGui::GetWindowDrawList(), Aile::Orantili, 12.5f,
                  ImVec2(e.x, e.y + 11 - metin_boyutu(Aile::Orantili, 12.5f, "Etiketler").y / 2), pal.yazi_soluk, "Etiketler");
        float x = e.x + 96;
        ImDrawList* c = ImGui::GetWindowDrawList();
        // The labels stay on one line that starts at the same 96 px as the field values; what does
        // not fit is cut off.
        c->PushClipRect(ImVec2(x, e.y), ImVec2(e.x + w, e.y + 22), true);
        for (const auto& t : k.icerik.etiketler) x += etiket_cipi(c, pal, ImVec2(x, e.y + 11), gosterilecek_metin(t), etiket_rengi(g, t)) + 5;
        c->PopClipRect();
    }
    ImGui::Dummy(ImVec2(0, 12 - 6));
    etiket("SON BAĞLANTILAR", Aile::Orantili, 10.5f, pal.yazi_soluk);
    int n = 0;
    for (const auto& s : p.son_baglantilar)
        if (n < 4 && ayni_son_baglanti(s, k.icerik.adres, k.icerik.tur)) {
            etiket(ne_zaman(s.zaman), Aile::Orantili, 12.5f, pal.yazi_ikincil);
            ++n;
        }
    if (n == 0) etiket("Bu bilgisayardan henüz bağlanılmadı.", Aile::Orantili, 12.5f, pal.yazi_soluk);
    // A note made of blanks counts as none, so no empty card appears. The presence test must come
    // first, as the second half dereferences the note.
    if (k.icerik.not_ && !bosluk_kirp(*k.icerik.not_).empty()) {
        ImGui::Dummy(ImVec2(0, 12 - 6));
        not_karti(pal, gosterilecek_metin(*k.icerik.not_));
    }
    ImGui::PopStyleVar();
}

}  // namespace

void defter_ayrinti(AnaPencere& p, const DefterGorunumu& g, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const GorunumKaydi* k = nullptr;
    if (p.secili_kayit)
        for (const auto& r : g.kayitlar)
            if (r.id == *p.secili_kayit) k = &r;
    if (!k) {
        ImGui::Dummy(ImVec2(0, 40));
        ortali_etiket("Bir bilgisayar seçin", Aile::Orantili, 14, pal.yazi_ikincil);
        ortali_etiket("Ayrıntılar ve bağlantı burada görünür.", Aile::Orantili, 12.5f, pal.yazi_soluk);
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
    ImGui::BeginChild("ayrinti-kaydirma", ImVec2(0, 0), false);
    ImGui::PopStyleColor();
    ayrinti_icerigi(p, g, *k, pal, istekler);
    ImGui::EndChild();
}

}  // namespace uygulama::arayuz
