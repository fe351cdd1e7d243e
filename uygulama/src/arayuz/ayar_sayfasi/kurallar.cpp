// The settings page's rules without drawing: the section index, the working copy, the save and
// its pending step over the pipe, the version texts and the theme previews' geometry.
#include <chrono>
#include <cstdio>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"
#include "calisma/secenekler.hpp"
#include "kayit/ayarlar.hpp"

namespace uygulama::arayuz {

// Hands out a copy of the value that ayar_sekmesi_koy stores, since both use the key "ayar_sekme".
// It is not range-checked here; gosterilen_bolum does that.
std::size_t ayar_sekmesi_al(Baglam& b) { return b.gecici<std::size_t>("ayar_sekme"); }

void ayar_sekmesi_koy(Baglam& b, std::size_t i) { b.gecici<std::size_t>("ayar_sekme") = i; }

// An index past the end becomes 0, so the result can index AYAR_BOLUMLERI: a stored BOLUM_SAYISI
// gives 0, BOLUM_SAYISI - 1 stays.
std::size_t gosterilen_bolum(std::size_t saklanan) { return saklanan < BOLUM_SAYISI ? saklanan : 0; }

// Keeps the last read together with the file's stamp and reads again only when the stamp differs,
// so calling it in each frame costs one stamp check. The reference points into p.ayar_dosyasi, and
// a later call that reads again replaces what it refers to.
const AyarOkumasi& yerel_ayarlar(AnaPencere& p) {
    const DosyaIzi iz = dosya_izi(ayarlar_yolu());
    if (!p.ayar_dosyasi || p.ayar_dosyasi->first != iz) {
        AyarOkumasi o = ayar_dosyasini_oku();
        // The read may put the safe record in place of a damaged file: its own stat is the one to keep.
        p.ayar_dosyasi.emplace(dosya_izi(ayarlar_yolu()), std::move(o));
    }
    return p.ayar_dosyasi->second;
}

namespace {

std::optional<Ayarlar> borudaki_ayarlar(const AnaPencere& p) {
    if (p.host_baglantisi && p.host_baglantisi->boru_istemcisi) return p.host_baglantisi->boru_istemcisi->son_ayarlar.kopya();
    return std::nullopt;
}

}  // namespace

// Settings that came over the pipe win; the local file is looked at only when the pipe has none.
Ayarlar gecerli_ayarlar(AnaPencere& p) {
    if (auto a = borudaki_ayarlar(p)) return *a;
    return yerel_ayarlar(p).ayarlar;
}

std::optional<std::string> guvenli_yedek_metni(AnaPencere& p) {
    // Asks the pipe first, as gecerli_ayarlar does, so the warning appears only when the values
    // shown came from the local file.
    if (borudaki_ayarlar(p)) return std::nullopt;
    const AyarOkumasi& o = yerel_ayarlar(p);
    if (!o.guvenli_yedek) return std::nullopt;
    return "Ayarlarınız değil, güvenli değerler gösteriliyor: " + o.neden +
           ". Şimdilik bağlanırken onay isteniyor; pano, dosya aktarımı ve yönetici yetkisi isteği kapalı. Bu değerler "
           "ancak siz kaydederseniz ayarlarınız olur.";
}

// A draft exists only while it differs from the settings in force. Turning a change back by hand
// therefore drops it, and without a draft the page follows whatever gecerli_ayarlar returns next.
void taslagi_yaz(std::optional<Ayarlar>& taslak, const Ayarlar& kopya, const Ayarlar& gecerli) {
    if (kopya == gecerli)
        taslak.reset();
    else
        taslak = kopya;
}

// Decides without touching the window. A reply with a text is an error and wins over a lost pipe
// or a passed limit; a reply without one means saved and restarts once the pipe is gone or the
// limit has passed. With no reply, a loss is reported before a timeout.
KayitAdimi bekleyen_kayit_adimi(const std::optional<boru::Yanit>& yanit, bool koptu, Saat::duration gecen) {
    const bool sure_doldu = gecen > KAYIT_YANIT_SINIRI;
    if (yanit && yanit->metin) return {KayitAdimi::Afis, *yanit->metin};
    // The host ends the pipe itself 600 ms after its `Tamam`: a window started before that would
    // meet the old host on its way out.
    if (yanit) return koptu || sure_doldu ? KayitAdimi{KayitAdimi::YenidenBaslat, {}} : KayitAdimi{};
    if (koptu) return {KayitAdimi::Afis, "Ayarlar kaydedilemedi: " + std::string(boru::BAGLANTI_KOPTU)};
    // The count is printed as seconds, so KAYIT_YANIT_SINIRI has to be held in seconds for this
    // text to be true.
    if (sure_doldu)
        return {KayitAdimi::Afis, "Ayarlar kaydedilemedi: hizmet " + std::to_string(KAYIT_YANIT_SINIRI.count()) +
                                      " saniye içinde yanıt vermedi"};
    return {};
}

// True tells the caller to restart now. p.ayar_gonderim_zamani marks a save as pending, and an
// error clears it so that the buttons come back.
bool bekleyen_kaydi_uygula(AnaPencere& p, Saat::time_point simdi) {
    if (!p.ayar_gonderim_zamani) return false;
    boru::BoruIstemcisi* b = p.host_baglantisi ? p.host_baglantisi->boru_istemcisi.get() : nullptr;
    // The loss is read before the slot: a `Tamam` that came before it is in the slot by then.
    const bool koptu = b ? b->koptu.load() : false;
    // The slot is copied, not emptied: a success seen while the pipe is still up must be there
    // again on the next pass. Without a client both values stay empty and only the time limit ends
    // the wait.
    const std::optional<boru::Yanit> yanit = b ? b->yanit.kopya() : std::nullopt;
    const KayitAdimi a = bekleyen_kayit_adimi(yanit, koptu, simdi - *p.ayar_gonderim_zamani);
    switch (a.tur) {
        case KayitAdimi::Afis:
            if (b && yanit) boru::yanit_al(*b);
            p.hata_metni = a.metin;
            p.ayar_gonderim_zamani.reset();
            return false;
        case KayitAdimi::YenidenBaslat: return true;
        case KayitAdimi::Bekle: p.baglam->yeniden_ciz(std::chrono::milliseconds(200)); return false;
    }
    return false;
}

// True means the settings are in the file and the caller should restart. Over the pipe it returns
// false at once, and the restart comes later through bekleyen_kaydi_uygula. Failures go to
// p.hata_metni.
bool ayarlari_kaydet_tiklandi(AnaPencere& p, const Ayarlar& kopya, Saat::time_point simdi) {
    if (p.host_baglantisi && p.host_baglantisi->boru_istemcisi) {
        boru::BoruIstemcisi& b = *p.host_baglantisi->boru_istemcisi;
        if (b.koptu) {
            p.hata_metni = std::string(boru::BAGLANTI_KOPTU);
            return false;
        }
        boru::hizmete_gonder(b, boru::istemciden::Ayarlar{kopya});
        p.ayar_gonderim_zamani = simdi;
        p.baglam->yeniden_ciz(std::chrono::milliseconds(200));
        return false;
    }
    try {
        ayarlari_yaz(kopya);
    } catch (const std::exception& e) {
        p.hata_metni = e.what();
        return false;
    }
    return true;
}

// The first match wins if a value occurs twice; a value that no option offers gives nullopt rather
// than some default row.
std::optional<std::size_t> secili_secenek(std::uint64_t deger, const Secenekler& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].first == deger) return i;
    return std::nullopt;
}

