#include "sistem/oturum.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace cekirdek {

namespace fs = std::filesystem;

namespace {

// Root-owned binaries that are X servers; a user's own program listening on the socket is not.
constexpr std::array<std::string_view, 8> X_SUNUCULARI = {"Xorg", "Xvfb", "Xwayland", "Xephyr",
                                                          "Xnest", "Xvnc", "Xtigervnc", "X"};

std::optional<std::uint32_t> numara_coz(std::string_view s) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(s)));
}

// The process listening on a Unix socket and its user; none when nothing answers at once.
std::optional<ucred> dinleyen(const fs::path& yol) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string y = yol.string();
    if (y.size() >= sizeof a.sun_path) return std::nullopt;
    std::memcpy(a.sun_path, y.c_str(), y.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<ucred> sonuc;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ucred c{};
        socklen_t n = sizeof c;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0) sonuc = c;
    }
    ::close(fd);
    return sonuc;
}

bool x_sunucusu_mu(pid_t pid) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) return false;
    const std::string ad = exe.filename().string();
    return std::find(X_SUNUCULARI.begin(), X_SUNUCULARI.end(), ad) != X_SUNUCULARI.end();
}

// The session behind socket "X<n>", when its server checks out.
std::optional<Oturum> oturum_denetle(const fs::path& soket, std::uint32_t numara) {
    struct stat st {};
    if (::lstat(soket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    const auto d = dinleyen(soket);
    if (!d || d->uid != st.st_uid || !x_sunucusu_mu(d->pid)) return std::nullopt;
    Oturum o;
    o.kimlik = numara + 1;
    if (st.st_uid != 0 && st.st_uid >= en_kucuk_kullanici_kimligi()) o.kullanici = st.st_uid;
    return o;
}

}  // namespace

std::string kanal_klasoru() {
    if (const char* k = std::getenv("NORVU_KANAL_KLASORU"); k && *k) return k;
    return "/run/norvu-connect";
}

fs::path x11_klasoru() {
    if (const char* k = std::getenv("NORVU_X11_KLASORU"); k && *k) return k;
    return "/tmp/.X11-unix";
}

std::uint32_t ekran_oturumu(const std::string& ekran) {
    const auto iki_nokta = ekran.rfind(':');
    if (iki_nokta == std::string::npos) return 0;
    const std::string makine = ekran.substr(0, iki_nokta);
    if (!makine.empty() && makine != "unix") return 0;
    std::string_view numara(ekran);
    numara.remove_prefix(iki_nokta + 1);
    numara = numara.substr(0, numara.find('.'));
    const auto n = numara_coz(numara);
    return n ? *n + 1 : 0;
}

std::uint32_t surec_oturumu() {
    const char* d = std::getenv("DISPLAY");
    return d ? ekran_oturumu(d) : 0;
}

std::vector<Oturum> oturumlar() {
    std::vector<Oturum> v;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(x11_klasoru(), ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.size() < 2 || ad[0] != 'X') continue;
        const auto n = numara_coz(std::string_view(ad).substr(1));
        if (!n) continue;
        if (auto o = oturum_denetle(g.path(), *n)) v.push_back(*o);
    }
    std::sort(v.begin(), v.end(), [](const Oturum& a, const Oturum& b) { return a.kimlik < b.kimlik; });
    return v;
}

std::optional<uid_t> oturum_sahibi(std::uint32_t kimlik) {
    if (kimlik == 0 || kimlik == OTURUM_YOK) return std::nullopt;
    const std::uint32_t numara = kimlik - 1;
    auto o = oturum_denetle(x11_klasoru() / ("X" + std::to_string(numara)), numara);
    return o ? o->kullanici : std::nullopt;
}

bool oturumda_kullanici_var(std::uint32_t kimlik) { return oturum_sahibi(kimlik).has_value(); }

std::uint32_t etkin_oturum_bul() {
    const auto v = oturumlar();
    if (v.empty()) return OTURUM_YOK;
    if (v.front().kullanici) return v.front().kimlik;
    for (const auto& o : v)
        if (o.kullanici) return o.kimlik;
    return v.front().kimlik;
}

uid_t en_kucuk_kullanici_kimligi(const fs::path& login_defs) {
    std::ifstream f(login_defs);
    std::string satir;
    while (std::getline(f, satir)) {
        std::istringstream s(satir);
        std::string anahtar, deger;
        if (!(s >> anahtar >> deger) || anahtar != "UID_MIN") continue;
        if (deger.empty() || deger.size() > 9 || deger.find_first_not_of("0123456789") != std::string::npos) continue;
        return static_cast<uid_t>(std::stoul(deger));
    }
    return 1000;
}

std::optional<fs::path> oturum_yetki_dosyasi(std::uint32_t kimlik) {
    if (kimlik == 0 || kimlik == OTURUM_YOK) return std::nullopt;
    const fs::path soket = x11_klasoru() / ("X" + std::to_string(kimlik - 1));
    if (!oturum_denetle(soket, kimlik - 1)) return std::nullopt;
    const auto d = dinleyen(soket);
    if (!d) return std::nullopt;
    std::ifstream f("/proc/" + std::to_string(d->pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    for (std::string a; std::getline(f, a, '\0');) argv.push_back(a);
    for (std::size_t k = 1; k + 1 < argv.size(); ++k)
        if (argv[k] == "-auth" && !argv[k + 1].empty()) return fs::path(argv[k + 1]);
    return std::nullopt;
}

}  // namespace cekirdek
