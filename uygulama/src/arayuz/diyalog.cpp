// The dialog frame (one modal window over a dimmed backdrop), its shared parts, and the password
// prompt; the other dialogs are in pencereler and kayit_penceresi.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <limits>

#include "gorsel/bilesenler.hpp"
#include "arayuz/diyalog.hpp"
#include "arayuz/kayit_penceresi.hpp"
#include "gorsel/odak.hpp"
#include "arayuz/pencereler.hpp"

namespace uygulama::arayuz {

namespace {

float diyalog_genisligi(const Diyalog& d) {
    // By variant, in the order of Diyalog.
    static constexpr float GENISLIK[] = {340, 380, 480, 440, 480, 420, 400, 380, 440, 400, 380};
    return GENISLIK[d.index()];
}

// Whether a click on the backdrop or Escape closes it: the dialogs that wait for an operation
// only while they do not, the delete confirmation never, the rest always.
bool disaridan_kapanir(const Diyalog& d) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SilmeOnayi>) return false;
            else if constexpr (std::is_same_v<T, KayitDuzenle>) return !v.form.bekliyor;
            else if constexpr (std::is_same_v<T, SubeDuzenle> || std::is_same_v<T, CsvIceAktar> ||
                               std::is_same_v<T, EtiketDuzenle> || std::is_same_v<T, GozetimsizErisim>)
                return !v.bekliyor;
            else return true;
        },
        d);
}

// Typed secrets do not outlive the dialog.
void sifreleri_sil(Diyalog& d) {
    auto sil = [](std::string& s) { std::fill(s.begin(), s.end(), '\0'); };
    if (auto* s = std::get_if<SifreSor>(&d)) sil(s->sifre);
    if (auto* k = std::get_if<KaliciSifre>(&d)) sil(k->sifre), sil(k->tekrar);
    if (auto* k = std::get_if<KayitDuzenle>(&d)) {
        sil(k->form.sifre_metni);
        if (k->form.icerik.sifre) sil(*k->form.icerik.sifre);
    }
}

}  // namespace

void alan_etiketi(const Palet& pal, std::string_view metin) { etiket(metin, Aile::Orantili, 12, pal.yazi_ikincil); }

void hata_satiri(Rgba renk, const std::optional<std::string>& metin) {
    if (!metin) return;
    // Wrapped at the dialog's edge: a failure names a file and a reason, and all of it is read.
    ImGui::PushTextWrapPos(0);
    etiket(gosterilecek_metin(*metin), Aile::Orantili, 12.5f, renk);
    ImGui::PopTextWrapPos();
}

DugmeSatiri dugme_satiri(const Palet& pal, std::string_view birincil, bool etkin, bool mesgul, bool vazgec_etkin,
                         std::optional<Rgba> renk) {
    ImGui::Dummy(ImVec2(0, 10));
    DugmeSatiri r;
    const Dugme ana = ana_dugme(renk.value_or(pal.vurgu), std::string(birincil));
    const Dugme vazgec = buyuk_dugme(pal, "Vazgeç");
    const float bosluk = ImGui::GetStyle().ItemSpacing.x;
    const float sag = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float y = ImGui::GetCursorPosY();
    const ImVec2 ab = dugme_boyutu(ana), vb = dugme_boyutu(vazgec);
    const float yukseklik = std::max(ab.y, vb.y);
    float x = sag - ab.x;
    if (mesgul) {
        // The spinner takes the primary button's place.
        const float t = float(ImGui::GetTime());
        ImDrawList* c = ImGui::GetWindowDrawList();
        const ImVec2 o = ImGui::GetWindowPos();
        const ImVec2 m(o.x + sag - 9 - ImGui::GetScrollX(), o.y + y + yukseklik / 2 - ImGui::GetScrollY());
        c->PathArcTo(m, 8, t * 6, t * 6 + 4.2f, 20);
        c->PathStroke(pal.vurgu.im(), 0, 2);
        x = sag - 18;
        ImGui::SetCursorPos(ImVec2(x, y));
        ImGui::Dummy(ImVec2(18, yukseklik));
    } else {
        ImGui::SetCursorPos(ImVec2(x, y + (yukseklik - ab.y) / 2));
        r.birincil = ekle(ana, etkin).tiklandi;
    }
    ImGui::SetCursorPos(ImVec2(x - bosluk - vb.x, y + (yukseklik - vb.y) / 2));
    r.vazgec = ekle(vazgec, vazgec_etkin).tiklandi;
    return r;
}

