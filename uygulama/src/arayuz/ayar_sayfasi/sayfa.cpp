// The settings page's frame: the section list, the divider, the content column with the save bar
// above the scrolled section, and the write-back of the working copy.
#include <algorithm>
#include <cmath>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"
#include "acilis/acilis.hpp"
#include "hizmet/hizmet.hpp"

namespace uygulama::arayuz {

namespace {

// The divider stands 20 px right of the list (256 - 236) and the content starts 24 px right of the
// divider (280 - 256), so a change to one of these moves the gaps beside it.
constexpr float LISTE = 236, AYRAC = 256, ICERIK = 280, ICERIK_EN_COK = 760, GIRDI = 50;
constexpr Rgba BEYAZ{255, 255, 255, 255};
constexpr ImGuiWindowFlags ALAN = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;

Dugme kaydet_dugmesi(const Palet& pal) { return ana_dugme(pal.vurgu, std::string(KAYDET_DUGMESI)); }
// "Vazgeç" has no fill of its own: the bar's colour stands for it, so hovering tints it.
Dugme vazgec_dugmesi(const Palet& pal) {
    return {"Vazgeç", Aile::Orantili, 13, BEYAZ, pal.lacivert, pal.lacivert_kenar, 8, {0, 36}};
}

// ImGui adds ItemSpacing.y after the dummy, so it is taken off first: a gap of 14 with a spacing
// of 4 makes a dummy 10 high. A y below the spacing still leaves the spacing itself.
void bosluk(float y) { ImGui::Dummy(ImVec2(0, std::max(0.f, y - ImGui::GetStyle().ItemSpacing.y))); }

// Text whose left edge and vertical centre are at `nokta`.
void ortali_metin(ImDrawList* c, Aile a, float px, ImVec2 nokta, Rgba renk, std::string_view metin) {
    const ImVec2 m = metin_boyutu(a, px, metin);
    metin_ciz(c, a, px, ImVec2(nokta.x, std::floor(nokta.y - m.y / 2)), renk, metin);
}

void bolum_listesi(const Palet& pal, std::size_t& secili, float yukseklik) {
    ImGui::BeginChild("ayar-listesi", ImVec2(LISTE, yukseklik), false, ALAN | ImGuiWindowFlags_NoScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 2));
    etiket("Ayarlar", Aile::Kalin, 22, pal.yazi);
    etiket("Bu bilgisayardaki Norvu Vezarov", Aile::Orantili, 12.5f, pal.yazi_soluk);
    ImGui::Dummy(ImVec2(0, 16));
    ImDrawList* c = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < BOLUM_SAYISI; ++i) {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // The buttons share the name "bolum", so the index keeps their ImGui ids apart.
        ImGui::PushID(int(i));
        const bool tik = ImGui::InvisibleButton("bolum", ImVec2(LISTE, GIRDI));
        ImGui::PopID();
        const bool uzerinde = ImGui::IsItemHovered();
        const ImVec2 z(a.x + LISTE, a.y + GIRDI);
        const bool bu = i == secili;
        if (bu) {
            c->AddRectFilled(a, z, pal.vurgu_zemin.im(), 10);
            // The marker runs from 12 to 38 in a row of 50, which leaves 12 px above and below.
            c->AddRectFilled(ImVec2(a.x, a.y + 12), ImVec2(a.x + 3, a.y + 38), pal.vurgu.im(), 2);
        } else if (uzerinde) {
            c->AddRectFilled(a, z, pal.yuzey_uzeri.im(), 10);
        }
        ortali_metin(c, bu ? Aile::Kalin : Aile::Orantili, 13.5f, ImVec2(a.x + 16, a.y + 17),
                     bu ? pal.yazi : pal.yazi_ikincil, AYAR_BOLUMLERI[i].baslik);
        ortali_metin(c, Aile::Orantili, 12, ImVec2(a.x + 16, a.y + 34), pal.yazi_soluk,
                     AYAR_BOLUMLERI[i].alt_baslik);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // Set after the row is drawn: its highlight comes with the next frame, while the content
        // beside the list already changes in this one.
        if (tik) secili = i;
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace

// `sag` is the right edge and `orta` the vertical middle; the buttons are laid out leftwards from
// there. While a save is pending the spinner takes their place, so no second save can start from
// here.
void ayarlari_kaydet(AnaPencere& p, const Palet& pal, Ayarlar& kopya, const Ayarlar& gecerli, float sag, float orta) {
    if (p.ayar_gonderim_zamani) {
        ImGui::SetCursorScreenPos(ImVec2(sag - 18, std::floor(orta - 9)));
        donen_ciz(18, pal.vurgu);
        return;
    }
    const Dugme kaydet = kaydet_dugmesi(pal), vazgec = vazgec_dugmesi(pal);
    const ImVec2 kb = dugme_boyutu(kaydet), vb = dugme_boyutu(vazgec);
    ImGui::SetCursorScreenPos(ImVec2(sag - kb.x, std::floor(orta - kb.y / 2)));
    // A direct write to the file restarts here. A save over the pipe returns false, and its
    // restart comes from ayarlar_sayfasi_ciz in a later frame.
    if (ekle(kaydet).tiklandi && ayarlari_kaydet_tiklandi(p, kopya, Saat::now())) yeniden_baslat(p.yeniden_secenekleri);
    ImGui::SetCursorScreenPos(ImVec2(sag - kb.x - 8 - vb.x, std::floor(orta - vb.y / 2)));
    // With the copy equal to the settings in force, taslagi_yaz drops the draft at the end of the
    // frame.
    if (ekle(vazgec).tiklandi) kopya = gecerli;
}

void kaydetme_seridi(AnaPencere& p, const Palet& pal, Ayarlar& kopya, const Ayarlar& gecerli) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float gen = ImGui::GetContentRegionAvail().x;
    // Has to match what ayarlari_kaydet draws, the spinner of 18 or both buttons with 8 between
    // them; otherwise the text would run under them.
    const float sag_gen =
        p.ayar_gonderim_zamani ? 18 : dugme_boyutu(kaydet_dugmesi(pal)).x + 8 + dugme_boyutu(vazgec_dugmesi(pal)).x;
    const float sag_yuk = p.ayar_gonderim_zamani ? 18 : 36;
    // Takes off the 18 px margins on both sides and 12 px before the buttons: 700 wide with 200 of
    // buttons leaves 452. The minimum of 60 keeps the wrap width positive in a narrow column.
    const float metin_gen = std::max(gen - 36 - sag_gen - 12, 60.f);
    ImFont* f = yazi(Aile::Orantili, 12.5f);
    const ImVec2 m =
        f->CalcTextSizeA(12.5f, FLT_MAX, metin_gen, SERIT_METNI.data(), SERIT_METNI.data() + SERIT_METNI.size());
    const float ic = std::max(m.y, sag_yuk);
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + gen, a.y + ic + 24), pal.lacivert.im(), 12);
    c->AddText(f, 12.5f, ImVec2(a.x + 18, std::floor(a.y + 12 + (ic - m.y) / 2)), BEYAZ.im(), SERIT_METNI.data(),
               SERIT_METNI.data() + SERIT_METNI.size(), metin_gen);
    ayarlari_kaydet(p, pal, kopya, gecerli, a.x + gen - 18, a.y + 12 + ic / 2);
    // The buttons have moved the cursor, so it goes back to the corner and one dummy reserves the
    // whole bar for the layout.
    ImGui::SetCursorScreenPos(a);
    ImGui::Dummy(ImVec2(gen, ic + 24));
}

