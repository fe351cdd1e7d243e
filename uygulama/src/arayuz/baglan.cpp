/*
 * Draws the connect page and the history page, and holds the rules behind them: entry filters, the
 * choice of cards, the sizes and the text copied for the identity. The state is read from
 * AnaPencere, and clicks handled here become requests in the caller's `istekler` instead of being
 * carried out on the spot. The connect page has a middle region over a bottom band with the
 * identity card and one list of cards. Sizes are worked out before drawing, so the measuring
 * functions and the drawing ones must keep the same texts, gaps and margins. Spinners and the
 * "Kopyalandı" label ask the Baglam for their next frame.
 */
#include "arayuz/baglan.hpp"

#include <algorithm>
#include <cmath>

#include "arayuz/arama.hpp"
#include "arayuz/defter_sayfasi.hpp"
#include "arayuz/hedef_kutusu.hpp"
#include "gorsel/bilesenler.hpp"
#include "arayuz/gorunumler.hpp"
#include "gorsel/odak.hpp"
#include "kayit/metin.hpp"
#include "kimlik/kimlik.hpp"

namespace uygulama::arayuz {

// An entry without a branch never matches, not even an empty id; subesiz_mi finds those.
bool sube_suzgeci(const GorunumKaydi& k, std::string_view sube_id) { return k.grup && *k.grup == sube_id; }

bool subesiz_mi(const GorunumKaydi& k) { return !k.grup; }

bool sik_kullanilan_mi(const AnaPencere& p, const GorunumKaydi& k) { return p.sik_kullanilanlar.contains(k.id); }

// Only the value 1 counts as online. The cards treat 0 as offline and anything from 2 up as
// unknown.
bool cevrimici_mi(const AnaPencere& p, const GorunumKaydi& k) { return cevrimici_durumu(p, k.icerik) == 1; }

// Text made of blanks only lets every entry through. Otherwise the text goes on untrimmed,
// together with the name of the entry's branch.
bool arama_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view metin) {
    return bosluk_kirp(metin).empty() || aramaya_uyar(metin, k, sube_adi(g.subeler, k.grup));
}

// Unlike arama_suzgeci it has no shortcut for blank input, so aramaya_uyar alone decides what an
// empty target matches.
bool hedef_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view hedef) {
    return aramaya_uyar(hedef, k, sube_adi(g.subeler, k.grup));
}

// The same target reached with another type is a different connection; name and time play no part.
bool ayni_son_baglanti(const SonBaglanti& s, std::string_view hedef, BaglantiTuru tur) {
    return s.hedef == hedef && s.tur == tur;
}

std::string_view tur_kisaltmasi(BaglantiTuru t) {
    switch (t) {
        case BaglantiTuru::Rdp: return "RDP";
        case BaglantiTuru::Ssh: return "SSH";
        case BaglantiTuru::Desk: break;
    }
    // Desk ends up here, as would a value outside the enum.
    return "BV";
}

namespace {

// The host's temporary password, copied under its lock (released before anything is drawn).
std::optional<std::string> gecici_sifre(const AnaPencere& p) {
    if (!p.host_baglantisi || !p.host_baglantisi->gecici) return std::nullopt;
    return p.host_baglantisi->gecici->kopya();
}

// What the identity's copy controls do on a click.
void kimligi_kopyala(const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    // Without a number nothing is pushed. The key "baglanti" is the one the copy controls pass to
    // kopyalandi_mi, so both of them change their label together.
    if (auto metin = kimlik_pano_metni(p)) istekler.push_back(PanoyaKopyala{std::move(*metin), "baglanti"});
}

}  // namespace

// The number is required, the password is not: without a host the text is still made, with an
// empty password handed to kopyalama_metni.
std::optional<std::string> kimlik_pano_metni(const AnaPencere& p) {
    if (!p.kendi_numara) return std::nullopt;
    return kopyalama_metni(cekirdek::numara_bicimle(*p.kendi_numara), gecici_sifre(p));
}

