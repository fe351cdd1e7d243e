/*
 * Draws the approval window or the session strip into one ImGui window that fills the host window,
 * then works out which size, place, visibility and focus commands the host window needs.
 * tepsi_pencerelerini_ciz runs a frame: the form is drawn first, because only drawing tells how
 * wide the strip wants to be and whether a drag goes on, and pencereyi_yerlestir then compares
 * that with the form and width last placed. Both halves share TepsiUygulamasi, which holds the
 * drag's start, the last form and the request on screen. Drawing is in GUI points, while the host
 * reports its place and the pointer in pixels.
 */
#include "tepsi/pencereler.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gorsel/bilesenler.hpp"
#include "gorsel/onay.hpp"
#include "kayit/metin.hpp"

namespace uygulama::tepsi {

using gorsel::Aile;
using gorsel::Rgba;

namespace {

constexpr Rgba BEYAZ{255, 255, 255, 255};

// Rounds to the nearest whole point, for negative places too, where a plain cast would cut toward
// zero.
int yuvarla(float v) { return int(std::lround(v)); }

// Sizes, places and shows the strip. It reads u.son_kip, so the caller may update that only
// afterwards.
void seridi_yerlestir(TepsiUygulamasi& u, const YerlesimGirdisi& g, Yerlesim& y) {
    float sol = 0;
    // A strip already on screen keeps its left edge and changes its width to the right. The
    // remembered fraction counts only when the strip appears or the host reports no place. dis->x
    // is in pixels: 1500 at a ratio of 1.5 is 1000 points.
    if (u.son_kip == TepsiKipi::Serit && g.pencere.dis) {
        sol = g.pencere.dis->x / std::max(g.pencere.piksel_orani, 0.01f);
    } else {
        const double f = g.kesir_oku ? g.kesir_oku() : 0.5;
        sol = serit_sol_kenari(g.alan, g.istenen_genislik, f);
    }
    y.komutlar.emplace_back(std::in_place_type<gorsel::Boyut>, yuvarla(g.istenen_genislik), int(SERIT_YUKSEKLIGI));
    y.komutlar.emplace_back(std::in_place_type<gorsel::Konum>, yuvarla(sol), yuvarla(g.alan.ust));
    y.komutlar.emplace_back(std::in_place_type<gorsel::Gorunur>, true);
}

}  // namespace

// Turns the difference between the wanted form and u.son_kip into commands, in the order they are
// sent. In u it changes only gizleme_sayaci, son_kip and son_genislik.
Yerlesim pencereyi_yerlestir(TepsiUygulamasi& u, const YerlesimGirdisi& g) {
    Yerlesim y;
    if (g.kip == TepsiKipi::Gizli) {
        // The counter is only run down here, not refilled: while it is above zero, each hidden
        // frame takes one off, repeats the hide command and asks for another frame 150 ms later.
        if (u.gizleme_sayaci > 0) {
            --u.gizleme_sayaci;
            y.komutlar.emplace_back(std::in_place_type<gorsel::Gorunur>, false);
            y.sonraki_kare = std::chrono::milliseconds(150);
        } else if (u.son_kip == TepsiKipi::Gizli && g.pencere.gorunur) {
            // Shown by someone else while there is nothing to show.
            y.komutlar.emplace_back(std::in_place_type<gorsel::Gorunur>, false);
        }
        if (u.son_kip != TepsiKipi::Gizli) {
            y.komutlar.emplace_back(std::in_place_type<gorsel::Gorunur>, false);
            u.son_kip = TepsiKipi::Gizli;
        }
        return y;
    }
    if (g.kip == u.son_kip) {
        // Compared with the width last placed, not the last frame's, so small changes add up:
        // three steps of 0.4 make 1.2 and place the strip. During a drag son_genislik stays as it
        // is, and the pending width is applied in the frame that ends the drag.
        if (g.kip == TepsiKipi::Serit && std::fabs(g.istenen_genislik - u.son_genislik) > 1 && !g.surukleniyor) {
            seridi_yerlestir(u, g, y);
            u.son_genislik = g.istenen_genislik;
        }
        return y;
    }
    if (g.kip == TepsiKipi::OnayPenceresi) {
        const Nokta n = onay_penceresi_konumu(g.alan);
        y.komutlar.emplace_back(std::in_place_type<gorsel::Boyut>, int(ONAY_GENISLIGI), int(ONAY_YUKSEKLIGI));
        y.komutlar.emplace_back(std::in_place_type<gorsel::Konum>, yuvarla(n.x), yuvarla(n.y));
        y.komutlar.emplace_back(std::in_place_type<gorsel::Gorunur>, true);
        y.komutlar.emplace_back(std::in_place_type<gorsel::Odakla>);
    } else {
        seridi_yerlestir(u, g, y);
    }
    // Set only after seridi_yerlestir has looked at the old form; any sooner, a strip that has
    // just appeared would count as already there and take over the approval window's place.
    u.son_kip = g.kip;
    u.son_genislik = g.istenen_genislik;
    return y;
}

// The terms follow the steps seridi_ciz takes from left to right and must change together with
// them; the last 30 + 12 are the button and its right margin. Without a logo or a pill, a name of
// 100 and a clock of 50 give 14 + 18 + 100 + 9 + 50 + 14 + 42 = 247.
float serit_genisligi(float ad_genisligi, float saat_genisligi, std::optional<float> hap_genisligi, bool logolu) {
    float x = logolu ? 56 : 14;
    x += 18 + ad_genisligi + 9 + saat_genisligi + 14;
    if (hap_genisligi) x += *hap_genisligi + 14;
    return std::max(SERIT_EN_AZ_GENISLIGI, x + 30 + 12);
}

namespace {

using Parca = std::pair<std::string_view, Rgba>;

// Words laid out left to right, wrapped at `genislik` (a word wider than a line breaks between its
// characters); the height they take. Drawn only with a draw list.
float akan_metin(ImDrawList* c, ImVec2 sol_ust, float genislik, float px, std::initializer_list<Parca> parcalar) {
    float x = 0, y = 0;
    const float satir = gorsel::metin_boyutu(Aile::Orantili, px, "Ag").y;
    // Places one piece and moves x on. Measuring and drawing take the same path, so the height
    // found with a null draw list is the one the drawn text takes.
    auto koy = [&](std::string_view parca, Rgba renk) {
        const float w = gorsel::metin_boyutu(Aile::Orantili, px, parca).x;
        if (c) gorsel::metin_ciz(c, Aile::Orantili, px, ImVec2(sol_ust.x + x, sol_ust.y + y), renk, parca);
        x += w;
    };
    for (const auto& [metin, renk] : parcalar) {
        std::size_t i = 0;
        while (i < metin.size()) {
            // One word with the space before it.
            std::size_t j = metin.find(' ', i + 1);
            if (j == std::string_view::npos) j = metin.size();
            std::string_view sozcuk = metin.substr(i, j - i);
            i = j;
            // A word carries its leading space ("ali bey" is "ali" and " bey"), which is dropped
            // at the start of a new line. The x > 0 test keeps a word too wide for any line from
            // leaving an empty one above it.
            if (x > 0 && x + gorsel::metin_boyutu(Aile::Orantili, px, sozcuk).x > genislik) {
                x = 0, y += satir;
                if (sozcuk.front() == ' ') sozcuk.remove_prefix(1);
            }
            // What still does not fit goes on character by character.
            while (!sozcuk.empty() && x + gorsel::metin_boyutu(Aile::Orantili, px, sozcuk).x > genislik) {
                std::size_t n = 0;
                while (n < sozcuk.size()) {
                    const std::size_t k = n + skaler_boyu(sozcuk, n);
                    // The n > 0 test takes at least one whole character, so the outer loop moves
                    // on even when the width holds none.
                    if (n > 0 && x + gorsel::metin_boyutu(Aile::Orantili, px, sozcuk.substr(0, k)).x > genislik) break;
                    n = k;
                }
                koy(sozcuk.substr(0, n), renk);
                sozcuk.remove_prefix(n);
                x = 0, y += satir;
            }
            koy(sozcuk, renk);
        }
    }
    return y + satir;
}

void onay_penceresini_ciz(TepsiUygulamasi& u, gorsel::Baglam& bg, Saat::time_point simdi) {
    const auto& r = u.renkler;
    const OnayYerlesimi& y = ONAY_YERLESIMI;
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetWindowPos();
    c->AddRectFilled(o, ImVec2(o.x + ONAY_GENISLIGI, o.y + ONAY_YUKSEKLIGI), r.yuzey.im());
    // A copy, because onay_yanitla clears u.bekleyen from inside this function. The caller has
    // checked that it is set.
    const BekleyenOnay b = *u.bekleyen;
    const std::string ad = gorsel::arayan_adi(b.ad);

    // The title row: the initials' disc, then the title column.
    ImGui::SetCursorPos(ImVec2(22, 22));
    const ImVec2 d = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(40, 40));
    c->AddCircleFilled(ImVec2(d.x + 20, d.y + 20), 20, r.vurgu.im(), 48);
    const std::string harfler = gorsel::bas_harfler(ad);
    const ImVec2 hb = gorsel::metin_boyutu(Aile::Kalin, 14, harfler);
    gorsel::metin_ciz(c, Aile::Kalin, 14, ImVec2(d.x + 20 - hb.x / 2, d.y + 20 - hb.y / 2), BEYAZ, harfler);
    ImGui::SameLine(0, 4);
    ImGui::BeginGroup();
    gorsel::onay_basligi(r.yazi, r.yazi_soluk);
    ImGui::EndGroup();

