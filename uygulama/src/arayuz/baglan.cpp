#include "arayuz/baglan.hpp"

#include "arayuz/arama.hpp"
#include "arayuz/bilesenler.hpp"
#include "kayit/metin.hpp"
#include "kimlik/kimlik.hpp"

namespace uygulama::arayuz {

bool sube_suzgeci(const GorunumKaydi& k, std::string_view sube_id) { return k.grup && *k.grup == sube_id; }

bool subesiz_mi(const GorunumKaydi& k) { return !k.grup; }

bool sik_kullanilan_mi(const AnaPencere& p, const GorunumKaydi& k) { return p.sik_kullanilanlar.contains(k.id); }

bool cevrimici_mi(const AnaPencere& p, const GorunumKaydi& k) { return cevrimici_durumu(p, k.icerik) == 1; }

bool arama_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view metin) {
    return bosluk_kirp(metin).empty() || aramaya_uyar(metin, k, sube_adi(g.subeler, k.grup));
}

bool hedef_suzgeci(const DefterGorunumu& g, const GorunumKaydi& k, std::string_view hedef) {
    return aramaya_uyar(hedef, k, sube_adi(g.subeler, k.grup));
}

bool ayni_son_baglanti(const SonBaglanti& s, std::string_view hedef, BaglantiTuru tur) {
    return s.hedef == hedef && s.tur == tur;
}

namespace {

// The host's temporary password, copied under its lock (released before anything is drawn).
std::optional<std::string> gecici_sifre(const AnaPencere& p) {
    if (!p.host_baglantisi || !p.host_baglantisi->gecici) return std::nullopt;
    return p.host_baglantisi->gecici->kopya();
}

// What the identity's copy controls do on a click.
void kimligi_kopyala(const AnaPencere& p, std::vector<SayfaIstegi>& istekler) {
    if (auto metin = kimlik_pano_metni(p)) istekler.push_back(PanoyaKopyala{std::move(*metin), "baglanti"});
}

}  // namespace

std::optional<std::string> kimlik_pano_metni(const AnaPencere& p) {
    if (!p.kendi_numara) return std::nullopt;
    return kopyalama_metni(cekirdek::numara_bicimle(*p.kendi_numara), gecici_sifre(p));
}

bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar, Saat::time_point simdi) {
    return p.kopyalama_zamani && p.kopyalanan == anahtar && simdi - *p.kopyalama_zamani < std::chrono::milliseconds(1500);
}

bool kopyalandi_mi(const AnaPencere& p, std::string_view anahtar) { return kopyalandi_mi(p, anahtar, Saat::now()); }

void kopyala_baglantisi(const AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    const bool kopyalandi = kopyalandi_mi(p, "baglanti");
    if (ekle(yazi_dugmesi(pal.vurgu_yazi, kopyalandi ? "Kopyalandı" : "Kopyala")).tiklandi) kimligi_kopyala(p, istekler);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "ID ve şifreyi kopyalar");
    // The label goes back by itself: a frame when the 1.5 s are over.
    if (kopyalandi) p.baglam->yeniden_ciz(std::chrono::milliseconds(200));
}

}  // namespace uygulama::arayuz