// Holds for the key copied last and for less than 1.5 s: true at 1499 ms, false at 1500 ms.
bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar, Saat::time_point simdi) {
    return p.kopyalama_zamani && p.kopyalanan == anahtar &&
           simdi - *p.kopyalama_zamani < std::chrono::milliseconds(1500);
}

bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar) { return kopyalandi_mi(p, anahtar, Saat::now()); }

void kopyala_baglantisi(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const bool kopyalandi = kopyalandi_mi(p, "baglanti");
    if (ekle(yazi_dugmesi(pal.vurgu_yazi, kopyalandi ? "Kopyalandı" : "Kopyala")).tiklandi)
        kimligi_kopyala(p, istekler);
    // Asks about the item added last, so it has to stay right behind the button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "ID ve şifreyi kopyalar");
    // The label goes back by itself: a frame when the 1.5 s are over.
    if (kopyalandi) p.baglam->yeniden_ciz(std::chrono::milliseconds(200));
}

}  // namespace uygulama::arayuz

// ---------------------------------------------------------------- layout and the list panel

namespace uygulama::arayuz {

// The band includes 28 px of space below the cards, so the identity card is 122 or 150 high before
// any extra password line.
float alt_bant_yuksekligi(float h) { return h < 560 ? 150 : 178; }
float baslik_ustu_boslugu(float h) { return h < 600 ? 22 : 40; }
// The lower limit can be wider than the window: w = 400 still gives 420. The pages therefore cut
// their side margins off at 0.
float orta_sutun_genisligi(float w) { return std::clamp(w - 72, 420.f, 760.f); }
float gecmis_sutun_genisligi(float w) { return std::clamp(w - 72, 420.f, 860.f); }
// 45 % of the width up to 390: 800 gives 360, 1000 would give 450 and gets 390.
float kimlik_karti_genisligi(float w) { return std::min(0.45f * w, 390.f); }
// n cards of at least 150 need n * 150 + (n - 1) * 12, hence the 12 added to w. A width of 474
// holds exactly 3 cards, 473 only 2; the result stays between 1 and 4.
std::size_t kart_sayisi(float w) { return std::size_t(std::clamp(std::floor((w + 12) / (150 + 12)), 1.f, 4.f)); }
// Shares the whole width among the cards that fit: 700 gives 4 cards of (700 - 36) / 4 = 166. The
// 12 has to equal the gap that baglan_listeleri passes to liste_kartlari.
ImVec2 kart_boyutu(float w, float h) {
    const float n = float(kart_sayisi(w));
    return {(w - 12 * (n - 1)) / n, std::clamp(h - 2, 84.f, 112.f)};
}

namespace {

// Equals the upper limit in kart_sayisi; a smaller value here would leave a wide row unfilled.
constexpr std::size_t KART_SAYISI = 4;

// Takes the first four favourites in the address book's order. Without a loaded address book the
// list is empty, and liste_bolumu moves on to the next kind.
std::vector<ListeKarti> sik_kartlari(const AnaPencere& p) {
    std::vector<ListeKarti> r;
    if (!p.defter_gorunumu) return r;
    for (const auto& k : p.defter_gorunumu->kayitlar) {
        if (r.size() == KART_SAYISI) break;
        if (!sik_kullanilan_mi(p, k)) continue;
        r.push_back({sube_adi(p.defter_gorunumu->subeler, k.grup), k.icerik.ad, k.icerik.adres, KaydaBaglan{k.id},
                     std::uint8_t(cevrimici_durumu(p, k.icerik))});
    }
    return r;
}

std::vector<ListeKarti> son_kartlari(const AnaPencere& p, std::uint64_t simdi) {
    std::vector<ListeKarti> r;
    for (const auto& s : p.son_baglantilar) {
        if (r.size() == KART_SAYISI) break;
        // The request is gathered in a local list instead of the page's, so a card does on a click
        // what the same row does on the history page. If the call gives none, the card connects to
        // the plain target.
        std::vector<SayfaIstegi> istek;
        baglanti_satiri_ac(p, s, istek);
        r.push_back({ne_zaman(s.zaman, simdi), s.ad, s.hedef,
                     istek.empty() ? SayfaIstegi(HedefeBaglan{s.hedef, std::nullopt}) : std::move(istek.back()), 2});
    }
    return r;
}

// These computers get state 1 and so the online dot, because they come from the network list. The
// address stands on top and the formatted number below.
std::vector<ListeKarti> ag_kartlari(const AnaPencere& p) {
    std::vector<ListeKarti> r;
    for (const auto& a : p.ag_listesi) {
        if (r.size() == KART_SAYISI) break;
        const std::string numara = cekirdek::numara_bicimle(a.numara);
        r.push_back({a.adres.address().to_string(), a.ad, numara, HedefeBaglan{numara, a.ad}, 1});
    }
    return r;
}

}  // namespace

// Shows one kind only, the first that is not empty: favourites, then recent connections, then the
// local network. The network's heading leads to the history page too, since that page lists the
// network at its end.
std::optional<ListeBolumu> liste_bolumu(const AnaPencere& p, std::uint64_t simdi) {
    if (auto k = sik_kartlari(p); !k.empty()) return ListeBolumu{"Sık kullanılanlar", SikKullanilanlar{}, std::move(k)};
    if (auto k = son_kartlari(p, simdi); !k.empty())
        return ListeBolumu{"Son bağlantılar", GecmisSayfasi{}, std::move(k)};
    if (auto k = ag_kartlari(p); !k.empty()) return ListeBolumu{"Bu ağda", GecmisSayfasi{}, std::move(k)};
    return std::nullopt;
}

// A name means that the session is open; without one it is still connecting. baglan_sayfasi_ciz
// uses the same test to decide whether the spinner turns.
std::string bekleyen_metni(const BekleyenBaglanti& b) {
    if (b.ad) return *b.ad + ": oturum açık (ayrı pencerede)";
    return b.hedef + " bağlanıyor…";
}

}  // namespace uygulama::arayuz

