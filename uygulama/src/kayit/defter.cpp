/*
 * Loads the address book from its file, builds the sorted view of it and takes changes through one
 * save path. The editing functions pass a change to kaydederek_degistir, which applies it to a
 * copy of the book and calls defteri_yaz; that reads the file again under a lock, merges it with
 * the store and writes the result. The merge pairs branches and records by id and lets the later
 * time stamp win, so an edit must stamp what it touches and a deletion only sets silindi.
 * gorunum_kur leaves deleted entries out.
 */
#include "kayit/defter.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "kimlik/kimlik.hpp"
#include "kayit/metin.hpp"
#include "sistem/muhur.hpp"
#include "kayit/veri.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

// Sorts stably by the lower-cased name, compared as UTF-8 bytes.
template <class T, class Ad>
void ada_gore_sirala(std::vector<T>& v, Ad ad) {
    // Each name is folded once, not at every comparison, and the index beside the key tells which
    // element to move afterwards. Every index occurs once, so no element is moved from twice.
    std::vector<std::pair<std::string, std::size_t>> anahtarlar;
    anahtarlar.reserve(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) anahtarlar.emplace_back(kucuk_harf(ad(v[k])), k);
    std::stable_sort(anahtarlar.begin(), anahtarlar.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> sirali;
    sirali.reserve(v.size());
    for (auto& [a, k] : anahtarlar) sirali.push_back(std::move(v[k]));
    v = std::move(sirali);
}

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97). Other bytes must be identical, so "SSH"
// equals "ssh" but "Ş" does not equal "ş".
bool ascii_esit(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        char x = a[k], y = b[k];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Every branch or record of either list once, by id: the later change wins, this store's on a
// tie; the file's order first, then what only this store has. Nothing is ever removed from a
// book, so a writer that read before another one saved loses none of that one's rows.
template <class T>
std::vector<T> kimlige_gore_birlestir(const std::vector<T>& dosyada, const std::vector<T>& bellekte) {
    // The keys are views of the ids in bellekte, which must not change while the map is in use. A
    // multimap keeps entries that share an id apart; each can pair with one entry of the file.
    std::multimap<std::string_view, std::size_t> bellek_sirasi;
    for (std::size_t k = 0; k < bellekte.size(); ++k) bellek_sirasi.emplace(bellekte[k].id, k);
    std::vector<bool> alindi(bellekte.size());
    std::vector<T> sonuc;
    sonuc.reserve(dosyada.size() + bellekte.size());
    for (const T& x : dosyada) {
        auto it = bellek_sirasi.find(x.id);
        if (it == bellek_sirasi.end()) {
            sonuc.push_back(x);
            continue;
        }
        const T& y = bellekte[it->second];
        alindi[it->second] = true;
        // A used entry leaves the map so that another file entry with the same id cannot take it
        // again.
        bellek_sirasi.erase(it);
        // With stamps 105 here and 100 in the file this store's entry is kept, with 105 and 110
        // the file's. Stamps count whole seconds, so ties do occur.
        sonuc.push_back(y.degisti >= x.degisti ? y : x);
    }
    for (std::size_t k = 0; k < bellekte.size(); ++k)
        if (!alindi[k]) sonuc.push_back(bellekte[k]);
    return sonuc;
}

Depo birlestir(const Depo& dosyada, const Depo& bellekte) {
    Depo d;
    d.surum = std::max(dosyada.surum, bellekte.surum);
    d.gruplar = kimlige_gore_birlestir(dosyada.gruplar, bellekte.gruplar);
    d.kayitlar = kimlige_gore_birlestir(dosyada.kayitlar, bellekte.kayitlar);
    // The tags carry one stamp for the whole list, so the newer list is taken entire; tags of two
    // writers are not mixed.
    const bool bellekteki = bellekte.etiket_degisti >= dosyada.etiket_degisti;
    d.etiketler = bellekteki ? bellekte.etiketler : dosyada.etiketler;
    d.etiket_degisti = bellekteki ? bellekte.etiket_degisti : dosyada.etiket_degisti;
    return d;
}

}  // namespace

// A clock set before 1970 gives 0. Cast to unsigned, the negative value would become a huge stamp
// that wins every merge.
std::uint64_t simdi_unix() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::vector<Etiket> varsayilan_etiketler() {
    return {{"Yazarkasa", Renk::Mavi}, {"Sunucu", Renk::Gri}, {"Kritik", Renk::Kirmizi}, {"Bakımda", Renk::Sari}};
}

// Stands for a file that does not exist, on opening and again as the file's side of the merge in
// the first save.
Depo bos_depo() {
    Depo d;
    d.surum = 1;
    d.etiketler = varsayilan_etiketler();
    return d;
}

// Eight random bytes become 16 hex digits, high half first: 0x3f gives "3f". The id is not
// compared with those in the book; uniqueness rests on the 64 random bits.
std::string yeni_id() {
    std::uint8_t b[8];
    cekirdek::rastgele_doldur(b);
    static constexpr char R[] = "0123456789abcdef";
    std::string s;
    for (auto x : b) s += R[x >> 4], s += R[x & 15];
    return s;
}

