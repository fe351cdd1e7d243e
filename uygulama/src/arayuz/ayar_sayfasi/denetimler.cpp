// A settings row and its controls: the toggle, the segmented control, the status text, the
// spinner. A row is measured first and then laid out from its right end, so the text block gets
// the width the control leaves.
#include <algorithm>
#include <cmath>
#include <utility>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"

namespace uygulama::arayuz {

namespace {

// Measures, places and draws the settings rows and their controls. satirlari_ciz separates the
// rows and hands each to ayar_satiri, which sizes the controls with parca_boyutu, fits the text
// into what is left, and then draws each control at its place with parca_ciz. The size measured
// for a control has to equal the size it draws, or neighbours overlap. Controls work on a copy of
// the value and report a change, which parca_ciz passes to the row's callback. A sliding switch
// and a spinner set one shared flag that canlandirma_al reads and clears.
constexpr float SATIR_SOL = 16, SATIR_UST = 13, PARCA_ARASI = 8, METIN_ARASI = 12;
constexpr Rgba BEYAZ{255, 255, 255, 255};

// A control moved in this frame (GUI thread only): the page asks for the next frame.
bool canlandirma = false;

// Has to match durum_yazisi: the dot takes 8 and the gap 8, so a text 50 wide measures 66 with a
// dot.
ImVec2 durum_boyutu(const DurumParcasi& d) {
    const ImVec2 m = metin_boyutu(Aile::Orantili, 12.5f, d.metin);
    return d.noktali ? ImVec2(m.x + PARCA_ARASI + 8, std::max(m.y, 8.f)) : m;
}

// Sizes are needed before drawing because the row is filled from its right end. The last branch
// takes the spinner; a new kind of part needs its own branch here and in parca_ciz.
ImVec2 parca_boyutu(const Parca& p) {
    return std::visit(
        [](const auto& v) -> ImVec2 {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DugmeParcasi>)
                return dugme_boyutu(v.dugme);
            else if constexpr (std::is_same_v<T, AnahtarParcasi>)
                return ImVec2(40, 22);
            else if constexpr (std::is_same_v<T, SecimParcasi>)
                return parcali_secim_boyutu(v.secenekler);
            else if constexpr (std::is_same_v<T, DurumParcasi>)
                return durum_boyutu(v);
            else if constexpr (std::is_same_v<T, YaziParcasi>)
                return metin_boyutu(v.aile, v.px, v.metin);
            else
                return ImVec2(v.boy, v.boy);
        },
        p);
}

void parca_ciz(const Palet& pal, const Parca& p) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DugmeParcasi>) {
                if (ekle(v.dugme).tiklandi && v.tik) v.tik();
            } else if constexpr (std::is_same_v<T, AnahtarParcasi>) {
                // The part is const, so the control flips a copy and the owner gets the new value
                // through the callback. An empty callback is skipped, as calling it would throw.
                bool d = v.deger;
                if (anahtar_dugmesi(pal, d, v.etkin) && v.degisti) v.degisti(d);
            } else if constexpr (std::is_same_v<T, SecimParcasi>) {
                std::uint64_t d = v.deger;
                if (parcali_secim(pal, d, v.secenekler) && v.sec) v.sec(d);
            } else if constexpr (std::is_same_v<T, DurumParcasi>) {
                durum_yazisi(v.yazi, v.nokta, v.metin, v.noktali);
            } else if constexpr (std::is_same_v<T, YaziParcasi>) {
                const ImVec2 a = ImGui::GetCursorScreenPos();
                metin_ciz(ImGui::GetWindowDrawList(), v.aile, v.px, a, v.renk, v.metin);
                // Text put on the draw list is no ImGui item; this reserves its place.
                ImGui::Dummy(metin_boyutu(v.aile, v.px, v.metin));
            } else {
                donen_ciz(v.boy, v.renk);
            }
        },
        p);
}

}  // namespace

// Reading also clears, so a second call gives false until a control moves again.
bool canlandirma_al() { return std::exchange(canlandirma, false); }

