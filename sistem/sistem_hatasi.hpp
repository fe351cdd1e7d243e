// The shape of system error texts: "<message> (0x8007XXXX)", the HRESULT form of an error code.
#pragma once

#include <cstdint>
#include <string>

namespace cekirdek {

// The HRESULT of an error code: 0 or negative unchanged, else the low 16 bits under facility 7
// with the failure bit.
std::uint32_t hresult(std::int32_t kod);
// The system's message for an errno value, a blank and the HRESULT as "(0x" and 8 upper-case digits).
std::string sistem_hata_metni(int errno_kodu);
// The text of a sealed blob that is damaged, foreign or empty (the invalid-data code 13).
std::string gecersiz_veri_metni();
// A Turkish message for an errno value, whatever the process's locale (the C library speaks
// English here): "Erişim engellendi" for EACCES; codes without a text of their own give
// "Sistem hatası".
std::string turkce_sistem_hatasi(int errno_kodu);

}  // namespace cekirdek