    // The question, in the largest size that fits its place; no name can push what is below it.
    const std::string adi = gorsel::onay_adi(b.ad);
    const std::initializer_list<Parca> soru{
        {gorsel::ONAY_ADI_ONCESI, r.yazi_ikincil}, {adi, r.yazi}, {gorsel::ONAY_ADI_SONRASI, r.yazi_ikincil}};
    const float genislik = ONAY_GENISLIGI - 44;
    float px = 14.5f;
    // Tries the sizes from large to small. If even 11.5 needs more than the 54 points, that size
    // stays and the clip rectangle cuts off the rest.
    for (float aday : {14.5f, 13.5f, 12.5f, 11.5f}) {
        px = aday;
        if (akan_metin(nullptr, ImVec2(0, 0), genislik, px, soru) <= y.soru_yuksekligi) break;
    }
    c->PushClipRect(ImVec2(o.x + 22, o.y + y.soru_ust), ImVec2(o.x + 22 + genislik, o.y + y.soru_ust + y.soru_yuksekligi), true);
    akan_metin(c, ImVec2(o.x + 22, o.y + y.soru_ust), genislik, px, soru);
    c->PopClipRect();
    // Beside the name what the host has seen itself: where the connection comes from.
    if (const std::string adres = gorsel::onay_adres_metni(b.adres); !adres.empty()) {
        // Clipped to the strip between 130 and 149, so a long address ends at the margin and
        // cannot run into the countdown.
        c->PushClipRect(ImVec2(o.x + 22, o.y + y.adres_ust), ImVec2(o.x + 22 + genislik, o.y + y.geri_sayim_ust), true);
        gorsel::metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(o.x + 22, o.y + y.adres_ust), r.yazi, adres);
        c->PopClipRect();
    }
    // Counted from alindi, not gosterildi: a request that waited 12 s behind another opens with
    // 18.
    gorsel::metin_ciz(c, Aile::Orantili, 12.5f, ImVec2(o.x + 22, o.y + y.geri_sayim_ust), r.yazi_soluk,
                      std::to_string(geri_sayim(simdi - b.alindi)) + " sn içinde yanıt verilmezse bağlantı reddedilir");

