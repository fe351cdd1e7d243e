// System error texts: Turkish, whatever the process's locale, without a Windows error code.
#pragma once

#include <cstdint>
#include <string>

namespace sistem {

// The message for an errno value (turkce_sistem_hatasi).
std::string sistem_hata_metni(int errno_kodu);
// The text of a sealed blob that is damaged, foreign or empty.
std::string gecersiz_veri_metni();
// A Turkish message for an errno value, whatever the process's locale (the C library speaks
// English here): "Erişim engellendi" for EACCES; codes without a text of their own give
// "Sistem hatası".
std::string turkce_sistem_hatasi(int errno_kodu);

}  // namespace sistem
