// The process's own argument memory: passwords given on the command line are wiped from it once
// they have been read, so that other local users cannot read them in the process list.
#pragma once

namespace uygulama {

// The options whose value is a password.
inline constexpr const char* SIFRE_SECENEKLERI[] = {"--sifre", "--kalici-sifre-belirle"};

// Overwrites with zero bytes the value after the first occurrence of each password option in
// argv[1..argc-1]. The caller has copied the arguments before.
void komut_satiri_sifrelerini_sil(int argc, char** argv);

}  // namespace uygulama