void sifre_sor_penceresi(AnaPencere& p, const Palet& pal, SifreSor& d, bool& kapat) {
    etiket(gosterilecek_metin(d.ad.value_or(d.hedef)), Aile::Kalin, 17, pal.yazi);
    etiket("Karşı ekrandaki şifreyi ya da kalıcı şifreyi yazın", Aile::Orantili, 13, pal.yazi_soluk);
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushFont(yazi(Aile::Esaralikli, 18));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 9));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (d.odak) {
        ImGui::SetKeyboardFocusHere();
        d.odak = false;
    }
    const bool enter = ImGui::InputText("##sifre", &d.sifre, ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
    odak_alani();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushFont(yazi(Aile::Orantili, 13));
    ImGui::Checkbox("Şifreyi kaydet", &d.kaydet);
    if (odak_dugmesi(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), 4)) d.kaydet = !d.kaydet;
    ImGui::PopFont();
    if (ImGui::IsItemHovered()) {
        const std::string yer = p.defter_deposu ? "adres defterine" : "bu bilgisayara";
        ImGui::SetTooltip("%s", ("Kalıcı şifreyse " + yer + " kaydedilir; bir dahaki sefere sorulmaz. Geçici şifre kaydedilmez.").c_str());
    }
    const auto s = dugme_satiri(pal, "Bağlan", !d.sifre.empty(), false);
    if ((s.birincil || enter) && !d.sifre.empty()) {
        sifreyle_baglan(p, d.hedef, d.ad, d.sifre, d.kaydet);
        kapat = true;
    }
    if (s.vazgec) kapat = true;
}

void diyalog_sec(AnaPencere& p, const Palet& pal, Diyalog& d, bool& kapat, std::vector<SayfaIstegi>& istekler) {
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, SifreSor>) sifre_sor_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, KaliciSifre>) kalici_sifre_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, KayitDuzenle>) kayit_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, SubeDuzenle>) sube_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, CsvIceAktar>) csv_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, EtiketDuzenle>) etiket_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, NumaraYenile>) numara_yenile_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, SilmeOnayi>) silme_onayi_penceresi(p, pal, v, kapat, istekler);
            else if constexpr (std::is_same_v<T, GozetimsizErisim>) gozetimsiz_erisim_penceresi(p, pal, v, kapat);
            else if constexpr (std::is_same_v<T, GorunenAd>) gorunen_ad_penceresi(p, pal, v, kapat);
            else baglanti_istegi_penceresi(p, pal, v, kapat);
        },
        d);
}

void kacisi_uygula() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int esc = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (g.OpenPopupStack.empty() || !ImGui::IsKeyPressed(esc, false)) return;
    if (g.OpenPopupStack.back().PopupId == ImGui::GetID("pencere")) return;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    // Taken: held on, it does not come back as a new press either.
    ImGui::GetIO().KeysDownDuration[esc] = std::numeric_limits<float>::min();
}

void diyalog_goster(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    // A drop-down or menu open in the dialog when the frame began: a click outside closes that
    // one, not the dialog.
    const bool ici_acik = ImGui::GetCurrentContext()->OpenPopupStack.Size > 1;
    if (!p.diyalog) {
        // A dialog closed from outside (replaced by nothing) leaves no popup behind.
        if (ImGui::IsPopupOpen("pencere")) ImGui::ClosePopupToLevel(0, true);
        return;
    }
    odak_zincirini_ac();
    Diyalog d = std::move(*p.diyalog);
    p.diyalog.reset();
    if (!ImGui::IsPopupOpen("pencere")) ImGui::OpenPopup("pencere");
    const ImGuiViewport* v = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(v->WorkPos.x + v->WorkSize.x / 2, v->WorkPos.y + v->WorkSize.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(diyalog_genisligi(d) + 44, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 22));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, pal.yuzey.im());
    ImGui::PushStyleColor(ImGuiCol_Border, pal.kenar.im());
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, Rgba{0, 0, 0, 100}.im());
    bool kapat = false, disari = false;
    if (ImGui::BeginPopupModal("pencere", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize)) {
        diyalog_sec(p, pal, d, kapat, istekler);
        const ImVec2 a = ImGui::GetWindowPos(), b(a.x + ImGui::GetWindowWidth(), a.y + ImGui::GetWindowHeight());
        const ImVec2 m = ImGui::GetIO().MousePos;
        const bool disarida = m.x < a.x || m.y < a.y || m.x >= b.x || m.y >= b.y;
        // Not in its first frame: the click that opened it may still count as this frame's.
        // The backdrop: outside the dialog and outside a list of it that reaches past its edge.
        const bool arkada = disarida && !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
        const bool tik = !ImGui::IsWindowAppearing() && ImGui::IsMouseClicked(0) && arkada;
        if (ici_acik) {
            // The library leaves a drop-down open over a modal's backdrop: the click is for it.
            if (tik) ImGui::ClosePopupToLevel(1, true);
        } else {
            disari = tik || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
    if (disari && disaridan_kapanir(d)) kapat = true;
    if (!kapat && !p.diyalog) {
        p.diyalog = std::move(d);
        return;
    }
    sifreleri_sil(d);
    // Another dialog opened in this frame keeps the popup; otherwise it goes now.
    if (!p.diyalog && ImGui::IsPopupOpen("pencere")) ImGui::ClosePopupToLevel(0, true);
}

}  // namespace uygulama::arayuz
