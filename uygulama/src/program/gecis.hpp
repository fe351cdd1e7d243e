// The one-time takeover of the data files that the product's earlier name left behind.
#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

// The earlier data folder's name, beside "Norvu" under the same base folder.
inline constexpr std::string_view ESKI_VERI_KLASORU = "BrimVale";
// Written once into the data folder; while it exists nothing is taken over again.
inline constexpr std::string_view GECIS_ISARETI = "brim-vale-gecisi";
// The files taken over, in this order.
inline constexpr std::array<std::string_view, 13> ESKI_VERI_DOSYALARI = {
    "kimlik.bin",        "kimlik-oturum.bin",    "numara.txt",           "numara-oturum.txt",
    "kalici-sifre.bin",  "ayarlar.json",         "kayitli-sifreler.bin", "son-baglantilar.json",
    "sik-kullanilanlar.json", "gorunen-ad.txt",  "bilinen-bilgisayarlar.json", "tema.txt",
    "serit-konum.txt"};

// Copies each listed regular file of the earlier folder (grandparent of `veri` joined with
// "BrimVale") whose name is still free in `veri`, writes the marker, and when anything was
// copied prints "Brim Vale'den alındı: {}" on `hata`. Does nothing once the marker exists.
// Never fails; the copied names come back.
std::vector<std::string> eski_verileri_tasi(const std::filesystem::path& veri, std::ostream& hata);
// The same for this user's data folder, printing on standard error.
void eski_verileri_tasi();

}  // namespace uygulama
