// The rows of the seven settings sections, built fresh each frame from the working copy and from
// what their owners hold now (the autostart entry, the saved passwords, the display name, the
// host link), and the theme cards of "Görünüm".
#include <cmath>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"
#include "arayuz/pencereler.hpp"
#include "arayuz/ust.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "kimlik/kimlik.hpp"

namespace uygulama::arayuz {

namespace {

// Builds the settings rows as values and draws the theme cards. Each row builder returns a new
// vector holding texts, copies of the current values for drawing, and callbacks that run on a
// click. The callbacks keep references to the window, the request list or the working copy, so
// rows must be drawn while these live and not kept for later. Switches and segments bound to the
// working copy change just that copy, while the autostart switch, the deletion of saved passwords
// and the theme cards act at once. Dialogs are queued in the request list rather than opened here.
EtiketDuzenle etiket_duzenleyici(std::vector<Etiket> etiketler) {
    EtiketDuzenle d;
    d.etiketler = std::move(etiketler);
    return d;
}

constexpr std::string_view BASLATMA_HATASI = "Başlangıç ayarlanamadı: ";

// The current value is copied for drawing while the callback keeps a reference to the field
// itself, so a click writes into the working copy and shows when the rows are next built. The
// field must therefore outlive the row; a local of the builder will not do.
AnahtarParcasi anahtar(bool& alan) {
    return {alan, true, [&alan](bool v) { alan = v; }};
}

// The dot colour is passed in both cases, but the last field leaves the dot out when the state is
// absent.
DurumParcasi durum(const Palet& pal, bool var, std::string evet, std::string hayir) {
    return {pal.yazi_soluk, pal.basari, var ? std::move(evet) : std::move(hayir), var};
}

DugmeParcasi dugme(const Palet& pal, std::string metin, std::function<void()> tik) {
    return {kucuk_dugme(pal, std::move(metin)), std::move(tik)};
}

// The dialog state is made when the row is built and copied into the request on a click, so the
// callback can run again with the same starting state. The list is held by reference and must
// still exist then.
std::function<void()> diyalog_ac(std::vector<SayfaIstegi>& istekler, Diyalog d) {
    return [&istekler, d = std::move(d)] { istekler.push_back(DiyalogAc{d}); };
}

// Without a host link the password counts as not defined; the test also guards the dereference
// after it.
bool kalici_tanimli(const AnaPencere& p) { return p.host_baglantisi && kalici_sifre_tanimli(*p.host_baglantisi); }

std::vector<Satir> guvenlik_satirlari(BolumBaglami& b) {
    std::vector<Satir> v;
    const bool tanimli = kalici_tanimli(b.p);
    // The first control in the list stands at the right end, so the button comes before the status
    // that appears to its left.
    v.push_back(
        {"Kalıcı şifre",
         "Ekran başında kimse yokken bu şifreyle bağlanılır. En az 8 karakter. Değiştirmek yönetici izni ister.",
         {dugme(b.pal, tanimli ? "Değiştir" : "Belirle", diyalog_ac(b.istekler, KaliciSifre{})),
          durum(b.pal, tanimli, "Tanımlı", "Tanımlı değil")}});
    // The count is read on each build, so the row disappears by itself once nothing is saved.
    if (const std::size_t n = kayitli_sifre_sayisi(); n >= 1)
        v.push_back({"Kaydedilen şifreler",
                     "Bağlanırken kaydettiğiniz " + std::to_string(n) +
                         " kalıcı şifre bu bilgisayarda (hesapla girilince adres defterine kaydedilir).",
                     {dugme(b.pal, "Sil", [&p = b.p] {
                         // This callback runs while the row is being drawn, between ImGui pushes
                         // and pops. An exception escaping from here would skip the pops, so the
                         // failure is turned into text for the window.
                         try {
                             kayitli_sifreleri_sil();
                         } catch (const GirdiCiktiHatasi& e) {
                             // Gone already is what was asked; otherwise the row stays and says why.
                             if (!e.bulunamadi())
                                 p.hata_metni =
                                     "Kaydedilen şifreler silinemedi: " + dosya_hatasi_metni(kayitli_sifreler_yolu(), e);
                         }
                     })}});
    Ayarlar& k = b.kopya;
    // A length outside 6, 8 and 10, say 7, highlights no segment and stays in the copy until the
    // user picks one.
    v.push_back({"Geçici şifre",
                 "Ekranda görünen, değişen şifre. Uzun şifre tahmin edilmeye daha dayanıklıdır.",
                 {SecimParcasi{k.sifre_uzunlugu, SIFRE_UZUNLUKLARI, [&k](std::uint64_t d) { k.sifre_uzunlugu = d; }}}});
    v.push_back({"Geçici şifreyi her bağlantıdan sonra yenile",
                 "Aynı şifreyle ikinci kez bağlanılamaz. Kapalıysa yalnız aşağıdaki süre dolunca yenilenir.",
                 {anahtar(k.oturumdan_sonra_yenile)}});
    // The options are minutes: 15, 60 and 1440, with 0 for "Hiç". The cast to 32 bits loses
    // nothing, since 1440 is the largest value offered.
    v.push_back({"Geçici şifreyi kendiliğinden yenile",
                 "Kimse bağlanmasa da bu süre dolunca yeni şifre gelir. Bağlı olan kişi kopmaz.",
                 {SecimParcasi{k.sifre_omru_dk, SIFRE_OMURLERI,
                               [&k](std::uint64_t d) { k.sifre_omru_dk = static_cast<std::uint32_t>(d); }}}});
    v.push_back(
        {"Bağlanırken onay iste",
         "Biri bağlanmak istediğinde ekranın ortasında “İzin ver / Reddet” sorulur; 30 sn yanıt yoksa reddedilir.",
         {anahtar(k.onay)}});
    return v;
}

std::vector<Satir> gelen_baglanti_satirlari(BolumBaglami& b) {
    Ayarlar& k = b.kopya;
    std::vector<Satir> v;
    v.push_back({"Pano paylaşımı", "Bağlanan kişiyle kopyala-yapıştır (metin, resim, dosya).", {anahtar(k.pano)}});
    v.push_back(
        {"Dosya aktarımı ve dosya yöneticisi",
         "Bağlanan kişi dosya gönderip alabilir, klasörlerinizde gezinebilir (yalnız sizin erişebildiğiniz yerlerde).",
         {anahtar(k.dosya)}});
    v.push_back(
        {"Ağda bulunanlar listesinde görünsün",
         "Aynı ağdaki Norvu Vezarov'ların “Ağda bulunanlar” listesinde çıkar. Kapalıysa listede görünmez; numarayla "
         "bağlanan aynı ağdaysa yine doğrudan (aktarıcısız) gelir.",
         {anahtar(k.yerel_ag)}});
    // With the service installed the row is left out, and the field keeps its value in the working
    // copy.
    if (!b.hizmet)
        v.push_back({"Bağlanan kişi yönetici izni isteyebilsin",
                     "Norvu Vezarov yönetici olarak çalışmıyorsa, bağlanan kişinin isteğiyle size yönetici şifresi "
                     "sorulur.",
                     {anahtar(k.yetki_istenebilir)}});
    return v;
}

std::vector<Satir> baslangic_satirlari(BolumBaglami& b) {
    std::vector<Satir> v;
    if (b.hizmet) {
        // The switch is fixed on and disabled. Its callback may be empty because a disabled switch
        // reports no change and parca_ciz tests the callback before calling it.
        v.push_back(
            {"Oturum açılınca başlat",
             "Gözetimsiz erişim kurulu: Norvu Vezarov bilgisayarla birlikte başlar, oturum açılınca paneldeki "
             "simgede bekler.",
             {AnahtarParcasi{true, false, {}}}});
    } else {
        // Lets the callback capture the window itself instead of the short-lived section context.
        AnaPencere& p = b.p;
        v.push_back({"Oturum açılınca başlat",
                     "Oturum açınca Norvu Vezarov küçültülmüş başlar ve bağlantı kabul eder.",
                     {AnahtarParcasi{otomatik_baslatma_var_mi(), true, [&p](bool acik) {
                                         // Acts at once, outside the working copy and its save.
                                         // After a failure the next build asks
                                         // otomatik_baslatma_var_mi() again, so the switch shows
                                         // the state found there and not the one that was clicked.
                                         try {
                                             otomatik_baslatma(acik);
                                         } catch (const std::exception& e) {
                                             p.hata_metni = std::string(BASLATMA_HATASI) + e.what();
                                         }
                                     }}}});
    }
    // One flag, read once per frame, picks the button's label, the status and the dialog's mode,
    // so the three agree.
    v.push_back(
        {"Gözetimsiz erişim",
         "Sistem hizmeti (systemd): bilgisayar açılınca başlar, oturum açılmadan giriş ekranında da bağlanılır.",
         {dugme(b.pal, b.hizmet ? "Kaldır" : "Kur",
                diyalog_ac(b.istekler, GozetimsizErisim{std::nullopt, b.hizmet, false})),
          durum(b.pal, b.hizmet, "Kurulu", "Kurulu değil")}});
    return v;
}

std::vector<Satir> kimlik_satirlari(BolumBaglami& b) {
    std::vector<Satir> v;
    const std::string numara = b.p.kendi_numara ? cekirdek::numara_bicimle(*b.p.kendi_numara) : std::string();
    v.push_back({"Numara",
                 "Bu bilgisayarın Norvu Vezarov numarası. Yenilerseniz eski numara çalışmaz.",
                 {dugme(b.pal, "Yenile", diyalog_ac(b.istekler, NumaraYenile{})),
                  YaziParcasi{numara, Aile::Esaralikli, 15, b.pal.yazi}}});
    // The name row below has its own callback so that gorunen_ad_dosyasi() runs on the click;
    // passed through diyalog_ac, it would run on every build of the row.
    auto& istekler = b.istekler;
    v.push_back(
        {"Görünen ad",
         "Başka bir bilgisayara bağlandığınızda karşı tarafta görünen ad.",
         {dugme(b.pal, "Değiştir", [&istekler] { istekler.push_back(DiyalogAc{GorunenAd{gorunen_ad_dosyasi()}}); }),
          DurumParcasi{b.pal.yazi_soluk, b.pal.yazi_soluk, gosterilecek_metin(gorunen_adi_oku()), false}}});
    return v;
}

std::vector<Satir> defter_satirlari(BolumBaglami& b) {
    // Must stay before the next line, which dereferences the view.
    if (!b.p.defter_gorunumu) return {};
    const std::vector<Etiket>& etiketler = b.p.defter_gorunumu->etiketler;
    std::vector<Satir> v;
    // The editor gets its own copy of the tags, taken when the row is built; the view's list is
    // not handed to the dialog.
    v.push_back({"Etiketler",
                 "Adres defterindeki " + std::to_string(etiketler.size()) + " etiketin adı ve rengi.",
                 {dugme(b.pal, "Düzenle", diyalog_ac(b.istekler, etiket_duzenleyici(etiketler)))}});
    v.push_back({"İçe aktar",
                 "CSV dosyasından adres defterine (ad, şube, numara ya da adres, tür, etiketler).",
                 {dugme(b.pal, "CSV", diyalog_ac(b.istekler, CsvIceAktar{}))}});
    // A row without controls: ayar_satiri then leaves the text the full width between the margins.
    v.push_back({"Nerede saklanıyor",
                 "Adres defteri yalnız bu bilgisayarda, şifreli dosyada durur; Norvu sunucularına gönderilmez.",
                 {}});
    return v;
}

std::vector<Satir> hakkinda_satirlari(BolumBaglami& b) {
    AnaPencere& p = b.p;
    std::vector<Satir> v;
    // Built without a control first, then given either the spinner or the button, from the same
    // two states that make the help text.
    Satir surum{surum_basligi(), surum_yardimi(p.guncelleme_durumu, p.denetim), {}};
    if (guncelleme_suruyor(p.guncelleme_durumu, p.denetim))
        surum.denetim.push_back(DonenParca{16, b.pal.vurgu});
    else
        surum.denetim.push_back(dugme(b.pal, "Güncellemeleri denetle", [&p] { guncelleme_denetle(p); }));
    v.push_back(std::move(surum));
    // Without a host link the code is an empty text and the row stays.
    v.push_back({"Güvenlik kodu",
                 "Bağlanan kişi aynı kodu görüyorsa doğru bilgisayardadır.",
                 {YaziParcasi{p.host_baglantisi ? gosterilecek_metin(p.host_baglantisi->guvenlik_kodu) : std::string(),
                              Aile::Esaralikli, 16, b.pal.yazi}}});
    return v;
}

}  // namespace

// The plain numbers are positions in AYAR_BOLUMLERI, so reordering that table means changing them
// here. Index 4 has cards instead of rows and falls to the default, as does an index out of range.
std::vector<Satir> bolum_satirlari(std::size_t bolum, BolumBaglami& b) {
    switch (bolum) {
        case 0: return guvenlik_satirlari(b);
        case 1: return gelen_baglanti_satirlari(b);
        case 2: return baslangic_satirlari(b);
        case 3: return kimlik_satirlari(b);
        case DEFTER_BOLUMU: return defter_satirlari(b);
        case 6: return hakkinda_satirlari(b);
        default: return {};
    }
}

// These wrappers build and draw in one call, so the references held by the callbacks are still
// valid when a click runs them.
void guvenlik_ayarlari(BolumBaglami& b) { satirlari_ciz(b.pal, guvenlik_satirlari(b)); }
void gelen_baglanti_ayarlari(BolumBaglami& b) { satirlari_ciz(b.pal, gelen_baglanti_satirlari(b)); }
void baslangic_ayarlari(BolumBaglami& b) { satirlari_ciz(b.pal, baslangic_satirlari(b)); }
void kimlik_ayarlari(BolumBaglami& b) { satirlari_ciz(b.pal, kimlik_satirlari(b)); }
void defter_ayarlari(BolumBaglami& b) { satirlari_ciz(b.pal, defter_satirlari(b)); }
void hakkinda_bolumu(BolumBaglami& b) { satirlari_ciz(b.pal, hakkinda_satirlari(b)); }

void gorunum_ayarlari(BolumBaglami& b) {
    constexpr float KENAR = 18;
    // Measured before the indent, which itself takes 18 from the available width; measured after
    // it, the content would be 18 too narrow.
    const float gen = ImGui::GetContentRegionAvail().x - 2 * KENAR;
    ImGui::Indent(KENAR);
    // ImGui adds the item spacing after the spacer, so it is subtracted first: with a spacing of
    // 4, a spacer of 14 gives the 18 wanted.
    ImGui::Dummy(ImVec2(0, KENAR - ImGui::GetStyle().ItemSpacing.y));
    tema_karti(b, gen);
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushFont(yazi(Aile::Orantili, 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, b.pal.yazi_soluk.im());
    // The wrap position is counted from the window's left edge, hence the cursor's x plus the
    // width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + gen);
    ImGui::TextUnformatted("Sistem: masaüstünün açık/koyu ayarını izler. Seçim bu bilgisayarda saklanır.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, KENAR - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Unindent(KENAR);
}

// Draws the whole miniature and lets the clip show just the part from sol to sag. "Sistem" is thus
// two full drawings, light and dark, whose halves meet without any rectangle being cut by hand.
// The clip is intersected with the current one, so a scrolled card does not paint outside its
// window.
void tema_onizleme(ImDrawList* c, ImVec2 o, float w, float h, float sol, float sag, bool koyu) {
    c->PushClipRect(ImVec2(sol, o.y), ImVec2(sag, o.y + h), true);
    for (const auto& d : onizleme_dikdortgenleri(o, w, h, koyu)) {
        c->AddRectFilled(d.a, d.b, d.dolgu.im(), d.yaricap);
        if (d.kenar) c->AddRect(d.a, d.b, d.kenar->im(), d.yaricap, 0, 1);
    }
    c->PopClipRect();
}

void tema_karti(BolumBaglami& b, float genislik) {
    constexpr float GEN = 176, YUK = 150, ARA = 14;
    const Palet& pal = b.pal;
    // The choice comes from the GUI context, not from the working copy, so the theme takes no part
    // in the draft or its save.
    const TemaSecimi simdiki = b.p.baglam->tema_tercihi();
    ImDrawList* c = ImGui::GetWindowDrawList();
    const float sol = ImGui::GetCursorScreenPos().x;
    const float sag = sol + genislik;
    ImVec2 a = ImGui::GetCursorScreenPos();
    float alt = a.y;
    // With a width of 400 the cards start at 0 and 190; the third would span 380 to 556, so it
    // goes to the left edge, 164 lower. The first card of a line stays there even when the width
    // is below 176, otherwise it would move down without end.
    for (const auto& [ad, deger] : TEMA_KARTLARI) {
        // A row that wraps: a card that does not fit starts the next line.
        if (a.x > sol && a.x + GEN > sag) a = ImVec2(sol, a.y + YUK + ARA);
        ImGui::SetCursorScreenPos(a);
        // The three buttons share one label, so the card's name keeps their IDs apart. Both ends
        // are passed because a string_view need not end in a zero.
        ImGui::PushID(ad.data(), ad.data() + ad.size());
        const bool tik = ImGui::InvisibleButton("tema-karti", ImVec2(GEN, YUK));
        ImGui::PopID();
        // Refers to the last item submitted, so it has to follow the button before any other item.
        const bool uzerinde = ImGui::IsItemHovered();
        const bool secili = deger == simdiki;
        const ImVec2 z(a.x + GEN, a.y + YUK);
        c->AddRectFilled(a, z, pal.yuzey.im(), 14);
        if (secili)
            c->AddRect(a, z, pal.vurgu.im(), 14, 0, 2);
        else
            c->AddRect(a, z, (uzerinde ? pal.vurgu.guclu(0.5f) : pal.kenar).im(), 14, 0, 1);
        const ImVec2 on(a.x + 12, a.y + 12);
        const float on_gen = GEN - 24, on_yuk = 92;
        for (const auto& r : onizleme_araliklari(deger, on.x, on_gen))
            tema_onizleme(c, on, on_gen, on_yuk, r.sol, r.sag, r.koyu);
        // Drawn after the previews so that the frame lies over their edges.
        c->AddRect(on, ImVec2(on.x + on_gen, on.y + on_yuk), pal.kenar.im(), 8, 0, 1);
        // The preview ends 104 below the card's top and the card at 150; the mark and the name are
        // centred at 127, midway between.
        const ImVec2 isaret(a.x + 22, a.y + YUK - 23);
        c->AddCircle(isaret, 7, (secili ? pal.vurgu : pal.pasif).im(), 0, 1.5f);
        if (secili) c->AddCircleFilled(isaret, 4, pal.vurgu.im());
        const ImVec2 m = metin_boyutu(Aile::Kalin, 13, ad);
        metin_ciz(c, Aile::Kalin, 13, ImVec2(a.x + 36, std::floor(isaret.y - m.y / 2)), pal.yazi, ad);
        if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The selection was read before the loop, so the mark moves to the clicked card in the
        // next frame.
        if (tik) tema_kaydet(*b.p.baglam, deger);
        alt = a.y + YUK;
        a.x += GEN + ARA;
    }
    // The cursor was moved by hand for each card. It is put below the last line, and the empty
    // item makes ImGui count that position in the content's size.
    ImGui::SetCursorScreenPos(ImVec2(sol, alt));
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace uygulama::arayuz