// ---------------------------------------------------------------- drawing

namespace uygulama::arayuz {

namespace {

constexpr Rgba BEYAZ{255, 255, 255, 255};

// Text with extra space after every character (the captions' tracking); its size.
ImVec2 aralikli_boyut(Aile a, float px, std::string_view s, float ek) {
    ImVec2 m = metin_boyutu(a, px, s);
    // The space after the last character counts as well, as in aralikli_ciz: three characters at
    // 0.6 add 1.8.
    m.x += ek * float(skaler_sayisi(s));
    return m;
}
void aralikli_ciz(ImDrawList* c, Aile a, float px, ImVec2 konum, Rgba renk, std::string_view s, float ek) {
    // Steps by whole UTF-8 characters, since cutting "Ş" between its two bytes would draw broken
    // text. The loop moves on only by what skaler_boyu returns, so that must not be 0.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = skaler_boyu(s, i);
        const std::string_view h = s.substr(i, n);
        metin_ciz(c, a, px, konum, renk, h);
        konum.x += metin_boyutu(a, px, h).x + ek;
        i += n;
    }
}
// The same as an item at the cursor.
void aralikli_etiket(std::string_view s, Aile a, float px, Rgba renk, float ek) {
    const ImVec2 m = aralikli_boyut(a, px, s, ek);
    aralikli_ciz(ImGui::GetWindowDrawList(), a, px, ImGui::GetCursorScreenPos(), renk, s, ek);
    ImGui::Dummy(m);
}

// A turning arc; whoever draws one asks for the frames that turn it.
void donen_cark(ImVec2 merkez, float boy, Rgba renk) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    const float t = float(ImGui::GetTime());
    // Six radians a second is about one turn a second, and 4.2 radians leave a gap of roughly a
    // third of the circle. The radius is 1 px short so that the 2 px stroke stays within `boy`.
    c->PathArcTo(merkez, boy / 2 - 1, t * 6, t * 6 + 4.2f, 16);
    c->PathStroke(renk.im(), 0, 2);
}

// A child region without a frame, its margins given (children get none by default).
bool bolge_ac(const char* id, ImVec2 boy, ImVec2 bosluk, ImGuiWindowFlags ek = 0) {
    // BeginChild takes the padding over when it is called, so the pop may follow at once and
    // nested children do not inherit it. The caller must call EndChild whatever this returns.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, bosluk);
    const bool r =
        ImGui::BeginChild(id, boy, false, ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground | ek);
    ImGui::PopStyleVar();
    return r;
}

}  // namespace