    ImGui::SetCursorPos(ImVec2(22, y.dugme_ust));
    const bool etkin = gorsel::onay_yanitlanabilir(b.gosterildi, simdi);
    // Asks for a frame when the buttons' guard time ends. Rounded up, since a frame a fraction of
    // a millisecond early could still find them disabled.
    if (!etkin) bg.yeniden_ciz(std::chrono::ceil<std::chrono::milliseconds>(b.gosterildi + gorsel::ONAY_KORUMASI - simdi));
    // The id goes along with the press, so that onay_yanitla can tell whether it still belongs to
    // the request on screen.
    if (const auto izin = gorsel::onay_dugmeleri(r, b.kimlik, etkin)) onay_yanitla(u, b.kimlik, *izin);
}

// The transfer pill's text and percentage while a transfer runs (incoming first).
struct HapMetni {
    std::string metin;
    unsigned yuzde = 0;
};
std::optional<HapMetni> aktarim_hapi(TepsiUygulamasi& u) {
    if (!u.ayna.aktarim) return std::nullopt;
    auto& a = *u.ayna.aktarim;
    // Read once, so that the test, the text and the percentage of one frame agree.
    const std::uint64_t gb = a.gelen_biten, gt = a.gelen_toplam, vb = a.giden_biten, vt = a.giden_toplam;
    // A direction counts only while its done count is below its total: 50 of 200 shows %25, while
    // a finished one or one without a total gives way to the other direction.
    if (gb < gt)
        return HapMetni{hap_metni("↓ " + gorsel::gosterilecek_metin(adi_kisalt(a.gelen_ad())), gb, gt), aktarim_yuzdesi(gb, gt)};
    if (vb < vt)
        return HapMetni{hap_metni("↑ " + gorsel::gosterilecek_metin(adi_kisalt(a.giden_ad())), vb, vt), aktarim_yuzdesi(vb, vt)};
    return std::nullopt;
}

