/*
 * Decides which records a search query matches and in which order the matches are suggested.
 * Matching folds the query and the record's text alike and requires every query word to be found.
 * Ordering builds one key per record from the folded query, the online state and the name. The
 * full sort, the selection of the first n and the sort by direct comparison share that key and
 * agree on the order.
 */
#include "arayuz/arama.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "kayit/metin.hpp"

namespace uygulama::arayuz {

namespace {

bool rakam_mi(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the argument, so the text behind it must outlive it; the same goes for
// the views in ad_sayilari.
std::string_view sifirlari_at(std::string_view s) {
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    return s;
}

// The ASCII digit runs of the name without their leading zeros ("00" gives "").
std::vector<std::string_view> ad_sayilari(std::string_view ad) {
    std::vector<std::string_view> r;
    for (std::size_t i = 0; i < ad.size();) {
        if (!rakam_mi(ad[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < ad.size() && rakam_mi(ad[j])) ++j;
        r.push_back(sifirlari_at(ad.substr(i, j - i)));
        i = j;
    }
    return r;
}

// Short numbers are compared as whole numbers, since as substrings they would match almost
// anywhere. Three digits or more go through the text search.
bool sayi_sozcugu_mu(std::string_view w) { return w.size() < 3 && std::all_of(w.begin(), w.end(), rakam_mi); }

std::string aranan_metin(const GorunumKaydi& k, std::string_view sube) {
    const KayitIcerik& i = k.icerik;
    // The address is also added without its spaces, so that "123456" finds "123 456".
    std::string bitisik;
    for (char c : i.adres)
        if (c != ' ') bitisik.push_back(c);
    std::string r = i.ad;
    r += ' ';
    r += i.adres;
    r += ' ';
    r += bitisik;
    r += ' ';
    for (std::size_t n = 0; n < i.etiketler.size(); ++n) {
        if (n) r += ' ';
        r += i.etiketler[n];
    }
    r += ' ';
    r += sube;
    return turkce_kucult(r);
}

}  // namespace

bool aramaya_uyar(std::string_view sorgu, const GorunumKaydi& kayit, std::string_view sube) {
    const std::string katli = turkce_kucult(sorgu);
    const auto sozcukler = sozcuklere_bol(katli);
    if (sozcukler.empty()) return true;
    const std::string aranan = aranan_metin(kayit, sube);
    const auto sayilar = ad_sayilari(kayit.icerik.ad);
    for (std::string_view w : sozcukler) {
        if (sayi_sozcugu_mu(w)) {
            // Leading zeros are gone on both sides: "05" matches a name with 5 or 005, but not one
            // with 15. Numbers outside the name do not count here.
            if (std::find(sayilar.begin(), sayilar.end(), sifirlari_at(w)) == sayilar.end()) return false;
        } else if (aranan.find(w) == std::string::npos) {
            return false;
        }
    }
    return true;
}

OneriAnahtari oneri_anahtari(std::string_view katlanmis_sorgu, const AnaPencere& p, const GorunumKaydi& kayit) {
    const std::string ad = turkce_kucult(kayit.icerik.ad);
    // The conditions are negated because false sorts before true: names starting with the query
    // lead, then records whose state is 1. The query must arrive folded, as only the name is
    // folded here.
    return {!std::string_view(ad).starts_with(katlanmis_sorgu), cevrimici_durumu(p, kayit.icerik) != 1,
            kayit.icerik.ad};
}

void onerileri_sirala(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                      const AnaPencere& p) {
    // Keys are built once per record, because building one folds a name and looks up a state. The
    // stable sort leaves equal keys in their incoming order.
    std::vector<std::pair<OneriAnahtari, const GorunumKaydi*>> anahtarli;
    anahtarli.reserve(kayitlar.size());
    for (const GorunumKaydi* k : kayitlar) anahtarli.emplace_back(oneri_anahtari(katlanmis_sorgu, p, *k), k);
    std::stable_sort(anahtarli.begin(), anahtarli.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < kayitlar.size(); ++i) kayitlar[i] = anahtarli[i].second;
}

void ilk_onerileri_sec(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                       const AnaPencere& p, std::size_t n) {
    // The view position breaks ties, so a partial sort keeps what the stable sort would put first.
    struct Sirali {
        OneriAnahtari anahtar;
        std::size_t sira;
        const GorunumKaydi* kayit;
    };
    std::vector<Sirali> v;
    v.reserve(kayitlar.size());
    for (std::size_t i = 0; i < kayitlar.size(); ++i)
        v.push_back({oneri_anahtari(katlanmis_sorgu, p, *kayitlar[i]), i, kayitlar[i]});
    // Asking for more than there are yields all of them, sorted.
    const std::size_t k = std::min(n, v.size());
    std::partial_sort(v.begin(), v.begin() + std::ptrdiff_t(k), v.end(), [](const Sirali& a, const Sirali& b) {
        return std::tie(a.anahtar, a.sira) < std::tie(b.anahtar, b.sira);
    });
    // Past the first k, partial_sort leaves the order unspecified, so the rest is cut off.
    kayitlar.resize(k);
    for (std::size_t i = 0; i < k; ++i) kayitlar[i] = v[i].kayit;
}

void onerileri_karsilastirarak_sirala(std::vector<const GorunumKaydi*>& kayitlar, std::string_view katlanmis_sorgu,
                                      const AnaPencere& p) {
    // Builds two keys per comparison and needs no side array; the result equals that of
    // onerileri_sirala.
    std::stable_sort(kayitlar.begin(), kayitlar.end(), [&](const GorunumKaydi* a, const GorunumKaydi* b) {
        return oneri_anahtari(katlanmis_sorgu, p, *a) < oneri_anahtari(katlanmis_sorgu, p, *b);
    });
}

}  // namespace uygulama::arayuz