// Measured and laid out like kaydetme_seridi, but its button saves the working copy even when
// nothing was changed, which the other bar does not offer.
void guvenli_yedek_seridi(AnaPencere& p, const Palet& pal, const std::string& metin, const Ayarlar& kopya) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float gen = ImGui::GetContentRegionAvail().x;
    const Dugme d = kucuk_dugme(pal, std::string(YEDEGI_KAYDET_DUGMESI));
    const ImVec2 db = dugme_boyutu(d);
    const float metin_gen = std::max(gen - 36 - db.x - 12, 60.f);
    ImFont* f = yazi(Aile::Orantili, 12.5f);
    const ImVec2 m = f->CalcTextSizeA(12.5f, FLT_MAX, metin_gen, metin.data(), metin.data() + metin.size());
    const float ic = std::max(m.y, db.y);
    ImDrawList* c = ImGui::GetWindowDrawList();
    c->AddRectFilled(a, ImVec2(a.x + gen, a.y + ic + 24), pal.uyari_zemin.im(), 12);
    c->AddRect(a, ImVec2(a.x + gen, a.y + ic + 24), pal.uyari.im(), 12, 0, 1);
    c->AddText(f, 12.5f, ImVec2(a.x + 18, std::floor(a.y + 12 + (ic - m.y) / 2)), pal.yazi.im(), metin.data(),
               metin.data() + metin.size(), metin_gen);
    // Saving what is shown is the user's own decision, never a side effect of the page.
    ImGui::SetCursorScreenPos(ImVec2(a.x + gen - 18 - db.x, std::floor(a.y + 12 + (ic - db.y) / 2)));
    // The pending test comes first, so the button is not even drawn while an answer is awaited.
    if (!p.ayar_gonderim_zamani && ekle(d).tiklandi && ayarlari_kaydet_tiklandi(p, kopya, Saat::now()))
        yeniden_baslat(p.yeniden_secenekleri);
    ImGui::SetCursorScreenPos(a);
    ImGui::Dummy(ImVec2(gen, ic + 24));
}

