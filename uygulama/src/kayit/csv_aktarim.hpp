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
};

// A file read for the import dialog.
struct CsvOnizleme {
    std::string dosya;                 // the path as display text
    std::vector<CsvSatiri> satirlar;   // empty when hata is set
    std::optional<std::string> hata;
};

// Reads the file (invalid UTF-8 replaced, leading U+FEFF removed) and parses it. Never fails.
CsvOnizleme csv_onizleme(const std::filesystem::path& yol);
// Guesses the delimiter from the first line, finds the columns by their Turkish or English header
// names and skips rows without a name or an address. Throws Hata: the missing-column text, or
// "{n}. satır: {reason}" for a record the reader cannot read.
std::vector<CsvSatiri> csv_coz(std::string_view metin);
// ";" when the first line holds more semicolons than commas, else ",".
char csv_ayirici(std::string_view metin);
// Adds every row as a new record (creating missing branches, matched without case) and saves the
// book once; gives the number of rows. Throws the save's text (the rows then stay in memory).
std::size_t csv_satirlarini_ekle(DefterDeposu& d, std::vector<CsvSatiri> satirlar);

}  // namespace uygulama
