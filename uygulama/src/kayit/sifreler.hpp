// The permanent password of this computer and the passwords remembered for targets, both sealed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace uygulama {

// "kalici-sifre.bin" in the data folder: the sealed UTF-8 password.
std::filesystem::path kalici_sifre_yolu();
// With a password: at least 8 scalars ("Kalıcı şifre en az 8 karakter olmalı"), stored unchanged.
// With none: removes the file (a missing one is no failure). Throws with the sealing or I/O
// failure text; a file that cannot be removed throws KALICI_SIFRE_SILINEMEDI, the path and the
// reason, and what that means (the caller stops accepting the password all the same).
void kalici_sifre_kaydet(const std::optional<std::string>& sifre);
inline constexpr std::string_view KALICI_SIFRE_SILINEMEDI = "Kalıcı şifre dosyası silinemedi";
// Whether anything stands where the permanent password's file goes (a password that would come
// back at the next start, or what could not be removed).
bool kalici_sifre_dosyasi_var();
// The stored permanent password; none for a missing, unreadable, unsealable or non-UTF-8 file.
// A file that stands there but gives no password is said on stderr, and moved aside when it
// read but did not open.
std::optional<std::string> kalici_sifre_oku();

// A 9-digit number as its digits, any other target trimmed and lower-cased.
std::string sifre_anahtari(std::string_view hedef);

// "kayitli-sifreler.bin" in the data folder: a sealed compact JSON object key -> password.
std::filesystem::path kayitli_sifreler_yolu();
// Empty on any failure.
std::map<std::string, std::string> kayitli_sifreleri_oku();
std::optional<std::string> kayitli_sifre_bul(std::string_view hedef);
// Sets (or with none removes) the target's entry and rewrites the file. A file that stood there but
// did not read is moved aside first. Throws with the sealing or I/O failure text.
void kayitli_sifre_yaz(std::string_view hedef, const std::optional<std::string>& sifre);
std::size_t kayitli_sifre_sayisi();
// Removes the file; throws GirdiCiktiHatasi, also for a missing file.
void kayitli_sifreleri_sil();

}  // namespace uygulama