namespace {

// The card's own colour serves as the "transparent" fill: it keeps the hover tint a tint.
Dugme yenile_dugmesi(const Palet& pal) { return {"Yenile", Aile::Orantili, 12.5f, BEYAZ, pal.lacivert, pal.lacivert_kenar, 8, {0, 32}}; }
Dugme kopyala_dugmesi(const Palet& pal, bool kopyalandi) {
    return {kopyalandi ? "Kopyalandı ✓" : "Kopyala", Aile::Kalin, 12.5f, pal.lacivert, BEYAZ, std::nullopt, 8, {0, 32}};
}

// The same 32 as the height given to both buttons, so text and buttons share one line.
constexpr float SIFRE_SATIRI = 32;
constexpr float SIFRE_DUGMELERI_ARASI = 8;

}  // namespace

// Adds up the line that sifre_satiri and sifre_dugmeleri draw: the label and 10, the password, 12
// of space, and the two buttons with 6 between them. A change to a gap there belongs here too.
bool sifre_tek_satirda(const Palet& pal, std::string_view sifre, float genislik) {
    const float etiket = metin_boyutu(Aile::Orantili, 13, "Şifre").x + 10;
    const float s = aralikli_boyut(Aile::Esaralikli, 18, gosterilecek_metin(sifre), 1).x;
    // The wider text of the copy button, so that "Kopyalandı ✓" moves nothing.
    const float dugmeler = dugme_boyutu(yenile_dugmesi(pal)).x + 6 + dugme_boyutu(kopyala_dugmesi(pal, true)).x;
    return etiket + s + 12 + dugmeler <= genislik;
}

// Either 32, or 2 * 32 + 8 = 72 when the buttons need their own line. baglan_sayfasi_ciz makes the
// band higher by the difference.
float sifre_satiri_yuksekligi(const Palet& pal, std::string_view sifre, float genislik) {
    return sifre_tek_satirda(pal, sifre, genislik) ? SIFRE_SATIRI : 2 * SIFRE_SATIRI + SIFRE_DUGMELERI_ARASI;
}

void sifre_dugmeleri(const Palet& pal, std::vector<SayfaIstegi>& istekler, AnaPencere& p) {
    // Both positions are read before the first button, because each added item moves the cursor.
    // The buttons are then placed from the right edge leftwards.
    const float y = ImGui::GetCursorPosY();
    float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const Dugme yenile = yenile_dugmesi(pal);
    const Dugme kopyala = kopyala_dugmesi(pal, kopyalandi_mi(p, "baglanti"));
    x -= dugme_boyutu(yenile).x;
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ekle(yenile).tiklandi) istekler.push_back(GeciciSifreYenile{});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Yeni şifre üret");
    x -= 6 + dugme_boyutu(kopyala).x;
    ImGui::SetCursorPos(ImVec2(x, y));
    if (ekle(kopyala).tiklandi) kimligi_kopyala(p, istekler);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "ID ve şifreyi kopyalar; karşı tarafa gönderin");
    if (kopyalandi_mi(p, "baglanti")) p.baglam->yeniden_ciz(std::chrono::milliseconds(200));
}

void sifre_satiri(const Palet& pal, std::string_view sifre, std::vector<SayfaIstegi>& istekler, AnaPencere& p) {
    constexpr float SATIR = SIFRE_SATIRI;
    const ImVec2 bas = ImGui::GetCursorPos(), a = ImGui::GetCursorScreenPos();
    // Where the password and the buttons do not fit on one line, the buttons go under it.
    const bool tek = sifre_tek_satirda(pal, sifre, ImGui::GetContentRegionAvail().x);
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 m = metin_boyutu(Aile::Orantili, 13, "Şifre");
    metin_ciz(c, Aile::Orantili, 13, ImVec2(a.x, a.y + (SATIR - m.y) / 2), pal.lacivert_soluk, "Şifre");
    const std::string s = gosterilecek_metin(sifre);
    const ImVec2 sm = aralikli_boyut(Aile::Esaralikli, 18, s, 1);
    aralikli_ciz(c, Aile::Esaralikli, 18, ImVec2(a.x + m.x + 10, a.y + (SATIR - sm.y) / 2), BEYAZ, s, 1);
    const float dugme_y = tek ? bas.y : bas.y + SATIR + SIFRE_DUGMELERI_ARASI;
    ImGui::SetCursorPos(ImVec2(bas.x, dugme_y));
    sifre_dugmeleri(pal, istekler, p);
    ImGui::SetCursorPos(ImVec2(bas.x, dugme_y + SATIR));
    // Moving the cursor alone does not enlarge an ImGui region; the empty item makes the new
    // position count.
    ImGui::Dummy(ImVec2(0, 0));
}

