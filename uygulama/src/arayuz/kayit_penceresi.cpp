/*
 * Draws two address-book dialogs, one to add or edit a record and one to import records from a
 * CSV, and holds the rules that turn typed text into a record. The record dialog works on a
 * KayitFormu: it is filled from an existing record or left blank, the fields edit it frame by
 * frame, and kaydedilecek_icerik cleans a copy of it only when saving. Port and password live in
 * the form as plain text until then. Both dialogs start their job only after the button, the
 * content check and defter_yazilabilir all agree, and set their waiting flag before the job is
 * handed over.
 */
#include "arayuz/kayit_penceresi.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <set>

#include "gorsel/bilesenler.hpp"
#include "arayuz/diyalog.hpp"
#include "arayuz/gorev.hpp"
#include "gorsel/odak.hpp"
#include "arayuz/pencereler.hpp"
#include "kayit/metin.hpp"
#include "sistem/dosya_secici.hpp"

namespace uygulama::arayuz {

namespace {

using namespace std::chrono_literals;

// The port is kept as text because it is copied straight into the form's port field; an empty
// string means the type starts with no port.
struct TurKarti {
    BaglantiTuru tur;
    const char* baslik;
    const char* alt;
    const char* port;
};
constexpr TurKarti TUR_KARTLARI[] = {
    {BaglantiTuru::Desk, "Norvu Vezarov", "Numara ya da takma ad", ""},
    {BaglantiTuru::Rdp, "Uzak Masaüstü", "RDP · Windows", "3389"},
    {BaglantiTuru::Ssh, "SSH", "Linux, cihazlar", "22"},
};

// Desk leaves the switch through break and takes the final return, so every path returns a word.
const char* tur_sozcugu(BaglantiTuru t) {
    switch (t) {
        case BaglantiTuru::Rdp: return "RDP";
        case BaglantiTuru::Ssh: return "SSH";
        case BaglantiTuru::Desk: break;
    }
    return "BV";
}

// A static object, so the returned reference stays valid after the call; it lets the record dialog
// draw when there is no address-book view.
const DefterGorunumu& bos_gorunum() {
    static const DefterGorunumu g;
    return g;
}

}  // namespace

// Without content the form keeps its defaults. The port is turned into text here because the field
// edits text; port_metni_coz turns it back when saving.
KayitFormu kayit_formu_kur(std::optional<std::string> grup, std::optional<KayitIcerik> icerik) {
    KayitFormu f;
    if (icerik) f.icerik = std::move(*icerik);
    if (f.icerik.port) f.port_metni = std::to_string(*f.icerik.port);
    f.grup = std::move(grup);
    return f;
}

// The password is read from the record itself into its own text field. An empty stored password
// counts as none, and the id is what marks the form as an edit rather than a new record.
KayitFormu kayit_formu_kayittan(const GorunumKaydi& k) {
    KayitFormu f = kayit_formu_kur(k.grup, depo_icerik_kopyala(k.icerik));
    f.id = k.id;
    if (k.icerik.sifre && !k.icerik.sifre->empty()) f.sifre_metni = *k.icerik.sifre;
    return f;
}

// Reads a port from typed text: outer blanks and one leading "+" are dropped, so " +3389" gives
// 3389. Blank text, any other character and values above 65535 give no port, while "0" is accepted
// as 0.
std::optional<std::uint16_t> port_metni_coz(std::string_view metin) {
    std::string_view s = bosluk_kirp(metin);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        // Checked after each digit, so v is at most 65535 before the next multiplication and a
        // very long text cannot overflow it.
        if (v > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(v);
}

// Name and address must hold more than blanks. The port takes no part, so an unreadable one does
// not disable the button.
bool kayit_kaydedilebilir(const KayitFormu& f) {
    return !bosluk_kirp(f.icerik.ad).empty() && !bosluk_kirp(f.icerik.adres).empty();
}

// Builds the record to store without changing the form, so the fields keep the user's text while
// the job runs. Name, address and user name are trimmed; a user name of only blanks becomes none.
KayitIcerik kaydedilecek_icerik(const KayitFormu& f) {
    KayitIcerik i = depo_icerik_kopyala(f.icerik);
    i.ad = std::string(bosluk_kirp(i.ad));
    i.adres = std::string(bosluk_kirp(i.adres));
    i.port = port_metni_coz(f.port_metni);
    // The password is not trimmed, since blanks may belong to it.
    i.sifre = f.sifre_metni.empty() ? std::nullopt : std::optional<std::string>(f.sifre_metni);
    // Only Desk records carry a password. The typed one stays in the form, so switching to RDP and
    // back before saving does not lose it.
    if (i.tur != BaglantiTuru::Desk) i.sifre.reset();
    if (i.kullanici) {
        const std::string_view ad = bosluk_kirp(*i.kullanici);
        i.kullanici = ad.empty() ? std::nullopt : std::optional<std::string>(ad);
    }
    // The port and user name fields are hidden for Desk, so values left over from another type
    // must not be saved unseen.
    if (i.tur == BaglantiTuru::Desk) {
        i.port.reset();
        i.kullanici.reset();
    }
    return i;
}

// Choosing the current type again returns early and keeps a port typed by hand. A real change
// overwrites the port text with the new type's default: from RDP with "3390" to SSH gives "22",
// and to Desk gives an empty text.
void tur_sec(KayitFormu& f, BaglantiTuru tur) {
    if (f.icerik.tur == tur) return;
    f.icerik.tur = tur;
    for (const auto& k : TUR_KARTLARI)
        if (k.tur == tur) f.port_metni = k.port;
}

// The record's own tags come first and in their order, which kayit_etiketleri relies on to remove
// by index. With the record holding "Kasa" and the book "Kasa" and "Sunucu", the chips are "Kasa
// ×" and "+ Sunucu". Names are compared exactly, so a difference in case makes two tags.
std::vector<EtiketCipi> kayit_etiket_cipleri(const std::vector<std::string>& etiketler, const DefterGorunumu& g) {
    std::vector<EtiketCipi> c;
    for (const auto& ad : etiketler) c.push_back({ad + "  ×", ad, etiket_rengi(g, ad), true});
    for (const auto& e : g.etiketler)
        if (std::find(etiketler.begin(), etiketler.end(), e.ad) == etiketler.end())
            c.push_back({"+ " + e.ad, e.ad, e.renk, false});
    return c;
}

// Counts distinct branch names; rows without a branch add nothing. The set holds views into the
// rows, which outlive it, so no name is copied.
std::size_t csv_sube_sayisi(const std::vector<CsvSatiri>& satirlar) {
    std::set<std::string_view> adlar;
    for (const auto& s : satirlar)
        if (!s.sube.empty()) adlar.insert(s.sube);
    return adlar.size();
}

std::string csv_ozeti(const std::vector<CsvSatiri>& satirlar) {
    return std::to_string(satirlar.size()) + " kayıt, " + std::to_string(csv_sube_sayisi(satirlar)) + " şube bulundu.";
}

std::string csv_onizleme_satiri(const CsvSatiri& s) {
    std::string r = std::string(tur_sozcugu(s.icerik.tur)) + " · " + s.icerik.ad + " · " + s.icerik.adres + " ";
    if (!s.sube.empty()) r += "· " + s.sube;
    return gosterilecek_metin(r);
}

// ---------------------------------------------------------------- drawing

void sube_secenekleri(std::optional<std::string>& grup, const std::vector<std::pair<std::string, std::string>>& subeler) {
    // An empty grup means the record has no branch, so this row is highlighted exactly when no
    // branch is chosen.
    if (ImGui::Selectable("Şubesiz", !grup)) grup.reset();
    for (const auto& [id, ad] : subeler) {
        // The branch id keeps two branches with the same displayed name apart for ImGui.
        ImGui::PushID(id.c_str());
        if (ImGui::Selectable(gosterilecek_metin(ad).c_str(), grup == id)) grup = id;
        ImGui::PopID();
    }
}

void tur_secici(KayitFormu& f, const Palet& pal) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    // Three cards leave two gaps of 8, hence the 16 taken off before dividing.
    const float w = (ImGui::GetContentRegionAvail().x - 16) / 3;
    for (const auto& k : TUR_KARTLARI) {
        // All cards use the button label "kart", so the title must be pushed to give each its own
        // ID.
        ImGui::PushID(k.baslik);
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const bool tik = ImGui::InvisibleButton("kart", ImVec2(w, 52));
        if (odak_dugmesi(a, ImVec2(a.x + w, a.y + 52), 10) || tik) tur_sec(f, k.tur);
        // Read after tur_sec, so a card just chosen is already painted as selected in this frame.
        const bool secili = f.icerik.tur == k.tur;
        ImDrawList* c = ImGui::GetWindowDrawList();
        const ImVec2 b(a.x + w, a.y + 52);
        c->AddRectFilled(a, b, (secili ? pal.vurgu_zemin : pal.yuzey).im(), 10);
        c->AddRect(a, b, (secili ? pal.vurgu : pal.kenar).im(), 10, 0, secili ? 1.5f : 1);
        const ImVec2 bm = metin_boyutu(Aile::Kalin, 13, k.baslik), am = metin_boyutu(Aile::Orantili, 12, k.alt);
        metin_ciz(c, Aile::Kalin, 13, ImVec2(a.x + 12, a.y + 18 - bm.y / 2), pal.yazi, k.baslik);
        metin_ciz(c, Aile::Orantili, 12, ImVec2(a.x + 12, a.y + 36 - am.y / 2), pal.yazi_soluk, k.alt);
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
        ImGui::SameLine();
    }
    // The loop ends with SameLine after the last card; this ends the row so that what follows
    // starts below it.
    ImGui::NewLine();
    ImGui::PopStyleVar();
}

// Cells are filled left to right, two per row: a row of labels, then a row of fields, twice.
// Adding or dropping a cell shifts everything after it, which is why Desk still fills the port's
// two cells with empty labels.
void kayit_alanlari(KayitFormu& f, const DefterGorunumu& g, const Palet& pal) {
    const bool desk = f.icerik.tur == BaglantiTuru::Desk;
    // The fields fill their columns: the grid ends where the rows under it end.
    // Two equal columns across the dialog's whole content width (the dialog sizes itself to its
    // content, so the table is given that width rather than asked for it).
    if (!ImGui::BeginTable("kayit-alanlar", 2, ImGuiTableFlags_SizingStretchSame,
                           ImVec2(ImGui::GetContentRegionAvail().x, 0)))
        return;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
    auto hucre = [] { ImGui::TableNextColumn(); };
    hucre();
    alan_etiketi(pal, "Ad");
    hucre();
    alan_etiketi(pal, "Şube");
    hucre();
    metin_alani("##kayit-ad", f.icerik.ad, {"QRM-KASA-01", 0, ImVec2(10, 7), Aile::Orantili, 13.5f, false, 0});
    hucre();
    // A width of -FLT_MIN stretches the combo to the right edge of its cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##kayit-sube", gosterilecek_metin(sube_adi(g.subeler, f.grup)).c_str())) {
        sube_secenekleri(f.grup, g.subeler);
        ImGui::EndCombo();
    }
    hucre();
    alan_etiketi(pal, desk ? "Numara, takma ad ya da IP" : "Adres");
    hucre();
    alan_etiketi(pal, desk ? "" : "Port");
    hucre();
    metin_alani("##kayit-adres", f.icerik.adres, {nullptr, 0, ImVec2(10, 7), Aile::Esaralikli, 13, false, 0});
    hucre();
    if (!desk) metin_alani("##kayit-port", f.port_metni, {nullptr, 0, ImVec2(10, 7), Aile::Esaralikli, 13, false, 0});
    else alan_etiketi(pal, "");
    ImGui::PopStyleVar();
    ImGui::EndTable();
}

