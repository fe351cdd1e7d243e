// Putting a downloaded program in place, the clean-up after it, and asking a copy for its build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "guncelleme/guncelleme.hpp"
#include "hizmet/hizmet.hpp"
#include "kayit/metin.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "kayit/yetki.hpp"
#include "sistem/surec.hpp"
#include "temel/hata.hpp"

namespace uygulama {

using cekirdek::Hata;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void kurulamadi(const std::string& neden) { throw Hata("Güncelleme kurulamadı: " + neden); }

fs::path eski_yolu(const fs::path& program) { return fs::path(program).replace_extension("eski"); }

// A new file beside `yanina` holding the bytes of `kaynak`, mode 0755, flushed to disk.
fs::path yanina_yaz(const fs::path& yanina, int kaynak) {
    const fs::path yol = yanina_kopyala(yanina, kaynak, 0755);
    // Root updating a user's copy leaves it that user's.
    struct stat st {};
    if (::geteuid() == 0 && ::stat(yanina.c_str(), &st) == 0) (void)!::lchown(yol.c_str(), st.st_uid, st.st_gid);
    return yol;
}

// The running program kept as O: a second name for the same file, else a copy.
void eskiyi_sakla(const fs::path& program, const fs::path& eski) {
    ::unlink(eski.c_str());
    if (::link(program.c_str(), eski.c_str()) == 0) return;
    cekirdek::AcikDosya e(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    if (!e) throw GirdiCiktiHatasi(errno);
    const fs::path gecici = yanina_yaz(eski, e.fd());
    if (::rename(gecici.c_str(), eski.c_str()) != 0) {
        const int no = errno;
        ::unlink(gecici.c_str());
        throw GirdiCiktiHatasi(no);
    }
}

// The program is replaced in one rename, so that it is never missing, not even after a crash.
void yerine_koy(const IndirilenGuncelleme& n, const fs::path& program) {
    const fs::path eski = eski_yolu(program);
    fs::path yeni;
    try {
        yeni = yanina_yaz(program, n.dosya.fd());
        eskiyi_sakla(program, eski);
    } catch (const Hata& h) {
        if (!yeni.empty()) ::unlink(yeni.c_str());
        kurulamadi(h.metin());
    }
    if (::rename(yeni.c_str(), program.c_str()) != 0) {
        const GirdiCiktiHatasi h(errno);
        ::unlink(yeni.c_str());
        ::unlink(eski.c_str());
        kurulamadi(h.metin());
    }
    klasoru_diske_yaz(program.parent_path());
    ::unlink(n.yol.c_str());
}

// The new program must run here, end well and name the build it was offered as; a file that
// does not (another system's build) never takes the place of one that does, and is not kept.
void calistigini_denetle(const IndirilenGuncelleme& n, std::chrono::milliseconds sinir) {
    int kod = -1;
    const auto cikti = sistem::cocuk_ciktisi_oku({{n.yol.string(), "surum"}, std::nullopt, std::nullopt}, sinir, &kod);
    const std::uint64_t yapi = cikti && kod == 0 ? yapi_numarasi_coz(*cikti) : 0;
    if (yapi == n.yapi) return;
    ::unlink(n.yol.c_str());
    if (yapi == 0) kurulamadi("indirilen program bu bilgisayarda çalışmıyor");
    kurulamadi("indirilen program yapı " + std::to_string(yapi) + " olduğunu söylüyor, sunulan yapı " +
               std::to_string(n.yapi));
}

}  // namespace

void guncellemeyi_yerlestir(const IndirilenGuncelleme& n, const KurulumYeri& yer) {
    calistigini_denetle(n, yer.deneme_suresi);
    if (yer.hizmet) {
        const std::uint32_t kod = yonetici_olarak_calistir(n.yol, {"hizmet", "kur", "--veri", yer.veri.string()});
        if (kod != 0) throw Hata("Güncelleme kurulamadı (kod " + std::to_string(kod) + ")");
        return;
    }
    yerine_koy(n, yer.program);
}

void guncellemeyi_kur(const IndirilenGuncelleme& n, const std::function<void()>& yeniden_baslat) {
    KurulumYeri yer;
    yer.hizmet = hizmet_kurulu_mu();
    if (yer.hizmet) yer.veri = veri_klasoru();
    else yer.program = calisan_program_yolu();
    guncellemeyi_yerlestir(n, yer);
    yeniden_baslat();
}

void guncelleme_artiklarini_temizle(const fs::path& program, const fs::path& klasor) {
    // A copy started as "x.eski" would otherwise delete itself.
    if (!program.empty() && eski_yolu(program) != program) ::unlink(eski_yolu(program).c_str());
    // Only a real folder of ours: the name is predictable in the shared temporary folder.
    struct stat st {};
    if (::lstat(klasor.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    std::error_code ec;
    fs::remove_all(klasor, ec);
}

void guncelleme_artiklarini_temizle() {
    fs::path program;
    try {
        program = calisan_program_yolu();
    } catch (const Hata&) {
    }
    guncelleme_artiklarini_temizle(program, guncelleme_klasoru());
}

std::uint64_t yapi_numarasi_coz(std::string_view cikti) {
    const std::string metin = utf8_kayipli(cikti);
    std::string_view s = bosluk_kirp(metin);
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t rakam = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - rakam) / 10) return 0;
        n = n * 10 + rakam;
    }
    return n;
}

std::uint64_t yapi_numarasi_sor(const fs::path& program, std::chrono::milliseconds sinir) {
    const auto cikti = sistem::cocuk_ciktisi_oku({{program.string(), "surum"}, std::nullopt, std::nullopt}, sinir);
    return cikti ? yapi_numarasi_coz(*cikti) : 0;
}

}  // namespace uygulama