void kimlik_karti(float yukseklik, const Palet& pal, AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    (void)yukseklik;  // the card's region has that height already
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    aralikli_etiket("DESTEK ALMAK İÇİN BU NUMARAYI VERİN", Aile::Orantili, 11, pal.lacivert_soluk, 0.6f);
    etiket(p.kendi_numara ? cekirdek::numara_bicimle(*p.kendi_numara) : "— — —", Aile::Esaralikli, 30, BEYAZ);
    // With a host the password line is shown even if the password is still empty. Without one the
    // card shows the host's error, or that it is being prepared.
    if (p.host_baglantisi) {
        sifre_satiri(pal, gecici_sifre(p).value_or(""), istekler, p);
    } else {
        etiket(p.host_hatasi ? gosterilecek_metin(*p.host_hatasi) : "Hazırlanıyor…", Aile::Orantili, 12,
               pal.lacivert_soluk);
    }
    ImGui::PopStyleVar();
}

void baglan_bolum_basligi(std::string_view baslik, const std::optional<Sayfa>& sayfa, const Palet& pal,
                          std::vector<SayfaIstegi>& istekler) {
    const ImVec2 bas = ImGui::GetCursorPos();
    const float sag = bas.x + ImGui::GetContentRegionAvail().x;
    const std::string b = buyuk_harf(baslik);
    const ImVec2 m = aralikli_boyut(Aile::Orantili, 11, b, 0.6f);
    // The link's height counts even when there is no link, so the cards below start at the same
    // place either way.
    const float yuks = std::max(m.y, dugme_boyutu(yazi_dugmesi(pal.vurgu_yazi, "Tümü")).y);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    aralikli_ciz(ImGui::GetWindowDrawList(), Aile::Orantili, 11, ImVec2(a.x, a.y + (yuks - m.y) / 2), pal.yazi_soluk, b,
                 0.6f);
    if (sayfa) {
        ImGui::SetCursorPos(ImVec2(sag - dugme_boyutu(yazi_dugmesi(pal.vurgu_yazi, "Tümü")).x, bas.y));
        tumu_baglantisi(sayfa, pal, istekler);
    }
    ImGui::SetCursorPos(ImVec2(bas.x, bas.y + yuks));
    ImGui::Dummy(ImVec2(0, 0));
}

