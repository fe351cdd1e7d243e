/*
 * Carries out two maintenance commands from the argument list and reports to the stream it is
 * given: the address book is listed or filled from a CSV file, and the permanent password is set
 * or removed. Refusals are thrown as `Hata`.
 */
#include "bakim.hpp"

#include <ostream>

#include "bicim.hpp"
#include "csv_aktarim.hpp"
#include "defter.hpp"
#include "hata.hpp"
#include "sifreler.hpp"
#include "veri.hpp"
#include "yetki.hpp"

namespace uygulama {

using cekirdek::Hata;

namespace {

const char* tur_etiketi(BaglantiTuru t) {
    switch (t) {
        case BaglantiTuru::Desk: return "BV";
        case BaglantiTuru::Rdp: return "RDP";
        case BaglantiTuru::Ssh: return "SSH";
    }
    // Reached for a value outside the enumerators; with no default label, compilers can warn about
    // a new type.
    return "BV";
}

void csv_aktar(DefterDeposu& d, const Argumanlar& a, std::ostream& cikti) {
    if (a.size() < 3) throw Hata("dosya gerekli");
    auto bayt = dosya_oku(a[2]);
    std::string metin(bayt.begin(), bayt.end());
    // Checked before parsing, so a badly encoded file adds no records at all.
    if (!cekirdek::utf8_gecerli(metin)) throw Hata("dosya geçerli UTF-8 metin değil");
    auto eklenen = csv_satirlarini_ekle(d, csv_coz(metin));
    cikti << eklenen << " kayıt eklendi\n";
}

void listele(const DefterGorunumu& g, std::ostream& cikti) {
    for (const auto& [id, ad] : g.subeler) {
        std::size_t n = 0;
        // The comparison adds 0 or 1. A record without a group counts for no branch but still
        // appears in the list below.
        for (const auto& k : g.kayitlar) n += k.grup && *k.grup == id;
        cikti << '[' << ad << "] " << n << " kayıt\n";
    }
    for (const auto& k : g.kayitlar) {
        // The tags as a quoted list: the debug form of a list of texts.
        cikti << "  " << tur_etiketi(k.icerik.tur) << ' ' << k.icerik.ad << ' ' << k.icerik.adres << ' '
              << sube_adi(g.subeler, k.grup) << ' ' << cekirdek::ayikla(k.icerik.etiketler) << '\n';
    }
}

}  // namespace

void defter_komutu(const Argumanlar& a, std::ostream& cikti) {
    DefterDeposu d;
    try {
        d = defteri_ac();
    } catch (const std::exception&) {
        // The store's own text says too much about sealing; the user needs the plain fact.
        throw Hata("Adres defteri açılamadı");
    }
    // Opening does not load the records; both the import and the listing work on what is read
    // here.
    d.depo = defteri_oku(d);
    if (a.size() >= 2 && a[1] == "--csv") return csv_aktar(d, a, cikti);
    listele(gorunum_kur(d), cikti);
}

// Setting is tested first, so with both options given nothing is deleted. False means neither
// option was present.
bool kalici_sifre_komutu(const Argumanlar& a, std::ostream& cikti) {
    if (auto sifre = secenek_degeri(a, "--kalici-sifre-belirle")) {
        if (!yonetici_mi()) throw Hata("Kalıcı şifre için Norvu Vezarov'i yönetici olarak çalıştırın");
        kalici_sifre_kaydet(*sifre);
        cikti << "Kalıcı şifre kaydedildi\n";
        return true;
    }
    if (bayrak_var(a, "--kalici-sifre-sil")) {
        kalici_sifre_kaydet(std::nullopt);
        cikti << "Kalıcı şifre silindi\n";
        return true;
    }
    return false;
}

}  // namespace uygulama
