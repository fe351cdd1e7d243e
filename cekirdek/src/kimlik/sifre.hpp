// Temporary passwords and the wrong-password limiter.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cekirdek {

// Easily read characters: no i, l, o, 0 or 1.
inline constexpr std::string_view SIFRE_ALFABESI = "abcdefghjkmnpqrstuvwxyz23456789";

// Appends `adet` characters of `liste`, each drawn uniformly from the OS random source.
void rastgele_karakterler(std::string_view liste, std::size_t adet, std::string& hedef);
// A password of the requested length clamped to 6..12.
std::string sifre_uret(std::size_t uzunluk);
std::string gecici_sifre_uret();

using MonotonZaman = std::chrono::steady_clock::time_point;

// Five wrong passwords lock the password login for ten minutes, for every caller.
// The owner keeps it behind its own lock; these functions only change the record.
struct SifreKilidi {
    std::optional<MonotonZaman> kilit_bitisi;
    std::uint32_t hata_sayisi = 0;
};

inline constexpr std::uint32_t KILIT_HATA_SINIRI = 5;
inline constexpr std::chrono::seconds KILIT_SURESI{600};

void hatali_deneme_kaydet(SifreKilidi& k, MonotonZaman simdi);
// The time left while locked; an expired lock is cleared together with the count.
std::optional<std::chrono::steady_clock::duration> kilit_kalan(SifreKilidi& k, MonotonZaman simdi);
void kilidi_sifirla(SifreKilidi& k);
// "Çok fazla hatalı deneme; {} dakika sonra yeniden deneyin".
std::string kilit_mesaji(std::uint64_t dakika);
// The minutes a refusal names: whole seconds left divided by 60, plus 1.
std::uint64_t kilit_dakikasi(std::chrono::steady_clock::duration kalan);

}  // namespace cekirdek