// 3 at each end, and for each option its text plus 13 on both sides: texts of 20, 10 and 15 give 6
// + 46 + 36 + 41 = 129. The regular weight is measured even for the selected option, which is
// drawn bold, so segments keep their places when the selection moves.
ImVec2 parcali_secim_boyutu(const Secenekler& secenekler) {
    float w = 6;
    for (const auto& [d, metin] : secenekler) w += metin_boyutu(Aile::Orantili, 13, metin).x + 26;
    return ImVec2(w, 32);
}

void ayar_satiri(const Palet& pal, const Satir& s) {
    // The title is the row's ID, under which a switch keeps its knob position; two rows of one
    // section with the same title would share it.
    ImGui::PushID(s.baslik.c_str());
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float gen = ImGui::GetContentRegionAvail().x;
    // A long text among the controls (a display name) is cut with "…" so that the controls take
    // at most 55 % of the row: the label and its help keep the rest, never under a control.
    std::vector<Parca> parcalar = s.denetim;
    // Refills the sizes and returns the total width, with a gap before each control but the first.
    // It runs again after a cut, since the sizes have changed.
    auto olc = [&](std::vector<ImVec2>& boylar) {
        boylar.clear();
        float g = 0;
        for (const Parca& p : parcalar) {
            boylar.push_back(parca_boyutu(p));
            g += boylar.back().x + (boylar.size() > 1 ? PARCA_ARASI : 0);
        }
        return g;
    };
    std::vector<ImVec2> boylar;
    float denetim_gen = olc(boylar);
    // In a row 600 wide the limit is 330. A button of 90 and a status of 300 take 398 with the
    // gap, 68 too much, so the status is cut to 232, of which 216 is text when it has a dot. Only
    // status and plain texts are shortened, each by the whole excess but to no target below 60;
    // buttons, switches and segments keep their size.
    if (const float fazla = denetim_gen - 0.55f * gen; fazla > 0) {
        for (std::size_t i = 0; i < parcalar.size(); ++i) {
            const float yeni = std::max(boylar[i].x - fazla, 60.f);
            if (auto* d = std::get_if<DurumParcasi>(&parcalar[i]))
                d->metin = sigdir(Aile::Orantili, 12.5f, d->metin, yeni - (d->noktali ? PARCA_ARASI + 8 : 0));
            else if (auto* y = std::get_if<YaziParcasi>(&parcalar[i]))
                y->metin = sigdir(y->aile, y->px, y->metin, yeni);
        }
        denetim_gen = olc(boylar);
    }
    float denetim_yuk = 0;
    for (const ImVec2& b : boylar) denetim_yuk = std::max(denetim_yuk, b.y);
    // 600 wide with 330 of controls leaves 600 - 32 - 330 - 12 = 226. The floor of 40 keeps the
    // width positive, since ImGui takes a wrap width of zero or less as no wrapping.
    const float metin_gen = std::max(gen - 2 * SATIR_SOL - denetim_gen - (s.denetim.empty() ? 0 : METIN_ARASI), 40.f);
    ImFont* kalin = yazi(Aile::Kalin, 13.5f);
    ImFont* ince = yazi(Aile::Orantili, 12.5f);
    // Measured with the same font, size and wrap width as the drawing below, so the height matches
    // the lines drawn.
    const ImVec2 b = kalin->CalcTextSizeA(13.5f, FLT_MAX, metin_gen, s.baslik.c_str());
    const ImVec2 y = ince->CalcTextSizeA(12.5f, FLT_MAX, metin_gen, s.yardim.c_str());
    const float metin_yuk = b.y + 2 + y.y;
    // The taller of the text and the controls sets the height, and the other is centred in it:
    // beside a text block of 50, a switch of 22 starts 27 below the row's top.
    const float ic = std::max(metin_yuk, denetim_yuk);
    ImDrawList* c = ImGui::GetWindowDrawList();
    const float my = std::floor(a.y + SATIR_UST + (ic - metin_yuk) / 2);
    c->AddText(kalin, 13.5f, ImVec2(a.x + SATIR_SOL, my), pal.yazi.im(), s.baslik.c_str(), nullptr, metin_gen);
    c->AddText(ince, 12.5f, ImVec2(a.x + SATIR_SOL, my + b.y + 2), pal.yazi_soluk.im(), s.yardim.c_str(), nullptr,
               metin_gen);
    float x = a.x + gen - SATIR_SOL;
    for (std::size_t i = 0; i < parcalar.size(); ++i) {
        x -= boylar[i].x;
        ImGui::SetCursorScreenPos(ImVec2(std::floor(x), std::floor(a.y + SATIR_UST + (ic - boylar[i].y) / 2)));
        // The index keeps two controls of the same kind in one row apart.
        ImGui::PushID(int(i));
        parca_ciz(pal, parcalar[i]);
        ImGui::PopID();
        x -= PARCA_ARASI;
    }
    // Drawing the controls moved the cursor. Going back to the corner and covering the whole row
    // with one item puts the next row right below it.
    ImGui::SetCursorScreenPos(a);
    ImGui::Dummy(ImVec2(gen, ic + 2 * SATIR_UST));
    ImGui::PopID();
}