void liste_kartlari(const std::vector<ListeKarti>& kartlar, ImVec2 boy, float aralik, const Palet& pal,
                    std::vector<SayfaIstegi>& istekler) {
    ImDrawList* c = ImGui::GetWindowDrawList();
    // Cards that do not fit are left out, not wrapped. The count comes from the same width rule
    // that kart_boyutu used for their size.
    const std::size_t n = std::min(kartlar.size(), kart_sayisi(ImGui::GetContentRegionAvail().x));
    for (std::size_t i = 0; i < n; ++i) {
        const ListeKarti& k = kartlar[i];
        if (i) ImGui::SameLine(0, aralik);
        const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + boy.x, a.y + boy.y);
        ImGui::PushID(int(i));
        // ImGui does not accept an invisible button without a size, hence at least 1 px each way.
        bool tik = ImGui::InvisibleButton("kart", ImVec2(std::max(boy.x, 1.f), std::max(boy.y, 1.f)));
        ImGui::PopID();
        // The call stands before the `||`, so it runs even when the mouse has already clicked; the
        // other way round it would be skipped in that frame.
        tik = odak_dugmesi(a, b, 14) || tik;
        const bool uzerinde = ImGui::IsItemHovered();
        c->AddRectFilled(a, b, pal.yuzey.im(), 14);
        c->AddRect(a, b, (uzerinde ? pal.vurgu : pal.kenar).im(), 14, 0, 1);
        // Each line within the card (the top one left of the dot), cut with "…" when it is longer.
        auto ortali = [&](Aile f, float px, float y, Rgba renk, const std::string& s, float sag) {
            // The text starts 16 px inside the card and may run to `sag`: on a card 150 wide the
            // name gets 150 - 14 - 16 = 120, and the top line beside a dot gets 104.
            const std::string g = sigdir(f, px, gosterilecek_metin(s), sag - (a.x + 16));
            metin_ciz(c, f, px, ImVec2(a.x + 16, y - metin_boyutu(f, px, g).y / 2), renk, g);
        };
        ortali(Aile::Orantili, 12, a.y + 20, pal.yazi_soluk, k.ust, b.x - (k.durum < 2 ? 30 : 14));
        // States 0 and 1 get a dot; 2 means unknown and gets none. Its left edge lies 22 px from
        // the card's side, which leaves 8 px after a text that ends at 30.
        if (k.durum < 2) c->AddCircleFilled(ImVec2(b.x - 18, a.y + 20), 4, (k.durum ? pal.basari : pal.pasif).im());
        ortali(Aile::Kalin, 13.5f, b.y - 36, pal.yazi, k.ad, b.x - 14);
        ortali(Aile::Esaralikli, 12, b.y - 18, pal.yazi_ikincil, k.alt, b.x - 14);
        if (uzerinde) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", "Bağlan");
        }
        if (tik) istekler.push_back(k.istek);
    }
}

void baglan_listeleri(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    // No vertical spacing from the style, so the dummies alone set the gaps and the height left
    // for the cards.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    const auto bolum = liste_bolumu(p, simdi_unix());
    if (!bolum) {
        ImGui::Dummy(ImVec2(0, 26));
        etiket("Bağlandığınız bilgisayarlar burada görünür.", Aile::Orantili, 13, pal.yazi_soluk);
    } else {
        baglan_bolum_basligi(bolum->baslik, bolum->sayfa, pal, istekler);
        ImGui::Dummy(ImVec2(0, 4));
        const ImVec2 alan = ImGui::GetContentRegionAvail();
        liste_kartlari(bolum->kartlar, kart_boyutu(alan.x, alan.y), 12, pal, istekler);
    }
    ImGui::PopStyleVar();
}

void bekleyen_satiri(const Palet& pal, const BekleyenBaglanti& b) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const std::string metin = gosterilecek_metin(bekleyen_metni(b));
    const ImVec2 m = metin_boyutu(Aile::Orantili, 12.5f, metin);
    // At least as high as the spinner, so a low text does not cut into the row's height.
    const float yuks = std::max(m.y, 12.f);
    ImDrawList* c = ImGui::GetWindowDrawList();
    donen_cark(ImVec2(a.x + 6, a.y + yuks / 2), 12, pal.vurgu);
    metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(a.x + 12 + 8, a.y + (yuks - m.y) / 2), pal.yazi_soluk, metin);
    ImGui::Dummy(ImVec2(20 + m.x, yuks));
}