void ayar_bolumleri(std::size_t bolum, BolumBaglami& b) {
    // Leaves before the heading, so a section that cannot be drawn shows nothing at all.
    if (!bolum_cizilir(bolum, b.p)) return;
    etiket(AYAR_BOLUMLERI[bolum].baslik, Aile::Kalin, 22, b.pal.yazi);
    etiket(AYAR_BOLUMLERI[bolum].alt_baslik, Aile::Orantili, 13, b.pal.yazi_soluk);
    bosluk(14);
    // The card is drawn behind its content once the content's height is known.
    ImDrawList* c = ImGui::GetWindowDrawList();
    ImDrawListSplitter bolucu;
    // The content goes to channel 1 and the card to channel 0; the merge puts channel 0
    // underneath, although it is filled last.
    bolucu.Split(c, 2);
    bolucu.SetCurrentChannel(c, 1);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float gen = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    // The numbers follow the order of AYAR_BOLUMLERI, whose heading was drawn with the same index;
    // reordering that table means reordering these cases.
    switch (bolum) {
        case 0: guvenlik_ayarlari(b); break;
        case 1: gelen_baglanti_ayarlari(b); break;
        case 2: baslangic_ayarlari(b); break;
        case 3: kimlik_ayarlari(b); break;
        case GORUNUM_BOLUMU: gorunum_ayarlari(b); break;
        case DEFTER_BOLUMU: defter_ayarlari(b); break;
        default: hakkinda_bolumu(b); break;
    }
    ImGui::EndGroup();
    // The group's rectangle gives the bottom edge of all that the section drew, and so the card's
    // height.
    const float alt = ImGui::GetItemRectMax().y;
    bolucu.SetCurrentChannel(c, 0);
    c->AddRectFilled(a, ImVec2(a.x + gen, alt), b.pal.yuzey.im(), 14);
    c->AddRect(a, ImVec2(a.x + gen, alt), b.pal.kenar.im(), 14, 0, 1);
    bolucu.Merge(c);
    bosluk(16);
}

// One frame works on one copy: the draft, or else the settings in force. The sections edit `kopya`
// in place, and only the end of the frame writes it back.
void ayarlar_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const Ayarlar gecerli = gecerli_ayarlar(p);
    Ayarlar kopya = p.taslak.value_or(gecerli);
    // Runs before any drawing, so a failed save has its buttons back in this same frame.
    if (bekleyen_kaydi_uygula(p, Saat::now())) yeniden_baslat(p.yeniden_secenekleri);
    std::size_t secili = gosterilen_bolum(ayar_sekmesi_al(*p.baglam));

    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 boy = ImGui::GetContentRegionAvail();
    bolum_listesi(pal, secili, boy.y);
    ayar_sekmesi_koy(*p.baglam, secili);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(a.x + AYRAC, a.y), ImVec2(a.x + AYRAC + 1, a.y + boy.y),
                                              pal.ayrac.im());

    ImGui::SetCursorScreenPos(ImVec2(a.x + ICERIK, a.y));
    // At least 1, because ImGui reads a child width of 0 or less as "the rest of the region". A
    // region 1200 wide gives 920, cut to 760.
    const float gen = std::clamp(boy.x - ICERIK, 1.f, ICERIK_EN_COK);
    ImGui::BeginChild("ayar-icerik", ImVec2(gen, boy.y), false, ALAN | ImGuiWindowFlags_NoScrollbar);
    if (const auto yedek = guvenli_yedek_metni(p)) {
        guvenli_yedek_seridi(p, pal, *yedek, kopya);
        bosluk(14);
    }
    // Compared before the sections run, so the bar appears one frame after the first edit.
    if (kopya != gecerli) {
        kaydetme_seridi(p, pal, kopya, gecerli);
        bosluk(14);
    }
    // Only this inner child scrolls; the bars above it stay in view.
    ImGui::BeginChild("ayar-kaydirma", ImVec2(0, 0), false, ALAN);
    BolumBaglami b{p, pal, kopya, istekler, hizmet_kurulu_mu()};
    ayar_bolumleri(secili, b);
    ImGui::EndChild();
    ImGui::EndChild();

    taslagi_yaz(p.taslak, kopya, gecerli);
    if (canlandirma_al()) p.baglam->yeniden_ciz(std::chrono::milliseconds(16));
}

}  // namespace uygulama::arayuz