void satirlari_ciz(const Palet& pal, const std::vector<Satir>& satirlar) {
    // With no vertical spacing the rows touch, so the line at the top of a row is the border
    // between the two.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(PARCA_ARASI, 0));
    for (std::size_t i = 0; i < satirlar.size(); ++i) {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        if (i > 0)
            ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + ImGui::GetContentRegionAvail().x, a.y), pal.kenar.im(),
                                                1);
        ayar_satiri(pal, satirlar[i]);
    }
    ImGui::PopStyleVar();
}

bool anahtar_dugmesi(const Palet& pal, bool& deger, bool etkin) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 boy(40, 22);
    if (!etkin) ImGui::BeginDisabled();
    const bool tik = ImGui::InvisibleButton("anahtar", boy);
    const bool uzerinde = ImGui::IsItemHovered();
    if (!etkin) ImGui::EndDisabled();
    bool degisti = false;
    // True is returned in the frame of the click alone, with the value already flipped.
    if (etkin && tik) {
        deger = !deger;
        degisti = true;
    }
    // The knob slides over 0.12 s; its place is kept per switch in the window's storage.
    ImGuiStorage* depo = ImGui::GetStateStorage();
    // The ID includes the row and the control index pushed by ayar_satiri. A switch seen for the
    // first time starts at the place of its value and so does not slide in.
    const ImGuiID id = ImGui::GetID("anahtar-konum");
    // The reference points into the storage, and adding another entry there can invalidate it;
    // nothing may be added before its last use below.
    float& konum = *depo->GetFloatRef(id, deger ? 1.f : 0.f);
    const float hedef = deger ? 1.f : 0.f;
    // The share of the way covered in this frame: at 60 frames a second about 0.14, so the slide
    // takes 8 frames. The clamping below lands exactly on the target, which lets the comparison
    // after it end the animation.
    const float adim = ImGui::GetIO().DeltaTime / 0.12f;
    if (konum < hedef)
        konum = std::min(hedef, konum + adim);
    else if (konum > hedef)
        konum = std::max(hedef, konum - adim);
    if (konum != hedef) canlandirma = true;
    Rgba iz = deger ? pal.vurgu : pal.kenar;
    // The track is drawn straight to the draw list, where ImGui's own dimming of disabled items
    // does not reach, so it is weakened here.
    if (!etkin) iz = iz.guclu(0.5f);
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + boy.x, a.y + boy.y), iz.im(), 11);
    const Rgba topuz = etkin ? BEYAZ : Rgba{204, 204, 204, 204};
    // The knob's centre runs from 11 to 29 across the 40 of the track.
    c->AddCircleFilled(ImVec2(a.x + 11 + konum * (boy.x - 22), a.y + boy.y / 2), 8, topuz.im());
    if (etkin && uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return degisti;
}