// The middle region takes what the band leaves, so the band's height has to be final before
// anything is drawn.
void baglan_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 alan = ImGui::GetContentRegionAvail(), bas = ImGui::GetCursorPos();
    float bant = alt_bant_yuksekligi(alan.y);
    const float sutun = orta_sutun_genisligi(alan.x);
    // A card too narrow for the password's line takes its buttons onto a line of their own.
    if (p.host_baglantisi) {
        // The width inside the card: 72 is the band's margin of 36 on both sides, 44 the card's
        // padding of 22 on both sides. For a region 900 wide the card is 0.45 * 828 = 372.6 and
        // its inside 328.6. Changing a margin below without this line would misjudge the
        // password's line.
        const float ic = kimlik_karti_genisligi(alan.x - 72) - 44;
        // Adds nothing while the password and its buttons share a line, and 72 - 32 = 40 when they
        // do not.
        bant += sifre_satiri_yuksekligi(pal, gecici_sifre(p).value_or(""), ic) - SIFRE_SATIRI;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    // Centres the column through the side margins; they stop at 0 when the column's minimum width
    // exceeds the region.
    if (bolge_ac("baglan-orta", ImVec2(alan.x, std::max(alan.y - bant, 1.f)),
                 ImVec2(std::max((alan.x - sutun) / 2, 0.f), 0))) {
        ImGui::Dummy(ImVec2(0, baslik_ustu_boslugu(alan.y)));
        const ImVec2 m = metin_boyutu(Aile::Kalin, 28, "Nereye bağlanalım?");
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((ImGui::GetContentRegionAvail().x - m.x) / 2, 0.f));
        etiket("Nereye bağlanalım?", Aile::Kalin, 28, pal.yazi);
        ImGui::Dummy(ImVec2(0, 14));
        hedef_kutusu(p, pal, istekler);
        for (const auto& b : p.bekleyen_baglantilar) {
            ImGui::Dummy(ImVec2(0, 8));
            bekleyen_satiri(pal, b);
        }
        // The spinner turns while a viewer connects; beside an open session (which may last for
        // hours) it stands still rather than keep the window drawing.
        if (std::any_of(p.bekleyen_baglantilar.begin(), p.bekleyen_baglantilar.end(),
                        [](const BekleyenBaglanti& b) { return !b.ad; }))
            p.baglam->yeniden_ciz(std::chrono::milliseconds(50));
        bildirim_seridi(p, pal, istekler);
    }
    ImGui::EndChild();

    // Placed from the page's start and not from where the middle region left the cursor, so the
    // band ends exactly at the bottom edge.
    ImGui::SetCursorPos(ImVec2(bas.x, bas.y + alan.y - bant));
    const ImGuiWindowFlags sabit = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (bolge_ac("baglan-alt", ImVec2(alan.x, bant), ImVec2(36, 0), sabit)) {
        const float W = ImGui::GetContentRegionAvail().x, H = bant - 28, kart = kimlik_karti_genisligi(W);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 16);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, pal.lacivert.im());
        // The padding is popped right after BeginChild, while colour and rounding stay until the
        // card is closed. Each push here needs its own pop, in reverse order.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 18));
        ImGui::BeginChild("kimlik", ImVec2(kart, H), false, ImGuiWindowFlags_AlwaysUseWindowPadding | sabit);
        ImGui::PopStyleVar();
        kimlik_karti(H, pal, p, istekler);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        ImGui::SameLine(0, 22);
        // The list takes the width left beside the card and the gap of 22. The minimum of 1
        // matters because ImGui gives 0 and negative sizes another meaning.
        if (bolge_ac("listeler", ImVec2(std::max(W - kart - 22, 1.f), H), ImVec2(0, 0), sabit))
            baglan_listeleri(p, pal, istekler);
        // Stands outside the `if`: ImGui wants EndChild even when BeginChild returned false.
        ImGui::EndChild();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void yeniden_tara_dugmesi(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 bas = ImGui::GetCursorPos();
    const float sag = bas.x + ImGui::GetContentRegionAvail().x;
    // While a scan runs the spinner replaces the button, so no second scan can be asked for here.
    // The dummy of 28 keeps the height of the header's line.
    if (p.ag_taraniyor) {
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // `sag - bas.x` is the free width, added to the screen position because the draw list
        // works in screen coordinates. The 7 is half the spinner, so it ends at the right edge.
        donen_cark(ImVec2(a.x + sag - bas.x - 7, a.y + 14), 14, pal.vurgu);
        p.baglam->yeniden_ciz(std::chrono::milliseconds(50));
        ImGui::Dummy(ImVec2(0, 28));
        return;
    }
    const Dugme d = kucuk_dugme(pal, "Yeniden tara");
    ImGui::SetCursorPosX(sag - dugme_boyutu(d).x);
    if (ekle(d).tiklandi) istekler.push_back(AgiYenidenTara{});
}

