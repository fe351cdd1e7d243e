#include "kayit/yetki.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "temel/hata.hpp"
#include "sistem/sistem_hatasi.hpp"
#include "kayit/yerel.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace uygulama {

namespace {

// Fixed places only: a privileged step must not depend on PATH.
constexpr const char* YUKSELTICILER[] = {"/usr/bin/pkexec", "/bin/pkexec"};
constexpr const char* ENV_PROGRAMI = "/usr/bin/env";
// What the elevated copy needs to find this user's data folder and sealing key.
constexpr const char* AKTARILAN_ORTAM[] = {"LOCALAPPDATA", "PROGRAMDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"};

pid_t baslat(const std::vector<std::string>& argv) {
    std::vector<char*> p;
    for (const auto& a : argv) p.push_back(const_cast<char*>(a.c_str()));
    p.push_back(nullptr);
    // Nothing of ours beyond the standard streams: an inherited socket would keep this host's
    // port bound in the successor, which then cannot bind it itself.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    pid_t pid;
    int e = ::posix_spawn(&pid, p[0], &fa, nullptr, p.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) throw cekirdek::Hata(sistem::sistem_hata_metni(e));
    return pid;
}

// An absolute NORVU_PKEXEC stands in for pkexec (tests point it at a script); otherwise only
// the fixed places.
const char* yukseltici_bul() {
    if (const char* v = std::getenv("NORVU_PKEXEC"); v && v[0] == '/') return ::access(v, X_OK) == 0 ? v : nullptr;
    for (const char* y : YUKSELTICILER)
        if (::access(y, X_OK) == 0) return y;
    return nullptr;
}

std::uint32_t bekle(pid_t pid) {
    int durum = 0;
    while (::waitpid(pid, &durum, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(durum) ? static_cast<std::uint32_t>(WEXITSTATUS(durum)) : 1;
}

}  // namespace

bool yonetici_mi() { return ::geteuid() == 0; }

YukseltilmisSurec yonetici_olarak_baslat(const fs::path& program, const std::vector<std::string>& argumanlar,
                                         const OrtamDegiskenleri& ek_ortam) {
    if (::access(program.c_str(), X_OK) != 0) throw cekirdek::Hata(sistem::sistem_hata_metni(errno));
    fs::path tam = fs::absolute(program);
    if (yonetici_mi()) {
        std::vector<std::string> argv{tam.string()};
        argv.insert(argv.end(), argumanlar.begin(), argumanlar.end());
        return {baslat(argv), false};
    }
    const char* yukseltici = yukseltici_bul();
    if (!yukseltici) throw cekirdek::Hata("Yönetici yetkisi alınamıyor: bu sistemde pkexec yok");
    // env would take a program path holding "=" for one more variable.
    if (tam.string().find('=') != std::string::npos)
        throw cekirdek::Hata("Yönetici olarak çalıştırılamaz: program yolunda \"=\" var");
    std::vector<std::string> argv{yukseltici, ENV_PROGRAMI};
    for (const char* ad : AKTARILAN_ORTAM)
        if (const char* v = std::getenv(ad)) argv.push_back(std::string(ad) + "=" + v);
    // One argument each: env splits at the first "=", so a value cannot add another variable.
    for (const auto& [ad, deger] : ek_ortam)
        if (!ad.empty() && ad.find('=') == std::string::npos) argv.push_back(ad + "=" + deger);
    argv.push_back(tam.string());
    argv.insert(argv.end(), argumanlar.begin(), argumanlar.end());
    return {baslat(argv), true};
}

std::uint32_t yonetici_olarak_calistir(const fs::path& program, const std::vector<std::string>& argumanlar,
                                       const OrtamDegiskenleri& ek_ortam) {
    YukseltilmisSurec s = yonetici_olarak_baslat(program, argumanlar, ek_ortam);
    std::uint32_t kod = bekle(s.pid);
    if (s.yukseltici && kod == PKEXEC_IPTAL) throw cekirdek::Hata("Yönetici izni verilmedi");
    if (s.yukseltici && kod == PKEXEC_YETKISIZ) throw cekirdek::Hata("Yönetici yetkisi alınamadı (pkexec kod 127)");
    return kod;
}

std::uint32_t kendini_yonetici_calistir(const std::vector<std::string>& argumanlar, const OrtamDegiskenleri& ek_ortam) {
    return yonetici_olarak_calistir(calisan_program_yolu(), argumanlar, ek_ortam);
}

}  // namespace uygulama