// The strip; its wanted width.
float seridi_ciz(TepsiUygulamasi& u, gorsel::Baglam& b, const Ekran& e, Saat::time_point simdi) {
    const auto& r = u.renkler;
    ImDrawList* c = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetWindowPos();
    // The window's present width. The wanted width returned below takes effect only through
    // pencereyi_yerlestir, so the button and the drag area go by this one.
    const float W = ImGui::GetWindowWidth();
    c->AddRectFilled(o, ImVec2(o.x + W, o.y + SERIT_YUKSEKLIGI), r.yuzey.im());
    const float orta = o.y + 23;
    float x = 14;
    if (u.logo) {
        // Scaled to 28 points wide with its proportions kept: 64 × 32 becomes 28 × 14. The lower
        // bound keeps a zero width out of the division.
        const float h = 28 * u.logo->yukseklik / std::max(u.logo->genislik, 1.f);
        c->AddImage(u.logo->doku, ImVec2(o.x + 14, orta - h / 2), ImVec2(o.x + 42, orta + h / 2), ImVec2(0, 0),
                    ImVec2(1, 1), IM_COL32(156, 179, 255, 255));
        x = 56;
    }
    c->AddCircleFilled(ImVec2(o.x + x + 4, orta), 7, r.basari.guclu(0.18f).im(), 24);
    c->AddCircleFilled(ImVec2(o.x + x + 4, orta), 4, r.basari.im(), 16);
    const auto bagli = bagli_kisiyi_oku(u.ayna);
    // With nobody connected the name is empty and the strip is drawn all the same.
    const std::string ad = bagli ? gorsel::arayan_adi(bagli->ad) : std::string();
    ImVec2 ab = gorsel::metin_boyutu(Aile::Kalin, 15, ad);
    const auto sn = u.oturum_baslangici
                        ? std::chrono::duration_cast<std::chrono::seconds>(simdi - *u.oturum_baslangici).count()
                        : 0;
    // Cut off at zero before the cast, which would turn a negative time into a huge unsigned
    // number.
    const std::string saat = oturum_saati(std::uint64_t(std::max<long long>(sn, 0)));
    const ImVec2 sb = gorsel::metin_boyutu(Aile::Esaralikli, 13.5f, saat);
    const std::optional<HapMetni> hap = aktarim_hapi(u);
    // The 22 are 11 points on each side of the text, the same 11 it is drawn at below.
    const std::optional<float> hap_genisligi =
        hap ? std::optional<float>(gorsel::metin_boyutu(Aile::Orantili, 13.5f, hap->metin).x + 22) : std::nullopt;
    // The strip never grows past the work area: a wide name gives up its end, the button stays.
    const float fazla = serit_genisligi(ab.x, sb.x, hap_genisligi, u.logo.has_value()) - std::max(e.alan.genislik, SERIT_EN_AZ_GENISLIGI);
    // With an area of 800 and content of 950 the name loses 150 points, and at most its whole
    // width; clock and pill keep theirs. The name is clipped to what is left, and the wanted width
    // is worked out again from it.
    if (fazla > 0) ab.x = std::max(0.f, ab.x - fazla);
    c->PushClipRect(ImVec2(o.x + x + 18, o.y), ImVec2(o.x + x + 18 + ab.x, o.y + SERIT_YUKSEKLIGI), true);
    gorsel::metin_ciz(c, Aile::Kalin, 15, ImVec2(o.x + x + 18, orta - ab.y / 2), r.yazi, ad);
    c->PopClipRect();
    const float saat_x = x + 18 + ab.x + 9;
    gorsel::metin_ciz(c, Aile::Esaralikli, 13.5f, ImVec2(o.x + saat_x, orta - sb.y / 2), r.yazi_soluk, saat);
    x = saat_x + sb.x + 14;

    if (hap) {
        const float pw = *hap_genisligi;
        const ImVec2 mb = gorsel::metin_boyutu(Aile::Orantili, 13.5f, hap->metin);
        c->AddRectFilled(ImVec2(o.x + x, o.y + 10), ImVec2(o.x + x + pw, o.y + 36), r.yuzey_ikincil.im(), 8);
        // The progress bar runs inside the pill with 6 points free on each side: a pill 132 wide
        // at 25 percent gives a bar of 30.
        c->AddRectFilled(ImVec2(o.x + x + 6, o.y + 33),
                         ImVec2(o.x + x + 6 + (pw - 12) * float(hap->yuzde) / 100, o.y + 35), r.vurgu.im(), 1);
        gorsel::metin_ciz(c, Aile::Orantili, 13.5f, ImVec2(o.x + x + 11, orta - mb.y / 2), r.yazi, hap->metin);
    }
    const float istenen = serit_genisligi(ab.x, sb.x, hap_genisligi, u.logo.has_value());

    // The button first: where it lies, the drag area below it does not take the pointer.
    ImGui::SetCursorPos(ImVec2(W - 42, 8));
    const bool kes = ImGui::InvisibleButton("kes", ImVec2(30, 30));
    const bool uzerinde = ImGui::IsItemHovered();
    c->AddRectFilled(ImVec2(o.x + W - 42, o.y + 8), ImVec2(o.x + W - 12, o.y + 38),
                     uzerinde ? IM_COL32(240, 78, 72, 255) : IM_COL32(229, 72, 77, 255), 9);
    c->AddLine(ImVec2(o.x + W - 32.5f, o.y + 17.5f), ImVec2(o.x + W - 21.5f, o.y + 28.5f), IM_COL32_WHITE, 2);
    c->AddLine(ImVec2(o.x + W - 21.5f, o.y + 17.5f), ImVec2(o.x + W - 32.5f, o.y + 28.5f), IM_COL32_WHITE, 2);
    if (uzerinde) ImGui::SetTooltip("%s", "Bağlantıyı kes");
    // Only the request goes out here; the strip stays until the mirror shows nobody connected.
    if (kes) tepsiden_gonder(u, boru::istemciden::Kes{});

    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::InvisibleButton("tut", ImVec2(W, SERIT_YUKSEKLIGI));
    const auto& p = b.pencere_bilgisi();
    const float oran = std::max(p.piksel_orani, 0.01f);
    // A drag rests on two values fixed at its start: the pointer in pixels and the window's left
    // edge in points.
    if (ImGui::IsItemActivated()) {
        u.surukleniyor = true;
        // From the press itself: the pointer may have moved on before this frame.
        u.surukleme_imlec_x = p.sol_basis_x.value_or(e.imlec_x);
        u.surukleme_pencere_x = p.dis ? p.dis->x / oran : 0;
    }
    if (u.surukleniyor && ImGui::IsItemActive()) {
        // Worked out from the drag's start in every frame, so the rounding of the places sent does
        // not add up. The top stays at the work area's upper edge.
        const float sol = surukleme_sol_kenari(e.alan, W, u.surukleme_pencere_x, u.surukleme_imlec_x, e.imlec_x, oran);
        b.komut_gonder(gorsel::Konum{yuvarla(sol), yuvarla(e.alan.ust)});
        u.son_surukleme_x = sol;
    }
    // The release, also after a press without any movement; the place is stored either way.
    if (u.surukleniyor && !ImGui::IsItemActive()) {
        u.surukleniyor = false;
        // The place the last move asked for: the host's report may lag one frame behind it.
        const std::optional<float> sol = u.son_surukleme_x ? u.son_surukleme_x
                                         : p.dis           ? std::optional<float>(p.dis->x / oran)
                                                           : std::nullopt;
        // Stored as a share of the width that W leaves free, so it still fits when the strip or
        // the screen has another size next time.
        if (sol) serit_kesri_yaz(serit_konum_yolu(), surukleme_kesri(e.alan, *sol, W));
        u.son_surukleme_x.reset();
    }
    return istenen;
}

}  // namespace

