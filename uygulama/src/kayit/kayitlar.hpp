// Other stored JSON records: the elevated-restart takeover, the identity handover, the recent
// connections and the update manifest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kayit/defter_kayit.hpp"
#include "kayit/json_kodlama.hpp"

namespace uygulama {

// What an elevated restart of the host carries on with.
struct Devam {
    std::string kimlik;                 // path of the identity file
    std::string gecici;                 // the temporary password in force
    std::optional<std::string> kalici;  // none: read the permanent password as usual
    std::uint16_t port = 0;
    bool sinama = false;
    bool sentetik = false;
    bool arayuz = false;  // the host ran inside the main window

    bool operator==(const Devam&) const = default;
};

// The identity handed from the user's folder to the service's.
struct Devir {
    std::vector<std::uint8_t> kimlik;  // the 32-byte seed
    std::optional<std::string> kalici;
    std::optional<std::string> numara;
    std::optional<std::string> takma;
    bool guncelleme = false;

    bool operator==(const Devir&) const = default;
};

// One recent connection.
struct SonBaglanti {
    std::string hedef;
    std::string ad;
    std::optional<std::uint32_t> numara;
    std::uint64_t zaman = 0;
    BaglantiTuru tur = BaglantiTuru::Desk;

    bool operator==(const SonBaglanti&) const = default;
};

// The update manifest.
struct Surum {
    std::string surum;
    std::uint64_t yapi = 0;
    std::uint64_t boyut = 0;
    std::string sha256;
    std::string notlar;

    bool operator==(const Surum&) const = default;
};

// Compact writers and whole-document readers; readers throw Hata with the text and position.
std::string devam_yaz(const Devam& d);
Devam devam_oku(std::string_view metin);
std::optional<std::size_t> devam_alan_adi(std::string_view anahtar);
std::string devir_yaz(const Devir& d);
Devir devir_oku(std::string_view metin);
// The list two-blank indented; "[]" when empty.
std::string son_baglantilar_yaz(const std::vector<SonBaglanti>& liste);
void son_baglanti_yaz(const SonBaglanti& s, json::Cikti& cikti);
SonBaglanti son_baglanti_oku(json::Okuyucu& o);
std::vector<SonBaglanti> son_baglantilar_oku(std::string_view metin);
Surum surum_oku(std::string_view metin);

}  // namespace uygulama