bool parcali_secim(const Palet& pal, std::uint64_t& deger, const Secenekler& secenekler) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 boy = parcali_secim_boyutu(secenekler);
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + boy.x, a.y + boy.y), pal.yuzey_ikincil.im(), 9);
    // Found before any click is handled, so a newly chosen segment is highlighted in the next
    // frame. Without a match no segment is highlighted.
    const std::optional<std::size_t> secili = secili_secenek(deger, secenekler);
    bool degisti = false;
    float x = a.x + 3;
    ImGui::PushID("parcali");
    for (std::size_t i = 0; i < secenekler.size(); ++i) {
        const std::string& metin = secenekler[i].second;
        // The same formula as in parcali_secim_boyutu; the two must change together or the
        // segments leave their background.
        const float w = metin_boyutu(Aile::Orantili, 13, metin).x + 26;
        const ImVec2 s0(x, a.y + 3), s1(x + w, a.y + 29);
        ImGui::SetCursorScreenPos(s0);
        ImGui::PushID(int(i));
        const bool tik = ImGui::InvisibleButton(metin.c_str(), ImVec2(w, 26));
        ImGui::PopID();
        const bool uzerinde = ImGui::IsItemHovered();
        const bool bu = secili == i;
        if (bu)
            c->AddRectFilled(s0, s1, (pal.koyu ? pal.yuzey : BEYAZ).im(), 7);
        else if (uzerinde)
            c->AddRectFilled(s0, s1, pal.yuzey_uzeri.im(), 7);
        const Aile aile = bu ? Aile::Kalin : Aile::Orantili;
        const ImVec2 m = metin_boyutu(aile, 13, metin);
        metin_ciz(c, aile, 13, ImVec2(std::floor(x + (w - m.x) / 2), std::floor(a.y + 3 + (26 - m.y) / 2)),
                  bu ? pal.yazi : pal.yazi_soluk, metin);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // A click on the value already set is no change, so the caller's callback does not run.
        if (tik && deger != secenekler[i].first) {
            deger = secenekler[i].first;
            degisti = true;
        }
        x += w;
    }
    ImGui::PopID();
    // The segments moved the cursor; one item over the whole control gives it the size that was
    // measured.
    ImGui::SetCursorScreenPos(a);
    ImGui::Dummy(boy);
    return degisti;
}

void durum_yazisi(Rgba yazi_rengi, Rgba nokta_rengi, std::string_view metin, bool noktali) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 m = metin_boyutu(Aile::Orantili, 12.5f, metin);
    const float yuk = std::max(m.y, noktali ? 8.f : 0.f);
    ImDrawList* c = ImGui::GetWindowDrawList();
    float x = a.x;
    // Laid out from the right: the dot stands left of the text.
    if (noktali) {
        c->AddCircleFilled(ImVec2(x + 4, a.y + yuk / 2), 3.5f, nokta_rengi.im());
        x += 8 + PARCA_ARASI;
    }
    metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(x, std::floor(a.y + (yuk - m.y) / 2)), yazi_rengi, metin);
    // With a dot, x has moved by 16, so the item is as wide as durum_boyutu says.
    ImGui::Dummy(ImVec2(x - a.x + m.x, yuk));
}

void donen_ciz(float boy, Rgba renk) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float t = float(ImGui::GetTime());
    ImDrawList* c = ImGui::GetWindowDrawList();
    // The angle follows the clock and not the frame count: 6 radians a second is a turn in about
    // 1.05 s at any frame rate. The radius is 1 less than half the size so that the stroke of 2
    // stays inside.
    c->PathArcTo(ImVec2(a.x + boy / 2, a.y + boy / 2), boy / 2 - 1, t * 6, t * 6 + 4.2f, 20);
    c->PathStroke(renk.im(), 0, 2);
    ImGui::Dummy(ImVec2(boy, boy));
    // Set on each draw, so frames keep being asked for as long as a spinner is shown.
    canlandirma = true;
}

}  // namespace uygulama::arayuz