void tepsi_pencerelerini_ciz(TepsiKipi kip, TepsiUygulamasi& u, gorsel::Baglam& b, const Ekran& e, Saat::time_point simdi) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Without padding, border and rounding, cursor positions count from the window's very corner,
    // as the drawing functions expect. The three are popped together after End.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("tepsi", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus);
    float istenen = SERIT_EN_AZ_GENISLIGI;
    // kip was settled before drawing, so a press answered here changes the form only in a later
    // frame.
    if (kip == TepsiKipi::OnayPenceresi && u.bekleyen) onay_penceresini_ciz(u, b, simdi);
    else if (kip == TepsiKipi::Serit) istenen = seridi_ciz(u, b, e, simdi);
    ImGui::End();
    ImGui::PopStyleVar(3);

    gizle_bayragi().store(kip == TepsiKipi::Gizli);
    // Built after the drawing, since seridi_ciz has just worked out istenen and may have started
    // or ended a drag.
    YerlesimGirdisi g{kip, e.alan, istenen, u.surukleniyor, b.pencere_bilgisi(),
                      [] { return serit_kesri_oku(serit_konum_yolu()); }};
    Yerlesim y = pencereyi_yerlestir(u, g);
    for (auto& k : y.komutlar) b.komut_gonder(std::move(k));
    if (y.sonraki_kare) b.yeniden_ciz(*y.sonraki_kare);
}

}  // namespace uygulama::tepsi