bool bolum_cizilir(std::size_t bolum, const AnaPencere& p) {
    return bolum != DEFTER_BOLUMU || p.defter_gorunumu.has_value();
}

std::string surum_tarihi(std::uint64_t unix_sn) {
    using namespace std::chrono;
    // Rounds down to the UTC day: 86399 gives 01.01.1970, 86400 gives 02.01.1970.
    const sys_days gun = floor<days>(sys_seconds(seconds(unix_sn)));
    const year_month_day t(gun);
    char b[16];
    std::snprintf(b, sizeof b, "%02u.%02u.%d", unsigned(t.day()), unsigned(t.month()), int(t.year()));
    return b;
}

// The state of the update is asked before the state of the check, so a version already found stays
// on show while a new check runs.
std::string guncelleme_metni(const GuncellemeDurumu& g, const Denetim& d) {
    if (const auto* v = std::get_if<GuncellemeVar>(&g))
        return "Yeni sürüm hazır (" + surum_tarihi(v->surum.yapi) + "): üstteki şeritten indirip kurabilirsiniz.";
    if (std::holds_alternative<GuncellemeIniyor>(g) || std::holds_alternative<GuncellemeKuruluyor>(g))
        return "Güncelleme indiriliyor…";
    if (std::holds_alternative<Denetleniyor>(d)) return "Yeni sürüm soruluyor…";
    if (std::holds_alternative<DahaYeniYok>(d)) return "Güncel: daha yeni sürüm yok.";
    if (const auto* h = std::get_if<DenetimBasarisiz>(&d)) return "Denetlenemedi: " + h->hata;
    // Nothing has answered yet (the start's own check included): "Güncel" would be a guess.
    return "Henüz denetlenmedi. Yeni sürüm çıkınca burada ve üstte bildirilir.";
}

