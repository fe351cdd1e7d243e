#include "sistem/sistem_hatasi.hpp"

#include <cstdio>
#include <cstring>

namespace cekirdek {

namespace {

std::string onaltilik(std::uint32_t h) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", h);
    return t;
}

}  // namespace

std::uint32_t hresult(std::int32_t kod) {
    if (kod <= 0) return static_cast<std::uint32_t>(kod);
    return 0x80070000u | (static_cast<std::uint32_t>(kod) & 0xFFFFu);
}

std::string sistem_hata_metni(int errno_kodu) {
    char tampon[256];
    // GNU strerror_r returns the message, which may not be the buffer.
    const char* m = strerror_r(errno_kodu, tampon, sizeof tampon);
    std::string h = onaltilik(hresult(errno_kodu));
    if (m == nullptr || *m == '\0') return h;
    return std::string(m) + " (" + h + ")";
}

std::string gecersiz_veri_metni() { return "Veri geçersiz. (" + onaltilik(hresult(13)) + ")"; }

}  // namespace cekirdek
