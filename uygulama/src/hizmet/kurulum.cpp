#include "hizmet/kurulum.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "hizmet/devir.hpp"
#include "hizmet/hizmet.hpp"
#include "hizmet/yonetici.hpp"
#include "kayit/veri.hpp"
#include "kayit/yetki.hpp"
#include "sistem/muhur.hpp"
#include "temel/hata.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

using cekirdek::Hata;
using namespace std::chrono_literals;

constexpr int KOPYA_DENEMESI = 21;
constexpr auto KOPYA_ARALIGI = 500ms;
constexpr auto SONLANDIRMA_BEKLEMESI = 500ms;

bool birim_var() {
    struct stat st {};
    return ::stat(hizmet_birimi_yolu().c_str(), &st) == 0;
}

fs::path calisan_program() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw GirdiCiktiHatasi(ec.value());
    return p;
}

// The running image itself, read through /proc (not a path that may have changed), into a file
// beside the target renamed over it.
void programi_kopyala(const fs::path& hedef) {
    for (int deneme = 1;; ++deneme) {
        try {
            atomik_yaz(hedef, dosya_oku("/proc/self/exe"), 0755);
            return;
        } catch (const Hata& h) {
            if (deneme >= KOPYA_DENEMESI)
                throw Hata("Program kopyalanamadı (" + hedef.string() + "): " + h.metin());
        }
        std::this_thread::sleep_for(KOPYA_ARALIGI);
    }
}

// Who asked for this elevated run: the caller of pkexec or sudo, else the real user.
uid_t cagiran_kullanici() {
    for (const char* ad : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* v = std::getenv(ad);
        if (!v || !*v) continue;
        const std::string s(v);
        if (s.size() <= 10 && s.find_first_not_of("0123456789") == std::string::npos) return uid_t(std::stoul(s));
    }
    return ::getuid();
}

}  // namespace

std::optional<Devir> kurulum_devri(const std::optional<fs::path>& veri, bool guncelleme) {
    if (!veri) return devir_hazirla(veri_klasoru(), guncelleme);
    struct stat st {};
    if (::stat(veri->c_str(), &st) != 0 || st.st_uid != cagiran_kullanici()) return std::nullopt;
    if (st.st_uid == ::geteuid()) return devir_hazirla(*veri, guncelleme);
    return devir_hazirla(*veri, guncelleme, cekirdek::kullanici_anahtari_yolu(st.st_uid));
}

namespace {

void kisayol_yaz(const fs::path& program) {
    const fs::path yol = kisayol_yolu();
    std::error_code ec;
    fs::create_directories(yol.parent_path(), ec);
    if (ec) throw baglam(yol_metni(yol.parent_path()), GirdiCiktiHatasi(ec.value()));
    atomik_yaz(yol, kisayol_metni(program), 0644);
}

}  // namespace

std::string exec_kelimesi(std::string_view yol) {
    std::string alinti = "\"";
    for (char c : yol) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) throw Hata("yol menü girdisine yazılamaz: denetim karakteri var");
        if (c == '"' || c == '`' || c == '$' || c == '\\') alinti += '\\';
        if (c == '%') alinti += '%';
        alinti += c;
    }
    alinti += '"';
    // The value itself is a string of the file: its backslashes are doubled once more.
    std::string r;
    for (char c : alinti) {
        if (c == '\\') r += '\\';
        r += c;
    }
    return r;
}

std::string kisayol_metni(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Norvu Vezarov\n"
           "Comment=Norvu Vezarov uzaktan destek\n"
           "Exec=" +
           exec_kelimesi(program.string()) +
           "\n"
           "Path=" +
           program.parent_path().string() +
           "\n"
           "Terminal=false\n"
           "Categories=Network;RemoteAccess;\n";
}

void kurulu_surecleri_sonlandir(const fs::path& program) {
    std::error_code ec;
    const std::string hedef = fs::weakly_canonical(program, ec).string();
    const pid_t ben = ::getpid();
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(ad));
        if (pid == ben) continue;
        std::error_code e;
        const std::string exe = fs::read_symlink(g.path() / "exe", e).string();
        if (!e && (exe == hedef || exe == hedef + " (deleted)")) ::kill(pid, SIGKILL);
    }
}

void hizmeti_kur(const std::optional<fs::path>& veri) {
    if (!yonetici_mi()) throw Hata("Hizmet kurulumu yönetici yetkisi ister");
    auto yonetici = hizmet_yoneticisi();
    if (yonetici->eski_hizmeti_durdur()) hizmet_gunlugune_yaz("Brim Vale hizmeti durduruldu ve devre dışı bırakıldı");
    const bool guncelleme = birim_var();
    if (guncelleme) yonetici->durdur_bekle();

    const fs::path hedef = kurulum_yolu();
    const fs::path calisan = calisan_program();
    std::error_code ec;
    if (calisan != fs::weakly_canonical(hedef, ec)) {
        kurulu_surecleri_sonlandir(hedef);
        std::this_thread::sleep_for(SONLANDIRMA_BEKLEMESI);
        fs::create_directories(hedef.parent_path(), ec);
        if (ec) throw baglam(yol_metni(hedef.parent_path()), GirdiCiktiHatasi(ec.value()));
        programi_kopyala(hedef);
    }

    // The handover holds the identity and the permanent password in the clear for the service:
    // it is written only into a folder nobody else can open.
    const fs::path klasor = hizmet_klasoru_koru();
    if (auto d = kurulum_devri(veri, guncelleme)) devir_yaz_muhurlu(*d, klasor);

    try {
        kisayol_yaz(hedef);
    } catch (const Hata& h) {
        hizmet_gunlugune_yaz("kısayol/kayıt: " + h.metin());
    }
    yonetici->tanimla(hedef);
    yonetici->baslat();
}

void hizmeti_kaldir() {
    if (!yonetici_mi()) throw Hata("Hizmeti kaldırmak yönetici yetkisi ister");
    if (!birim_var()) throw Hata(std::string(HIZMET_ADI) + " hizmeti kurulu değil");
    auto yonetici = hizmet_yoneticisi();
    yonetici->durdur_bekle();
    yonetici->sil();
    ::unlink((hizmet_klasoru() / DEVIR_DOSYASI).c_str());
}

void tamamen_kaldir() {
    if (!yonetici_mi()) {
        if (const auto kod = kendini_yonetici_calistir({"kaldir"}); kod != 0)
            throw Hata("Kaldırma tamamlanamadı (kod " + std::to_string(kod) + ")");
        return;
    }
    if (birim_var()) hizmeti_kaldir();
    const fs::path program = kurulum_yolu();
    kurulu_surecleri_sonlandir(program);
    ::unlink(kisayol_yolu().c_str());
    // A running program can be removed on this system, also the one doing it.
    if (::unlink(program.c_str()) == 0) ::rmdir(program.parent_path().c_str());
    hizmet_gunlugune_yaz("kaldırıldı (program, kısayollar, kayıt)");
}

}  // namespace uygulama
