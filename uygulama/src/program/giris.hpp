// program/: the executable: entry and command table, maintenance commands, data migration.
//
// Program entry: the command table, the link form "norvu://" and the usage text; a failure
// becomes "Hata: {}" and exit 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "calisma/secenekler.hpp"

namespace uygulama {

inline constexpr std::string_view KULLANIM_METNI =
    "kullanım:\n"
    "  norvu-connect host [--sinama] [--sentetik] [--port 7070]\n"
    "  norvu-connect baglan <numara|ip[:port]> --sifre <şifre>\n";
// What `--help` prints after those lines: one line for each other command.
inline constexpr std::string_view YARDIM_EKI =
    "  norvu-connect [--hedef <numara|ip>] [--arka] [--sunucu <adres> | --sunucu-yok]   (ana pencere)\n"
    "  norvu-connect norvu://<numara>\n"
    "  norvu-connect sina <numara|ip[:port]> --sifre <şifre> [--cikti <dosya>] [--betik <ad>]\n"
    "  norvu-connect hizmet kur [--veri <klasör>] | kaldir | durum [--pano] | yenile\n"
    "  norvu-connect tepsi\n"
    "  norvu-connect defter [--csv <dosya>]\n"
    "  norvu-connect kaldir\n"
    "  norvu-connect guncelleme-denetle\n"
    "  norvu-connect guncelleme-imzala <surum.json> <anahtar>\n"
    "  norvu-connect guncelleme-anahtar <anahtar>\n"
    "  norvu-connect kodlayici-sina [--sure <sn>] [--kbit <hız>] [--sentetik] [--ekran <n>]\n"
    "  norvu-connect pano-dosyalar\n"
    "  norvu-connect terminalde --sonuc <fifo> -- <program> [argüman…]\n"
    "  norvu-connect surum | --version\n";

// Keeps ASCII letters, digits and ".:@-", at most `sinir` kept characters.
std::string hedef_temizle(std::string_view metin, std::size_t sinir);
// The target of a link that begins with "norvu://" (the caller checked the prefix).
std::string baglanti_hedefi(std::string_view baglanti);

// Chooses the role by the first word and runs it. Returns the exit code.
int ana_giris(const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
