// Bringing machines into the address book from CSV files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kayit/defter.hpp"

namespace uygulama {

struct CsvSatiri {
    std::string sube;     // trimmed; empty when the row names no branch
    KayitIcerik icerik;   // sifre and not_ are always none

    bool operator==(const CsvSatiri&) const = default;
};

// A file read for the import dialog.
struct CsvOnizleme {
    std::string dosya;                 // the path as display text
    std::vector<CsvSatiri> satirlar;   // empty when hata is set
    std::optional<std::string> hata;
};

// The most a CSV file may hold: 16 MiB.
inline constexpr std::size_t CSV_AZAMI_BOYUT = std::size_t{16} << 20;

// The bytes of a CSV file, the one reader of every import road: a regular file only ("CSV
// dosyası olağan bir dosya değil"), opened without blocking (a FIFO or a device never hangs it),
// at most CSV_AZAMI_BOYUT ("CSV dosyası çok büyük (en çok 16 MB)"). Throws Hata with those texts,
// or GirdiCiktiHatasi.
std::string csv_dosyasi_oku(const std::filesystem::path& yol);
// Reads the file with csv_dosyasi_oku (invalid UTF-8 replaced, leading U+FEFF removed) and parses
// it. Never fails.
CsvOnizleme csv_onizleme(const std::filesystem::path& yol);
// The preview of text already read (what csv_onizleme does after the read).
CsvOnizleme csv_metni_onizle(std::string dosya, std::string_view bayt);
// Guesses the delimiter from the first line, finds the columns by their Turkish or English header
// names and skips rows without a name or an address. Throws Hata: the missing-column text, or
// "{n}. satır: {reason}" for a record the reader cannot read (a quote left open at the end of the
// input: "tırnak kapanmamış; sonraki satırlar okunmadı").
std::vector<CsvSatiri> csv_coz(std::string_view metin);
// ";" when the first line holds more semicolons than commas, else ",".
char csv_ayirici(std::string_view metin);
// Adds every row as a new record (creating missing branches, matched by the Turkish folding, so
// "İstanbul" and "istanbul" are one) and saves the
// book once; gives the number of rows. Throws the save's text; the book in memory is then unchanged.
std::size_t csv_satirlarini_ekle(DefterDeposu& d, std::vector<CsvSatiri> satirlar);

}  // namespace uygulama