void ag_basligi(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    constexpr float SATIR = 28;
    const ImVec2 bas = ImGui::GetCursorPos(), a = ImGui::GetCursorScreenPos();
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 m = metin_boyutu(Aile::Kalin, 21, "Bu ağda");
    // Drawn straight into the draw list, which leaves the cursor where it was; that puts the
    // button on the same line as the title.
    metin_ciz(c, Aile::Kalin, 21, ImVec2(a.x, a.y + (SATIR - m.y) / 2), pal.yazi, "Bu ağda");
    const std::string sayi = std::to_string(p.ag_listesi.size()) + " bilgisayar";
    const ImVec2 sm = metin_boyutu(Aile::Orantili, 12.5f, sayi);
    metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(a.x + m.x + 8, a.y + (SATIR - sm.y) / 2), pal.yazi_soluk, sayi);
    yeniden_tara_dugmesi(p, pal, istekler);
    ImGui::SetCursorPos(ImVec2(bas.x, bas.y + SATIR));
    ImGui::Dummy(ImVec2(0, 0));
}

void son_baglantilar_listesi(float genislik, const Palet& pal, AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    (void)genislik;  // the column's region has that width already
    ImGui::Dummy(ImVec2(0, 26));
    etiket("Son bağlantılar", Aile::Kalin, 21, pal.yazi);
    etiket("Bu bilgisayardan yapılan son 12 bağlantı · tıklayınca yeniden bağlanır", Aile::Orantili, 12.5f,
           pal.yazi_soluk);
    ImGui::Dummy(ImVec2(0, 10));
    if (p.son_baglantilar.empty()) etiket("Henüz bağlantı yok.", Aile::Orantili, 13, pal.yazi_soluk);
    const std::uint64_t simdi = simdi_unix();
    // Draws all entries held; the 12 in the text above is not applied here, so it has to agree
    // with the code that fills the list.
    for (std::size_t i = 0; i < p.son_baglantilar.size(); ++i) {
        const SonBaglanti& s = p.son_baglantilar[i];
        ImGui::PushID(int(i));
        const bool tik = baglanti_satiri(pal, s.ad, std::string(tur_kisaltmasi(s.tur)) + " · " + s.hedef,
                                         ne_zaman(s.zaman, simdi), CevrimiciDurum::Bilinmiyor);
        ImGui::PopID();
        // The same call that son_kartlari uses to build its cards, here with the page's own list
        // of requests.
        if (tik) baglanti_satiri_ac(p, s, istekler);
    }
    ImGui::Dummy(ImVec2(0, 26));
    ag_basligi(p, pal, istekler);
    ImGui::Dummy(ImVec2(0, 8));
    if (p.ag_listesi.empty()) etiket("Bu ağda açık Norvu Vezarov bulunamadı.", Aile::Orantili, 13, pal.yazi_soluk);
    for (std::size_t i = 0; i < p.ag_listesi.size(); ++i) {
        const AgBilgisayari& a = p.ag_listesi[i];
        const std::string numara = cekirdek::numara_bicimle(a.numara);
        ImGui::PushID(int(i));
        const bool tik = baglanti_satiri(pal, a.ad, numara + " · " + a.adres.address().to_string(), std::nullopt,
                                         CevrimiciDurum::Cevrimici);
        ImGui::PopID();
        // The same request as on the network cards: the formatted number as the target, with the
        // computer's name.
        if (tik) istekler.push_back(HedefeBaglan{numara, a.ad});
    }
    ImGui::Dummy(ImVec2(0, 20));
}

void gecmis_sayfasi_ciz(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const ImVec2 alan = ImGui::GetContentRegionAvail();
    const float sutun = gecmis_sutun_genisligi(alan.x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    // A region 1000 wide gives a column of 860 and margins of 70; one narrower than 420 gets
    // margins of 0.
    if (bolge_ac("gecmis", alan, ImVec2(std::max((alan.x - sutun) / 2, 0.f), 0)))
        son_baglantilar_listesi(sutun, pal, p, istekler);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

}  // namespace uygulama::arayuz
