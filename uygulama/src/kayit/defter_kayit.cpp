/*
 * Binds the address-book types to the generic JSON templates: each table pairs a stored key with a
 * struct member and says what a missing key yields. Reading and writing walk the same tables, so a
 * field added there takes part in both directions. Table order is part of the format, since it
 * fixes the order of written members and the positions in the array form of a record. The
 * functions below only pick the template for a type; the cursor state lives in the Okuyucu passed
 * in.
 */
#include "kayit/defter_kayit.hpp"

namespace uygulama {
namespace json {

// Only the first three fields are required, so {"tur":"Ssh","ad":"a","adres":"b"} reads with the
// rest at their defaults. Reordering entries also shifts the indexes that kayit_icerik_alan_adi
// returns.
template <>
struct KayitTanimi<KayitIcerik> {
    static constexpr std::string_view ad = "KayitIcerik";
    static constexpr auto alanlar = std::tuple{
        alan("tur", &KayitIcerik::tur),
        alan("ad", &KayitIcerik::ad),
        alan("adres", &KayitIcerik::adres),
        alan("port", &KayitIcerik::port, Yokluk::Varsayilan),
        alan("kullanici", &KayitIcerik::kullanici, Yokluk::Varsayilan),
        alan("etiketler", &KayitIcerik::etiketler, Yokluk::Varsayilan),
        alan("sifre", &KayitIcerik::sifre, Yokluk::Varsayilan),
        alan("not", &KayitIcerik::not_, Yokluk::Varsayilan),
    };
};

template <>
struct KayitTanimi<DepoGrup> {
    static constexpr std::string_view ad = "DepoGrup";
    static constexpr auto alanlar = std::tuple{
        alan("id", &DepoGrup::id),
        alan("ad", &DepoGrup::ad),
        alan("degisti", &DepoGrup::degisti),
        alan("silindi", &DepoGrup::silindi, Yokluk::Varsayilan),
    };
};

// A missing "grup" key reads as none in the object form. The array form still needs its slot, as
// null, because icerik follows it.
template <>
struct KayitTanimi<DepoKayit> {
    static constexpr std::string_view ad = "DepoKayit";
    static constexpr auto alanlar = std::tuple{
        alan("id", &DepoKayit::id),
        alan("grup", &DepoKayit::grup, Yokluk::Secimli),
        alan("icerik", &DepoKayit::icerik),
        alan("degisti", &DepoKayit::degisti),
        alan("silindi", &DepoKayit::silindi, Yokluk::Varsayilan),
    };
};

template <>
struct KayitTanimi<Etiket> {
    static constexpr std::string_view ad = "Etiket";
    static constexpr auto alanlar = std::tuple{
        alan("ad", &Etiket::ad),
        alan("renk", &Etiket::renk),
    };
};

template <>
struct KayitTanimi<Depo> {
    static constexpr std::string_view ad = "Depo";
    static constexpr auto alanlar = std::tuple{
        alan("surum", &Depo::surum),
        alan("gruplar", &Depo::gruplar),
        alan("kayitlar", &Depo::kayitlar),
        alan("etiketler", &Depo::etiketler),
        alan("etiket_degisti", &Depo::etiket_degisti, Yokluk::Varsayilan),
    };
};

}  // namespace json

std::string depo_yaz(const Depo& d) { return json::sikisik_yaz(d); }

Depo depo_oku(std::string_view metin) { return json::belge_oku<Depo>(metin); }

namespace {
// An array target collects values, one per call; any other target, such as a fresh null, is
// overwritten.
void ekle(json::Cikti& cikti, json::Cikti deger) {
    if (cikti.is_array()) cikti.push_back(std::move(deger));
    else cikti = std::move(deger);
}
}  // namespace

void depo_grup_yaz(const DepoGrup& g, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(g)); }
void depo_kayit_yaz(const DepoKayit& k, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(k)); }
void kayit_icerik_yaz(const KayitIcerik& i, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(i)); }
void etiket_yaz(const Etiket& e, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(e)); }
// The four record readers stop right after the value and don't check what follows, unlike
// depo_oku.
DepoGrup depo_grup_oku(json::Okuyucu& o) { return json::kayit_oku<DepoGrup>(o); }
DepoKayit depo_kayit_oku(json::Okuyucu& o) { return json::kayit_oku<DepoKayit>(o); }
KayitIcerik kayit_icerik_oku(json::Okuyucu& o) { return json::kayit_oku<KayitIcerik>(o); }
Etiket etiket_oku(json::Okuyucu& o) { return json::kayit_oku<Etiket>(o); }

void tur_yaz(BaglantiTuru t, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(t)); }
void renk_yaz(Renk r, json::Cikti& cikti) { ekle(cikti, json::deger_yaz(r)); }
BaglantiTuru tur_oku(json::Okuyucu& o) { return json::enum_oku<BaglantiTuru>(o); }
Renk renk_oku(json::Okuyucu& o) { return json::enum_oku<Renk>(o); }
// Matching is exact, case included. The Hata thrown here carries no position, while tur_oku and
// renk_oku add line and column.
BaglantiTuru tur_adi_coz(std::string_view ad) { return json::enum_adi_coz<BaglantiTuru>(ad); }
Renk renk_adi_coz(std::string_view ad) { return json::enum_adi_coz<Renk>(ad); }

// "tur" gives 0 and "not" gives 7; an unknown key gives nullopt.
std::optional<std::size_t> kayit_icerik_alan_adi(std::string_view anahtar) {
    return json::alan_sirasi<KayitIcerik>(anahtar);
}

}  // namespace uygulama
