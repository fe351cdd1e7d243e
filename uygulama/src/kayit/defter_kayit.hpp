// The address-book records and their JSON form (compact writer, strict reader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kayit/json_kodlama.hpp"

namespace uygulama {

// Kind of connection; the index is the stored order.
enum class BaglantiTuru : std::uint8_t { Desk, Rdp, Ssh };
// Colour of a tag.
enum class Renk : std::uint8_t { Mavi, Yesil, Sari, Kirmizi, Mor, Gri };

// What to connect to and how.
struct KayitIcerik {
    BaglantiTuru tur = BaglantiTuru::Desk;
    std::string ad;
    std::string adres;  // a 9-digit number, a host name or an IP address
    std::optional<std::uint16_t> port;
    std::optional<std::string> kullanici;
    std::vector<std::string> etiketler;
    std::optional<std::string> sifre;
    std::optional<std::string> not_;  // stored as "not"

    bool operator==(const KayitIcerik&) const = default;
};

// A branch; deleted ones stay in the list.
struct DepoGrup {
    std::string id;
    std::string ad;
    std::uint64_t degisti = 0;
    bool silindi = false;

    bool operator==(const DepoGrup&) const = default;
};

// An entry; deleted ones stay in the list.
struct DepoKayit {
    std::string id;
    std::optional<std::string> grup;  // none: the entry belongs to no branch
    KayitIcerik icerik;
    std::uint64_t degisti = 0;
    bool silindi = false;

    bool operator==(const DepoKayit&) const = default;
};

struct Etiket {
    std::string ad;
    Renk renk = Renk::Mavi;

    bool operator==(const Etiket&) const = default;
};

// The whole book.
struct Depo {
    std::uint32_t surum = 0;
    std::vector<DepoGrup> gruplar;
    std::vector<DepoKayit> kayitlar;
    std::vector<Etiket> etiketler;
    std::uint64_t etiket_degisti = 0;

    bool operator==(const Depo&) const = default;
};

// Compact JSON (every member, in order, no white space). Cannot fail.
std::string depo_yaz(const Depo& d);
// One JSON value with only white space around it; throws Hata with the reader's text and position.
Depo depo_oku(std::string_view metin);

void depo_grup_yaz(const DepoGrup& g, json::Cikti& cikti);
void depo_kayit_yaz(const DepoKayit& k, json::Cikti& cikti);
void kayit_icerik_yaz(const KayitIcerik& i, json::Cikti& cikti);
void etiket_yaz(const Etiket& e, json::Cikti& cikti);
DepoGrup depo_grup_oku(json::Okuyucu& o);
DepoKayit depo_kayit_oku(json::Okuyucu& o);
KayitIcerik kayit_icerik_oku(json::Okuyucu& o);
Etiket etiket_oku(json::Okuyucu& o);

void tur_yaz(BaglantiTuru t, json::Cikti& cikti);
void renk_yaz(Renk r, json::Cikti& cikti);
BaglantiTuru tur_oku(json::Okuyucu& o);
Renk renk_oku(json::Okuyucu& o);
// The value of a name; throws Hata "unknown variant `x`, expected one of `Desk`, `Rdp`, `Ssh`".
BaglantiTuru tur_adi_coz(std::string_view ad);
Renk renk_adi_coz(std::string_view ad);
// The index (0..7) of the KayitIcerik field a key names.
std::optional<std::size_t> kayit_icerik_alan_adi(std::string_view anahtar);

namespace json {
template <>
struct EnumAdlari<BaglantiTuru> {
    static constexpr std::array<std::string_view, 3> adlar{"Desk", "Rdp", "Ssh"};
};
template <>
struct EnumAdlari<Renk> {
    static constexpr std::array<std::string_view, 6> adlar{"Mavi", "Yesil", "Sari", "Kirmizi", "Mor", "Gri"};
};
}  // namespace json

}  // namespace uygulama