// Draws the tag chips and the new-tag field in a wrapping row. Clicks are only noted during the
// loop and applied at the end, so the tag list does not change while its chips are being drawn.
void kayit_etiketleri(KayitFormu& f, const DefterGorunumu& g, const Palet& pal) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    const float sag = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    bool ilk = true;
    // A wrapping row: each piece goes on this line when it fits, else on the next.
    auto yer_ac = [&](float w) {
        if (!ilk) {
            ImGui::SameLine();
            // SameLine has already moved the cursor behind the previous piece, so its position
            // plus the width tells whether the piece would pass the right edge.
            if (ImGui::GetCursorScreenPos().x + w > sag) ImGui::NewLine();
        }
        ilk = false;
    };
    std::optional<std::size_t> cikar;
    std::optional<std::string> ekle_ad;
    const auto cipler = kayit_etiket_cipleri(f.icerik.etiketler, g);
    for (std::size_t i = 0; i < cipler.size(); ++i) {
        const auto& c = cipler[i];
        const std::string metin = gosterilecek_metin(c.metin);
        yer_ac(secim_cipi_genisligi(metin, true));
        ImGui::PushID(static_cast<int>(i));
        const auto y = secim_cipi(pal, metin, false, etiket_renkleri(c.renk, pal.koyu).first);
        ImGui::PopID();
        if (c.kaldirir && y.uzerinde) ImGui::SetTooltip("%s", "Çıkar");
        if (y.tiklandi) {
            if (c.kaldirir && !cikar) cikar = i;
            else if (!c.kaldirir && !ekle_ad) ekle_ad = c.ad;
        }
    }
    yer_ac(120);
    if (metin_alani("##yeni-etiket", f.yeni_etiket, {"Yeni etiket…", 120, ImVec2(8, 5), Aile::Orantili, 13.5f, false, 0})) {
        const std::string temiz(bosluk_kirp(f.yeni_etiket));
        // Blank text adds no tag and leaves the field as it is.
        if (!temiz.empty()) {
            f.icerik.etiketler.push_back(temiz);
            f.yeni_etiket.clear();
        }
    }
    ImGui::PopStyleVar();
    // The chip index equals the tag index because the record's tags lead the chip list. A tag
    // added just above went to the end, so it does not shift the index.
    if (cikar && *cikar < f.icerik.etiketler.size()) f.icerik.etiketler.erase(f.icerik.etiketler.begin() + static_cast<long>(*cikar));
    else if (ekle_ad) f.icerik.etiketler.push_back(*ekle_ad);
}

