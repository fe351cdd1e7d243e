#include <iostream>

#include "program/gecis.hpp"
#include "program/giris.hpp"
#include "sistem/gtk_is.hpp"
#include "program/komut_satiri.hpp"

int main(int argc, char** argv) {
    // Every role, before the command line is read.
    uygulama::eski_verileri_tasi();
    uygulama::Argumanlar a(argv + 1, argv + argc);
    uygulama::komut_satiri_sifrelerini_sil(argc, argv);
    uygulama::GirisOrtami o{std::cout, std::cerr, std::cin};
    const int kod = uygulama::ana_giris(a, o);
    cekirdek::gtk_isini_durdur();
    return kod;
}
