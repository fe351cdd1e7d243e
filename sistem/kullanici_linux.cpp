#include "sistem/kullanici.hpp"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sistem/sistem_hatasi.hpp"

namespace cekirdek {

std::optional<uid_t> ekran_sahibi(const std::string& ekran, const std::filesystem::path& soket_klasoru) {
    const auto iki_nokta = ekran.rfind(':');
    if (iki_nokta == std::string::npos) return std::nullopt;
    const std::string makine = ekran.substr(0, iki_nokta);
    if (!makine.empty() && makine != "unix") return std::nullopt;
    std::string numara = ekran.substr(iki_nokta + 1);
    numara = numara.substr(0, numara.find('.'));
    if (numara.empty() || numara.size() > 6 || numara.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    struct stat st {};
    const auto yol = soket_klasoru / ("X" + numara);
    if (::lstat(yol.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return st.st_uid;
}

std::optional<uid_t> oturum_kullanicisi() { return oturum_sahibi(surec_oturumu()); }

std::optional<std::string> kullanici_kimligiyle(uid_t kullanici, const std::function<void()>& is) {
    if (kullanici == ::geteuid()) {
        is();
        return std::nullopt;
    }
    if (::geteuid() != 0) return sistem_hata_metni(EPERM);
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd* bulunan = nullptr;
    if (::getpwuid_r(kullanici, &pw, tampon.data(), tampon.size(), &bulunan) != 0 || !bulunan)
        return sistem_hata_metni(ENOENT);
    // The file-system ids are per thread: other threads of the process keep their identity.
    const gid_t eski_grup = static_cast<gid_t>(::setfsgid(pw.pw_gid));
    const uid_t eski_kullanici = static_cast<uid_t>(::setfsuid(kullanici));
    struct Geri {
        uid_t k;
        gid_t g;
        ~Geri() {
            ::setfsuid(k);
            ::setfsgid(g);
        }
    } geri{eski_kullanici, eski_grup};
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != kullanici) return sistem_hata_metni(EPERM);
    is();
    return std::nullopt;
}

}  // namespace cekirdek