void kayit_penceresi(AnaPencere& p, const Palet& pal, KayitDuzenle& d, bool& kapat) {
    KayitFormu& f = d.form;
    const DefterGorunumu& g = p.defter_gorunumu ? *p.defter_gorunumu : bos_gorunum();
    // Taken before the branch combo is drawn, so a newly chosen branch appears in the title on the
    // next frame.
    const std::string sube = gosterilecek_metin(sube_adi(g.subeler, f.grup));
    diyalog_basligi(pal, (f.id ? "Kaydı düzenle · " : "Kayıt ekle · ") + sube);
    ImGui::Dummy(ImVec2(0, 10));
    tur_secici(f, pal);
    ImGui::Dummy(ImVec2(0, 8));
    kayit_alanlari(f, g, pal);
    ImGui::Dummy(ImVec2(0, 4));
    if (f.icerik.tur != BaglantiTuru::Desk) {
        alan_etiketi(pal, "Kullanıcı adı (isteğe bağlı)");
        // The field needs a plain string, while the form holds an optional. Blank text goes back
        // as none; other text is kept with its blanks until saving trims it.
        std::string kullanici = f.icerik.kullanici.value_or("");
        metin_alani("##kayit-kullanici", kullanici, {nullptr, 0, ImVec2(10, 7), Aile::Esaralikli, 13, false, 0});
        if (bosluk_kirp(kullanici).empty()) f.icerik.kullanici.reset();
        else f.icerik.kullanici = std::move(kullanici);
        sarili_metin(f.icerik.tur == BaglantiTuru::Rdp
                         ? "Şifre saklanmaz: Uzak Masaüstü istemcisi (xfreerdp) her bağlantıda sorar."
                         : "Şifre saklanmaz: ssh her bağlantıda sorar ya da anahtarınızı kullanır.",
                     12, pal.yazi_soluk);
    } else {
        alan_etiketi(pal, "Kalıcı şifre (isteğe bağlı; adres defterinde şifreli saklanır, sunucu göremez)");
        metin_alani("##kayit-sifre", f.sifre_metni, {nullptr, 0, ImVec2(10, 7), Aile::Orantili, 13.5f, true, 0});
    }
    ImGui::Dummy(ImVec2(0, 6));
    alan_etiketi(pal, "Etiketler");
    kayit_etiketleri(f, g, pal);
    hata_satiri(pal.hata, f.hata_yazisi);
    // While the job runs, frames are requested at 33 ms, about 30 a second, so the dialog keeps
    // being drawn without user input.
    if (f.bekliyor) p.baglam->yeniden_ciz(33ms);
    const auto s = dugme_satiri(pal, "Kaydet", kayit_kaydedilebilir(f), f.bekliyor);
    // defter_yazilabilir stands last, so it is asked only after a real press on a form that can be
    // saved, and it is given the form's error text. Saving does not close the dialog here; only
    // Vazgeç sets kapat.
    if (s.birincil && kayit_kaydedilebilir(f) && defter_yazilabilir(p, f.hata_yazisi)) {
        f.bekliyor = true;
        f.hata_yazisi.reset();
        defter_isi_kaydet(p, f.id, f.grup, kaydedilecek_icerik(f));
    }
    if (s.vazgec) kapat = true;
}

