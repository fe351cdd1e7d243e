// The address-book store ("defter.bin", the sealed compact JSON of the book) and its sorted view.
// Every change is made on a copy of the book in memory, the whole book is saved, and the copy is
// kept only once the save succeeded; nothing is ever removed, only marked deleted. The owner serialises all use of a store; stores in other threads and processes
// may save at the same time without losing each other's changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kayit/defter_kayit.hpp"

namespace uygulama {

// Whole seconds since 1970 from the system clock; 0 before 1970.
std::uint64_t simdi_unix();

struct DefterDeposu {
    std::filesystem::path yol;
    Depo depo;
    bool muhurlu = true;  // false: the file holds the JSON itself
    // Read once by each change for everything it stamps; tests put a fixed clock here.
    std::function<std::uint64_t()> saat = simdi_unix;
};

struct GorunumKaydi {
    std::string id;
    KayitIcerik icerik;
    std::optional<std::string> grup;  // the record's branch when that branch is live
};

// A sorted copy of the live part of the book.
struct DefterGorunumu {
    std::vector<std::pair<std::string, std::string>> subeler;  // (id, ad), live, by name
    std::vector<GorunumKaydi> kayitlar;                        // live, by name
    std::vector<Etiket> etiketler;                             // stored order
};

// "Yazarkasa" Mavi, "Sunucu" Gri, "Kritik" Kirmizi, "Bakımda" Sari.
std::vector<Etiket> varsayilan_etiketler();
// surum 1, no branches or records, the default tags.
Depo bos_depo();
// 16 lower-case hex digits from the secure random source.
std::string yeni_id();
KayitIcerik depo_icerik_kopyala(const KayitIcerik& i);

// "defter.bin" in the data folder.
std::filesystem::path defter_yolu();
// A sealed store for "defter.bin" in the data folder, read. Throws Hata with the read's text.
DefterDeposu defteri_ac();
// The same for any file, sealed or not.
DefterDeposu defteri_ac(std::filesystem::path yol, bool muhurlu);
// The book in the file: the empty book when the file or its folder is missing; otherwise the I/O
// failure text, "Adres defteri bu cihazda açılamadı" or "Adres defteri okunamadı: {}" (thrown).
Depo defteri_oku(const DefterDeposu& d);
// Saves under the lock file "<name>.kilit": the book in the file is read again (its failure text
// is the save's), merged with depo (by id, the later change of each branch and record winning),
// written through a temporary file of its own and a replacing rename, and depo becomes the merged
// book. Throws Hata with the failure's text, depo then unchanged.
void defteri_yaz(DefterDeposu& d);
// Applies the change to a copy of depo and saves it; depo keeps the change only when the save
// succeeded (else the save's Hata is thrown and depo is as before).
void kaydederek_degistir(DefterDeposu& d, const std::function<void(Depo&)>& degistir);
// Replaces depo by a fresh read (unchanged on failure) and gives its view.
DefterGorunumu defteri_yenile(DefterDeposu& d);
DefterGorunumu gorunum_kur(const DefterDeposu& d);

// Renames the live branch with that id, or adds a new one; gives its id. "Şube adı boş olamaz"
// for a blank name (nothing saved).
std::string sube_kaydet(DefterDeposu& d, const std::optional<std::string>& id, std::string_view ad);
// Replaces the live record with that id, or adds a new one with a new id.
void kayit_kaydet(DefterDeposu& d, const std::optional<std::string>& id, const std::optional<std::string>& grup,
                  const KayitIcerik& icerik);
// Puts the password into the first Desk record (in view order) whose address is the target;
// true when a new record had to be made.
bool sifreyi_kayda_yaz(DefterDeposu& d, std::string_view hedef, std::string_view ad, std::string_view sifre);
void etiketleri_kaydet(DefterDeposu& d, const std::vector<Etiket>& etiketler);
// Marks the branch deleted and detaches its records (which stay live).
void sube_sil(DefterDeposu& d, std::string_view id);
// Marks the record deleted and drops its password.
void kayit_sil(DefterDeposu& d, std::string_view id);

// The branch's name, or "Şubesiz".
std::string sube_adi(const std::vector<std::pair<std::string, std::string>>& subeler,
                     const std::optional<std::string>& grup);
// The colour of the first tag of that name (ASCII letters without case), else Gri.
Renk etiket_rengi(const DefterGorunumu& g, std::string_view ad);
// Name folded the Turkish way (turkce_kucult) -> id of every live branch; of two with one name the
// later in stored order wins.
void sube_haritasina_doldur(const std::vector<DepoGrup>& gruplar, std::map<std::string, std::string>& harita);
void sube_haritasi(const std::vector<DepoGrup>& gruplar, std::map<std::string, std::string>& harita);

}  // namespace uygulama
