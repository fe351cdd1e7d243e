#include "sistem/sistem_hatasi.hpp"

#include <cerrno>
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

std::string turkce_sistem_hatasi(int errno_kodu) {
    switch (errno_kodu) {
        case EPERM: return "İşleme izin verilmedi";
        case ENOENT: return "Böyle bir dosya ya da klasör yok";
        case EINTR: return "Sistem çağrısı kesildi";
        case EIO: return "Giriş/çıkış hatası";
        case ENXIO: return "Böyle bir aygıt ya da adres yok";
        case EBADF: return "Geçersiz dosya tanıtıcısı";
        case EAGAIN: return "Kaynak şu an kullanılamıyor";
        case ENOMEM: return "Bellek yetersiz";
        case EACCES: return "Erişim engellendi";
        case EBUSY: return "Aygıt ya da kaynak meşgul";
        case EEXIST: return "Dosya zaten var";
        case EXDEV: return "Dosya başka bir dosya sistemine taşınamaz";
        case ENODEV: return "Böyle bir aygıt yok";
        case ENOTDIR: return "Bir klasör değil";
        case EISDIR: return "Bu bir klasör";
        case EINVAL: return "Geçersiz değer";
        case ENFILE: return "Sistemde çok fazla açık dosya var";
        case EMFILE: return "Çok fazla açık dosya var";
        case ETXTBSY: return "Dosya kullanımda";
        case EFBIG: return "Dosya çok büyük";
        case ENOSPC: return "Aygıtta yer kalmadı";
        case ESPIPE: return "Bu dosyada konum değiştirilemez";
        case EROFS: return "Dosya sistemi salt okunur";
        case EMLINK: return "Çok fazla bağlantı";
        case ENAMETOOLONG: return "Dosya adı çok uzun";
        case ENOTEMPTY: return "Klasör boş değil";
        case ELOOP: return "Çok fazla simgesel bağlantı düzeyi";
        case EOVERFLOW: return "Değer veri türü için çok büyük";
        case EDQUOT: return "Disk kotası aşıldı";
        case ESTALE: return "Dosya tanıtıcısı artık geçerli değil";
        default: return "Sistem hatası";
    }
}

}  // namespace cekirdek