void csv_dosyasi_sec(CsvIceAktar& d, const Palet& pal) {
    if (ekle(buyuk_dugme(pal, "Dosya seç…")).tiklandi) {
        const auto secilen = sistem::dosya_sec("CSV'den içe aktar", sistem::DosyaSuzgeci{"CSV", {"csv", "txt"}});
        // A chosen file replaces the whole state, so rows and error of an earlier file go with it;
        // a cancelled picker leaves everything as it was.
        if (secilen) d = CsvIceAktar{csv_onizleme(*secilen), false};
    }
    ImGui::SameLine();
    const float y = ImGui::GetCursorPosY();
    // Centres the file name beside the button, taken as 36 high: a text 16 high is moved down by
    // 10.
    ImGui::SetCursorPosY(y + (36 - metin_boyutu(Aile::Orantili, 12, "A").y) / 2);
    etiket(d.onizleme.dosya.empty() ? "Dosya seçilmedi" : gosterilecek_metin(d.onizleme.dosya), Aile::Orantili, 12,
           pal.yazi_soluk);
}

void csv_penceresi(AnaPencere& p, const Palet& pal, CsvIceAktar& d, bool& kapat) {
    diyalog_basligi(pal, "CSV'den içe aktar");
    sarili_metin("Sütunlar: ad, şube, numara (ya da adres/IP); isteğe bağlı tür (RDP/SSH), port, kullanıcı, etiketler (| ile "
                 "ayrılır). Olmayan şubeler açılır. Dosyayı pencereye de sürükleyebilirsiniz.",
                 12.5f, pal.yazi_soluk);
    ImGui::Dummy(ImVec2(0, 10));
    csv_dosyasi_sec(d, pal);
    const auto& satirlar = d.onizleme.satirlar;
    if (!satirlar.empty()) {
        ImGui::Dummy(ImVec2(0, 6));
        etiket(csv_ozeti(satirlar), Aile::Orantili, 13, pal.yazi);
        // Only the first CSV_ONIZLEME_SATIRI rows are listed, but the summary above counts all of
        // them and the job below receives all of them.
        for (std::size_t i = 0; i < satirlar.size() && i < CSV_ONIZLEME_SATIRI; ++i)
            etiket(csv_onizleme_satiri(satirlar[i]), Aile::Orantili, 12, pal.yazi_soluk);
    }
    hata_satiri(pal.hata, d.onizleme.hata);
    if (d.bekliyor) p.baglam->yeniden_ciz(33ms);
    const auto s = dugme_satiri(pal, satirlar.empty() ? std::string("Kayıtları ekle") : std::to_string(satirlar.size()) + " kaydı ekle",
                                !satirlar.empty(), d.bekliyor);
    // The same order as when saving a record: press, content, then write permission, with the
    // preview's error line taking the message. The old error is cleared before the job starts.
    if (s.birincil && !satirlar.empty() && defter_yazilabilir(p, d.onizleme.hata)) {
        d.bekliyor = true;
        d.onizleme.hata.reset();
        defter_isi_csv(p, satirlar);
    }
    if (s.vazgec) kapat = true;
}

}  // namespace uygulama::arayuz