KayitIcerik depo_icerik_kopyala(const KayitIcerik& i) { return i; }

fs::path defter_yolu() { return veri_dosyasi("defter.bin"); }

DefterDeposu defteri_ac() { return defteri_ac(defter_yolu(), true); }

// yol and muhurlu must be set before defteri_oku, which reads both from d.
DefterDeposu defteri_ac(fs::path yol, bool muhurlu) {
    DefterDeposu d;
    d.yol = std::move(yol);
    d.muhurlu = muhurlu;
    d.depo = defteri_oku(d);
    return d;
}

Depo defteri_oku(const DefterDeposu& d) {
    Baytlar b;
    try {
        b = dosya_oku(d.yol);
    } catch (const GirdiCiktiHatasi& h) {
        // Only a missing file counts as an empty book. defteri_yaz also reads through here, so if
        // other failures gave an empty book, the next save would overwrite a file that merely
        // could not be read.
        if (h.bulunamadi()) return bos_depo();
        throw;
    }
    if (d.muhurlu) {
        try {
            b = sistem::muhru_ac(b);
        } catch (const cekirdek::Hata&) {
            throw cekirdek::Hata("Adres defteri bu cihazda açılamadı");
        }
    }
    try {
        return depo_oku(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    } catch (const cekirdek::Hata& h) {
        throw cekirdek::Hata("Adres defteri okunamadı: " + h.metin());
    }
}

// The lock is taken before the file is read, so reading, merging and writing form one step among
// writers that take it. If reading throws, nothing is written.
void defteri_yaz(DefterDeposu& d) {
    DosyaKilidi kilit(d.yol);
    // What another writer saved since this store read the file stays.
    Depo depo = birlestir(defteri_oku(d), d.depo);
    std::string metin = depo_yaz(depo);
    std::span<const std::uint8_t> acik(reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size());
    // Declared outside the condition because the span passed to atomik_yaz points into it.
    Baytlar muhurlu;
    if (d.muhurlu) muhurlu = sistem::muhurle(acik);
    // A temporary file of its own: a writer that does not take the lock still cannot mix into it.
    atomik_yaz(d.yol, d.muhurlu ? std::span<const std::uint8_t>(muhurlu) : acik, 0600);
    // Done only after the write succeeded; from here on the store also holds what other writers
    // had saved.
    d.depo = std::move(depo);
}

// If degistir throws, d.depo has not been touched yet. After the swap kopya holds the old book,
// which goes back when the save throws; the caller gets the same exception.
void kaydederek_degistir(DefterDeposu& d, const std::function<void(Depo&)>& degistir) {
    // The change is made on a copy: a failed save leaves nothing behind that a later save would
    // write or a retry would make twice.
    Depo kopya = d.depo;
    degistir(kopya);
    std::swap(d.depo, kopya);
    try {
        defteri_yaz(d);
    } catch (...) {
        d.depo = std::move(kopya);
        throw;
    }
}

// If reading throws, the assignment does not happen and the book in memory stays.
DefterGorunumu defteri_yenile(DefterDeposu& d) {
    d.depo = defteri_oku(d);
    return gorunum_kur(d);
}

DefterGorunumu gorunum_kur(const DefterDeposu& d) {
    DefterGorunumu g;
    // Has to be complete before the records are visited. A record whose branch is deleted or
    // unknown is shown without one; a merge can cause this when another writer put a record into a
    // branch that was deleted here.
    std::set<std::string> canli;
    for (const auto& s : d.depo.gruplar)
        if (!s.silindi) {
            g.subeler.emplace_back(s.id, s.ad);
            canli.insert(s.id);
        }
    ada_gore_sirala(g.subeler, [](const auto& p) -> const std::string& { return p.second; });
    for (const auto& k : d.depo.kayitlar)
        if (!k.silindi)
            g.kayitlar.push_back({k.id, k.icerik, k.grup && canli.count(*k.grup) ? k.grup : std::nullopt});
    ada_gore_sirala(g.kayitlar, [](const GorunumKaydi& k) -> const std::string& { return k.icerik.ad; });
    g.etiketler = d.depo.etiketler;
    return g;
}

// Gives the id of the branch that was renamed or created. An id that matches no live branch is not
// an error: a new branch with a new id is made.
std::string sube_kaydet(DefterDeposu& d, const std::optional<std::string>& id, std::string_view ad) {
    std::string_view temiz = bosluk_kirp(ad);
    if (temiz.empty()) throw cekirdek::Hata("Şube adı boş olamaz");
    std::uint64_t zaman = d.saat();
    std::string sonuc;
    kaydederek_degistir(d, [&](Depo& depo) {
        auto it = id ? std::find_if(depo.gruplar.begin(), depo.gruplar.end(),
                                    [&](const DepoGrup& g) { return g.id == *id && !g.silindi; })
                     : depo.gruplar.end();
        if (it != depo.gruplar.end()) {
            it->ad = std::string(temiz);
            it->degisti = zaman;
            sonuc = it->id;
        } else {
            sonuc = yeni_id();
            depo.gruplar.push_back({sonuc, std::string(temiz), zaman, false});
        }
    });
    return sonuc;
}

// Replaces the whole content, so a caller changing one field must pass the others along, as
// sifreyi_kayda_yaz does. An id whose record has been deleted leads to a new record.
void kayit_kaydet(DefterDeposu& d, const std::optional<std::string>& id, const std::optional<std::string>& grup,
                  const KayitIcerik& icerik) {
    std::uint64_t zaman = d.saat();
    kaydederek_degistir(d, [&](Depo& depo) {
        auto it = id ? std::find_if(depo.kayitlar.begin(), depo.kayitlar.end(),
                                    [&](const DepoKayit& k) { return k.id == *id && !k.silindi; })
                     : depo.kayitlar.end();
        if (it != depo.kayitlar.end()) {
            it->grup = grup;
            it->icerik = depo_icerik_kopyala(icerik);
            it->degisti = zaman;
        } else {
            depo.kayitlar.push_back({yeni_id(), grup, depo_icerik_kopyala(icerik), zaman, false});
        }
    });
}

// True when a new record was made, false when an existing one got the password. The search runs
// over the view, so deleted records are passed over and the first match in name order is taken.
bool sifreyi_kayda_yaz(DefterDeposu& d, std::string_view hedef, std::string_view ad, std::string_view sifre) {
    DefterGorunumu g = gorunum_kur(d);
    auto numara = cekirdek::numara_cozumle(hedef);
    std::string_view temiz_hedef = bosluk_kirp(hedef);
    for (const auto& k : g.kayitlar) {
        if (k.icerik.tur != BaglantiTuru::Desk) continue;
        // The check on numara matters: without it, two addresses that are not numbers would both
        // yield none and count as equal.
        bool eslesir = ascii_esit(bosluk_kirp(k.icerik.adres), temiz_hedef) ||
                       (numara && cekirdek::numara_cozumle(k.icerik.adres) == numara);
        if (!eslesir) continue;
        KayitIcerik yeni = depo_icerik_kopyala(k.icerik);
        yeni.sifre = std::string(sifre);
        // g is a separate copy of the book's data, so k stays valid while the save replaces
        // d.depo.
        kayit_kaydet(d, k.id, k.grup, yeni);
        return false;
    }
    KayitIcerik yeni;
    yeni.tur = BaglantiTuru::Desk;
    std::string_view temiz_ad = bosluk_kirp(ad);
    yeni.ad = temiz_ad.empty() ? std::string(hedef) : std::string(temiz_ad);
    yeni.adres = std::string(temiz_hedef);
    yeni.sifre = std::string(sifre);
    kayit_kaydet(d, std::nullopt, std::nullopt, yeni);
    return true;
}

void etiketleri_kaydet(DefterDeposu& d, const std::vector<Etiket>& etiketler) {
    std::uint64_t zaman = d.saat();
    kaydederek_degistir(d, [&](Depo& depo) {
        depo.etiketler = etiketler;
        depo.etiket_degisti = zaman;
    });
}

// The branch is marked, not erased: the merge would bring an erased one back from the file. Its
// records lose their branch and get a new stamp, so that this also wins over the file's older
// copies.
void sube_sil(DefterDeposu& d, std::string_view id) {
    std::uint64_t zaman = d.saat();
    kaydederek_degistir(d, [&](Depo& depo) {
        for (auto& g : depo.gruplar)
            if (g.id == id) {
                g.silindi = true;
                g.degisti = zaman;
                break;
            }
        for (auto& k : depo.kayitlar)
            if (k.grup && *k.grup == id) {
                k.grup.reset();
                k.degisti = zaman;
            }
    });
}

void kayit_sil(DefterDeposu& d, std::string_view id) {
    std::uint64_t zaman = d.saat();
    kaydederek_degistir(d, [&](Depo& depo) {
        for (auto& k : depo.kayitlar)
            if (k.id == id) {
                k.silindi = true;
                k.degisti = zaman;
                // The deleted record stays in the file as a marker, so its password is removed
                // here.
                k.icerik.sifre.reset();
                break;
            }
    });
}

std::string sube_adi(const std::vector<std::pair<std::string, std::string>>& subeler,
                     const std::optional<std::string>& grup) {
    if (grup)
        for (const auto& [id, ad] : subeler)
            if (id == *grup) return ad;
    return "Şubesiz";
}

// A tag missing from the list, for example one imported from a CSV file, is shown grey.
Renk etiket_rengi(const DefterGorunumu& g, std::string_view ad) {
    for (const auto& e : g.etiketler)
        if (ascii_esit(e.ad, ad)) return e.renk;
    return Renk::Gri;
}

// Deleted branches are left out so that an import does not attach rows to them. When two live
// names fold to the same key, the later branch replaces the earlier in the map.
void sube_haritasina_doldur(const std::vector<DepoGrup>& gruplar, std::map<std::string, std::string>& harita) {
    for (const auto& g : gruplar)
        if (!g.silindi) harita[turkce_kucult(g.ad)] = g.id;
}

void sube_haritasi(const std::vector<DepoGrup>& gruplar, std::map<std::string, std::string>& harita) {
    sube_haritasina_doldur(gruplar, harita);
}

}  // namespace uygulama
