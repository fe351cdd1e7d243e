// The record dialog (a record of the three kinds, added or edited) and the CSV import dialog:
// their forms, the pure rules the tests check, and the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// A form for a new record (in that branch, with that body; an empty Desk body without one).
KayitFormu kayit_formu_kur(std::optional<std::string> grup, std::optional<KayitIcerik> icerik);
// A form for an existing record, its stored password in the field.
KayitFormu kayit_formu_kayittan(const GorunumKaydi& k);
// The port field: trimmed, an optional "+", a decimal number 0..65535; none for anything else.
std::optional<std::uint16_t> port_metni_coz(std::string_view metin);
// Whether "Kaydet" may be pressed: name and address not blank.
bool kayit_kaydedilebilir(const KayitFormu& f);
// The body "Kaydet" saves: name and address trimmed, the port read, the password as typed (none
// when empty; never for RDP or SSH), no port and no user for Desk.
KayitIcerik kaydedilecek_icerik(const KayitFormu& f);
// A click on a kind card: another kind takes its port text ("", "3389", "22"); the current one
// changes nothing.
void tur_sec(KayitFormu& f, BaglantiTuru tur);

// The chips of the record's tag editor: its own tags ("{}  ×", colour by the view's tag of that
// name, ASCII case aside, else Gri), then "+ {}" for every tag of the view it lacks byte for byte.
struct EtiketCipi {
    std::string metin, ad;
    Renk renk = Renk::Gri;
    bool kaldirir = false;
    bool operator==(const EtiketCipi&) const = default;
};
std::vector<EtiketCipi> kayit_etiket_cipleri(const std::vector<std::string>& etiketler, const DefterGorunumu& g);

// Distinct non-empty branch names of the rows, compared byte for byte.
std::size_t csv_sube_sayisi(const std::vector<CsvSatiri>& satirlar);
// "{} kayıt, {} şube bulundu."
std::string csv_ozeti(const std::vector<CsvSatiri>& satirlar);
// "{} · {} · {} {}": kind word, name, address and "· branch" when it has one (shown as data).
std::string csv_onizleme_satiri(const CsvSatiri& s);
inline constexpr std::size_t CSV_ONIZLEME_SATIRI = 4;

void kayit_penceresi(AnaPencere& p, const Palet& pal, KayitDuzenle& d, bool& kapat);
void csv_penceresi(AnaPencere& p, const Palet& pal, CsvIceAktar& d, bool& kapat);
// The pieces of the record dialog.
void kayit_alanlari(KayitFormu& f, const DefterGorunumu& g, const Palet& pal);
void tur_secici(KayitFormu& f, const Palet& pal);
void kayit_etiketleri(KayitFormu& f, const DefterGorunumu& g, const Palet& pal);
// The file row of the CSV dialog; a chosen file replaces the whole dialog state.
void csv_dosyasi_sec(CsvIceAktar& d, const Palet& pal);
// The branch box of the record form: "Şubesiz", then every branch of the view.
void sube_secenekleri(std::optional<std::string>& grup, const std::vector<std::pair<std::string, std::string>>& subeler);

}  // namespace uygulama::arayuz