bool guncelleme_suruyor(const GuncellemeDurumu& g, const Denetim& d) {
    return std::holds_alternative<Denetleniyor>(d) || std::holds_alternative<GuncellemeIniyor>(g) ||
           std::holds_alternative<GuncellemeKuruluyor>(g);
}

std::string surum_basligi() {
    return "Norvu Vezarov " + std::string(SURUM) + " · yapı " + std::to_string(YAPI_NUMARASI);
}

// The build number goes in as unix seconds, just like surum.yapi, so it has to stay a timestamp.
std::string surum_yardimi(const GuncellemeDurumu& g, const Denetim& d) {
    return surum_tarihi(YAPI_NUMARASI) + " tarihli sürüm. " + guncelleme_metni(g, d);
}

// The rectangles are listed back to front, the page's background first. Widths follow w while the
// inner heights are fixed and end at y = 82. With w = 200 the last one starts at 70 and is 120
// wide, ending at 190, which keeps the margin of 10.
std::vector<OnizlemeDikdortgeni> onizleme_dikdortgenleri(ImVec2 o, float w, float h, bool koyu) {
    auto r = [&](float x, float y, float gen, float yuk) {
        return std::pair{ImVec2(o.x + x, o.y + y), ImVec2(o.x + x + gen, o.y + y + yuk)};
    };
    auto renk = [&](Rgba acik, Rgba k) { return koyu ? k : acik; };
    std::vector<OnizlemeDikdortgeni> v;
    auto ekle = [&](std::pair<ImVec2, ImVec2> k, float yaricap, Rgba dolgu, std::optional<Rgba> kenar = std::nullopt) {
        v.push_back({k.first, k.second, yaricap, dolgu, kenar});
    };
    ekle(r(0, 0, w, h), 8, renk({255, 255, 255}, {11, 16, 32}));
    ekle(r(10, 10, w - 20, 14), 7, renk({238, 240, 244}, {28, 37, 65}));
    ekle(r(10, 34, w - 20, 18), 5, renk({255, 255, 255}, {18, 24, 40}), renk({59, 91, 253}, {111, 134, 255}));
    ekle(r(10, 62, 54, 20), 5, renk({15, 26, 69}, {22, 34, 77}));
    ekle(r(70, 62, w - 80, 20), 5, renk({246, 247, 250}, {26, 34, 56}));
    return v;
}

// The system theme is light on the left half and dark on the right, meeting at one edge without a
// gap: sol 100 and width 80 give 100 to 140 and 140 to 180.
std::vector<KirpmaAraligi> onizleme_araliklari(TemaSecimi t, float sol, float genislik) {
    switch (t) {
        case TemaSecimi::Sistem: {
            const float orta = sol + genislik / 2;
            return {{sol, orta, false}, {orta, sol + genislik, true}};
        }
        case TemaSecimi::Acik: return {{sol, sol + genislik, false}};
        case TemaSecimi::Koyu: return {{sol, sol + genislik, true}};
    }
    return {};
}

}  // namespace uygulama::arayuz
