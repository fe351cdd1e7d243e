/*
 * Ties four record structs to their JSON keys and gives the program plain functions that write and
 * read them. Each KayitTanimi specialization is a table of key and member pairs, and the functions
 * at the end pass the struct type to the json templates, which look that table up. The
 * specializations stand before those functions because a template must be specialized before its
 * first use instantiates it.
 */
#include "kayit/kayitlar.hpp"

namespace uygulama {
namespace json {

template <>
struct KayitTanimi<Devam> {
    static constexpr std::string_view ad = "Devam";
    // Each std::optional member here is marked Secimli, while Varsayilan marks a plain member. A
    // renamed key no longer matches documents already stored under the old one.
    static constexpr auto alanlar = std::tuple{
        alan("kimlik", &Devam::kimlik),
        alan("gecici", &Devam::gecici),
        alan("kalici", &Devam::kalici, Yokluk::Secimli),
        alan("port", &Devam::port),
        alan("sinama", &Devam::sinama),
        alan("sentetik", &Devam::sentetik),
        alan("arayuz", &Devam::arayuz, Yokluk::Varsayilan),
    };
};

template <>
struct KayitTanimi<Devir> {
    static constexpr std::string_view ad = "Devir";
    static constexpr auto alanlar = std::tuple{
        alan("kimlik", &Devir::kimlik),
        alan("kalici", &Devir::kalici, Yokluk::Secimli),
        alan("numara", &Devir::numara, Yokluk::Secimli),
        alan("takma", &Devir::takma, Yokluk::Secimli),
        alan("guncelleme", &Devir::guncelleme, Yokluk::Varsayilan),
    };
};

template <>
struct KayitTanimi<SonBaglanti> {
    static constexpr std::string_view ad = "SonBaglanti";
    static constexpr auto alanlar = std::tuple{
        alan("hedef", &SonBaglanti::hedef),
        alan("ad", &SonBaglanti::ad),
        alan("numara", &SonBaglanti::numara, Yokluk::Secimli),
        alan("zaman", &SonBaglanti::zaman),
        alan("tur", &SonBaglanti::tur, Yokluk::Varsayilan),
    };
};

template <>
struct KayitTanimi<Surum> {
    static constexpr std::string_view ad = "Surum";
    static constexpr auto alanlar = std::tuple{
        alan("surum", &Surum::surum),
        alan("yapi", &Surum::yapi),
        alan("boyut", &Surum::boyut),
        alan("sha256", &Surum::sha256),
        alan("notlar", &Surum::notlar, Yokluk::Varsayilan),
    };
};

}  // namespace json

std::string devam_yaz(const Devam& d) { return json::sikisik_yaz(d); }
Devam devam_oku(std::string_view metin) { return json::belge_oku<Devam>(metin); }
// The type argument picks the table, so the answer follows the order of the entries in
// KayitTanimi<Devam>.
std::optional<std::size_t> devam_alan_adi(std::string_view anahtar) { return json::alan_sirasi<Devam>(anahtar); }
std::string devir_yaz(const Devir& d) { return json::sikisik_yaz(d); }
Devir devir_oku(std::string_view metin) { return json::belge_oku<Devir>(metin); }

std::string son_baglantilar_yaz(const std::vector<SonBaglanti>& liste) {
    return json::yazdir(json::deger_yaz(liste), 2);
}

void son_baglanti_yaz(const SonBaglanti& s, json::Cikti& cikti) {
    // An array grows by one record, say from two to three; a value of another kind is overwritten
    // and its old content lost.
    if (cikti.is_array()) cikti.push_back(json::deger_yaz(s));
    else cikti = json::deger_yaz(s);
}

SonBaglanti son_baglanti_oku(json::Okuyucu& o) { return json::kayit_oku<SonBaglanti>(o); }

std::vector<SonBaglanti> son_baglantilar_oku(std::string_view metin) {
    return json::belge_oku<std::vector<SonBaglanti>>(metin);
}

Surum surum_oku(std::string_view metin) { return json::belge_oku<Surum>(metin); }

}  // namespace uygulama
