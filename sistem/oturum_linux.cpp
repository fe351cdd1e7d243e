#include "sistem/oturum.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace sistem {

namespace fs = std::filesystem;

namespace {

// Root-owned binaries that are X servers; a user's own program listening on the socket is not.
constexpr std::array<std::string_view, 8> X_SUNUCULARI = {"Xorg", "Xvfb", "Xwayland", "Xephyr",
                                                          "Xnest", "Xvnc", "Xtigervnc", "X"};
constexpr std::size_t OTURUM_DOSYASI_SINIRI = 65536;

std::optional<std::uint32_t> numara_coz(std::string_view s) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(s)));
}

// The number of a local display (":3", ":3.0", "unix:3"); none for anything else.
std::optional<std::uint32_t> ekran_numarasi(const std::string& ekran) {
    const std::uint32_t o = ekran_oturumu(ekran);
    return o ? std::optional<std::uint32_t>(o - 1) : std::nullopt;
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

// The X server of display `numara`: the process listening on its socket, which must be an X
// server binary running as the socket's owner; none otherwise.
std::optional<ucred> x_sunucusu(std::uint32_t numara) {
    const fs::path soket = x11_klasoru() / ("X" + std::to_string(numara));
    struct stat st {};
    if (::lstat(soket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    const auto d = dinleyen(soket);
    if (!d || d->uid != st.st_uid || !x_sunucusu_mu(d->pid)) return std::nullopt;
    return d;
}

// A display whose X server runs as root or as `kullanici`.
bool sunucusu_uygun(std::uint32_t numara, std::optional<uid_t> kullanici) {
    const auto x = x_sunucusu(numara);
    return x && (x->uid == 0 || (kullanici && x->uid == *kullanici));
}

std::optional<uid_t> kullanici_coz(const std::string& ad) {
    if (ad.find_first_not_of("0123456789") == std::string::npos) {
        if (ad.empty() || ad.size() > 9) return std::nullopt;
        return static_cast<uid_t>(std::stoul(ad));
    }
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd* bulunan = nullptr;
    if (::getpwnam_r(ad.c_str(), &pw, tampon.data(), tampon.size(), &bulunan) != 0 || !bulunan) return std::nullopt;
    return bulunan->pw_uid;
}

// Root's own and written by nobody else; a sticky folder others may add to still keeps root's
// entries where they are.
bool kapali(const struct stat& st, bool klasor) {
    if (st.st_uid != 0) return false;
    if (klasor) return S_ISDIR(st.st_mode) && (!(st.st_mode & 022) || (st.st_mode & S_ISVTX));
    return S_ISREG(st.st_mode) && !(st.st_mode & 022);
}

// The session file's text; none when it is missing or anyone but root could have made it.
std::optional<std::string> oturum_dosyasi_oku() {
    const fs::path yol = fs::absolute(oturum_dosyasi_yolu()).lexically_normal();
    for (fs::path k = yol.parent_path();; k = k.parent_path()) {
        struct stat st {};
        if (::lstat(k.c_str(), &st) != 0 || !kapali(st, true)) return std::nullopt;
        if (k == k.root_path()) break;
    }
    const int fd = ::open(yol.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> metin;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && kapali(st, false) && std::size_t(st.st_size) <= OTURUM_DOSYASI_SINIRI) {
        std::string m(OTURUM_DOSYASI_SINIRI + 1, '\0');
        std::size_t n = 0;
        for (ssize_t r; n < m.size() && (r = ::read(fd, m.data() + n, m.size() - n)) > 0;) n += std::size_t(r);
        if (n <= OTURUM_DOSYASI_SINIRI) metin = m.substr(0, n);
    }
    ::close(fd);
    return metin;
}

// What the session file says: display number -> user. A display named twice names nobody.
std::vector<Oturum> dosyadaki_kullanicilar() {
    std::vector<Oturum> v;
    std::vector<std::uint32_t> cift;
    const auto metin = oturum_dosyasi_oku();
    if (!metin) return v;
    std::istringstream s(*metin);
    for (std::string satir; std::getline(s, satir);) {
        satir = satir.substr(0, satir.find('#'));
        std::istringstream p(satir);
        std::string ekran, ad, fazla;
        if (!(p >> ekran >> ad) || (p >> fazla)) continue;
        const auto numara = ekran_numarasi(ekran);
        const auto kullanici = kullanici_coz(ad);
        if (!numara || !kullanici) continue;
        if (std::any_of(v.begin(), v.end(), [&](const Oturum& o) { return o.kimlik == *numara + 1; })) {
            cift.push_back(*numara + 1);
            continue;
        }
        v.push_back(Oturum{*numara + 1, kullanici});
    }
    std::erase_if(v, [&](const Oturum& o) { return std::find(cift.begin(), cift.end(), o.kimlik) != cift.end(); });
    return v;
}

// What the sources give: the console session (if any) and the other sessions.
struct Gorunum {
    std::optional<Oturum> konsol;
    std::vector<Oturum> digerleri;
    std::string not_;
};

std::string serbest(char* s) {
    std::string r = s ? s : "";
    std::free(s);
    return r;
}

// One session as logind records it.
struct LogindOturumu {
    uid_t uid = 0;
    std::string tur, sinif, ekran, durum;
    bool uzak = true, etkin = false;
};

std::optional<LogindOturumu> logind_oturumu(const char* kimlik) {
    LogindOturumu o;
    char* s = nullptr;
    if (sd_session_get_uid(kimlik, &o.uid) < 0) return std::nullopt;
    if (sd_session_get_type(kimlik, &s) >= 0) o.tur = serbest(s);
    s = nullptr;
    if (sd_session_get_class(kimlik, &s) >= 0) o.sinif = serbest(s);
    s = nullptr;
    if (sd_session_get_display(kimlik, &s) >= 0) o.ekran = serbest(s);
    s = nullptr;
    if (sd_session_get_state(kimlik, &s) >= 0) o.durum = serbest(s);
    // Unknown counts as remote: only what logind says is local is the screen here.
    o.uzak = sd_session_is_remote(kimlik) != 0;
    o.etkin = sd_session_is_active(kimlik) > 0;
    return o;
}

// The session a logind record stands for: local, active, x11 on a local display whose X server
// runs as root or as the session's uid; a greeter's has no user.
std::optional<Oturum> logind_gecerli(const LogindOturumu& o) {
    if (o.uzak || !o.etkin || o.durum != "active" || o.tur != "x11") return std::nullopt;
    if (o.sinif != "user" && o.sinif != "greeter") return std::nullopt;
    const auto numara = ekran_numarasi(o.ekran);
    if (!numara || !sunucusu_uygun(*numara, o.uid)) return std::nullopt;
    Oturum r{*numara + 1, std::nullopt};
    if (o.sinif == "user") r.kullanici = o.uid;
    return r;
}

constexpr std::string_view WAYLAND_NOTU =
    "ekrandaki oturum bir Wayland oturumu: ekranı paylaşmak için X11 (Xorg) oturumu açılmalı";

Gorunum logind_gorunumu() {
    Gorunum g;
    char* etkin = nullptr;
    std::string konsol_kimligi;
    if (sd_seat_get_active("seat0", &etkin, nullptr) >= 0) konsol_kimligi = serbest(etkin);
    if (!konsol_kimligi.empty())
        if (const auto o = logind_oturumu(konsol_kimligi.c_str())) {
            g.konsol = logind_gecerli(*o);
            if (!o->uzak && o->tur == "wayland") g.not_ = WAYLAND_NOTU;
        }
    char** kimlikler = nullptr;
    const int n = sd_get_sessions(&kimlikler);
    std::vector<Oturum> adaylar;
    std::vector<std::uint32_t> cift;
    for (int k = 0; k < n; ++k) {
        const std::string kimlik = serbest(kimlikler[k]);
        if (kimlik == konsol_kimligi) continue;
        const auto o = logind_oturumu(kimlik.c_str());
        if (!o || o->sinif != "user") continue;
        const auto a = logind_gecerli(*o);
        if (!a || (g.konsol && a->kimlik == g.konsol->kimlik)) continue;
        // Two logins that claim one display: which one sits there is unknown.
        if (std::any_of(adaylar.begin(), adaylar.end(), [&](const Oturum& x) { return x.kimlik == a->kimlik; })) {
            cift.push_back(a->kimlik);
            continue;
        }
        adaylar.push_back(*a);
    }
    std::free(kimlikler);
    std::erase_if(adaylar, [&](const Oturum& o) { return std::find(cift.begin(), cift.end(), o.kimlik) != cift.end(); });
    g.digerleri = std::move(adaylar);
    return g;
}

// Without logind: every display whose X server checks out and runs as root, or as the user that
// the session file names for it. The lowest is the console.
Gorunum yerel_gorunum() {
    const auto dosya = dosyadaki_kullanicilar();
    std::vector<Oturum> v;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(x11_klasoru(), ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.size() < 2 || ad[0] != 'X') continue;
        const auto n = numara_coz(std::string_view(ad).substr(1));
        if (!n) continue;
        const auto x = x_sunucusu(*n);
        if (!x) continue;
        std::optional<uid_t> kullanici;
        for (const auto& d : dosya)
            if (d.kimlik == *n + 1) kullanici = d.kullanici;
        if (x->uid != 0 && (!kullanici || x->uid != *kullanici)) continue;
        v.push_back(Oturum{*n + 1, kullanici});
    }
    std::sort(v.begin(), v.end(), [](const Oturum& a, const Oturum& b) { return a.kimlik < b.kimlik; });
    Gorunum g;
    if (!v.empty()) {
        g.konsol = v.front();
        g.digerleri.assign(v.begin() + 1, v.end());
    }
    return g;
}

// logind is the source wherever it keeps seats; nothing a user does can add one.
Gorunum gorunum() { return sd_get_seats(nullptr) > 0 ? logind_gorunumu() : yerel_gorunum(); }

}  // namespace

std::string kanal_klasoru() {
    if (const char* k = std::getenv("NORVU_KANAL_KLASORU"); k && *k) return k;
    return "/run/norvu-connect";
}

fs::path x11_klasoru() {
    if (const char* k = std::getenv("NORVU_X11_KLASORU"); k && *k) return k;
    return "/tmp/.X11-unix";
}

fs::path oturum_dosyasi_yolu() {
    const char* k = std::getenv("NORVU_SISTEM_KOKU");
    const fs::path kok = k && *k ? fs::path(k) : fs::path("/");
    return kok / "etc" / "norvu-vezarov" / "oturumlar";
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
    Gorunum g = gorunum();
    std::vector<Oturum> v = std::move(g.digerleri);
    if (g.konsol) v.push_back(*g.konsol);
    std::sort(v.begin(), v.end(), [](const Oturum& a, const Oturum& b) { return a.kimlik < b.kimlik; });
    return v;
}

std::optional<uid_t> oturum_sahibi(std::uint32_t kimlik) {
    if (kimlik == 0 || kimlik == OTURUM_YOK) return std::nullopt;
    for (const auto& o : oturumlar())
        if (o.kimlik == kimlik) return o.kullanici;
    return std::nullopt;
}

bool oturumda_kullanici_var(std::uint32_t kimlik) { return oturum_sahibi(kimlik).has_value(); }

OturumSecimi oturum_sec() {
    const Gorunum g = gorunum();
    OturumSecimi s;
    s.not_ = g.not_;
    const Oturum* secilen = nullptr;
    if (g.konsol && g.konsol->kullanici) {
        secilen = &*g.konsol;
    } else {
        for (const auto& o : g.digerleri)
            if (o.kullanici && (!secilen || o.kimlik < secilen->kimlik)) secilen = &o;
        if (!secilen && g.konsol) secilen = &*g.konsol;
    }
    if (secilen) {
        s.kimlik = secilen->kimlik;
        s.kullanici = secilen->kullanici;
    }
    return s;
}

std::uint32_t etkin_oturum_bul() { return oturum_sec().kimlik; }

namespace {

// XAUTHORITY from the environment of the leader of `kullanici`'s login on session `kimlik`.
std::optional<fs::path> liderin_yetkisi(uid_t kullanici, std::uint32_t kimlik) {
    if (sd_get_seats(nullptr) <= 0) return std::nullopt;
    char** kimlikler = nullptr;
    const int n = sd_get_sessions(&kimlikler);
    std::optional<fs::path> sonuc;
    for (int k = 0; k < n; ++k) {
        const std::string o = serbest(kimlikler[k]);
        if (sonuc) continue;
        uid_t u = 0;
        char* ekran = nullptr;
        pid_t lider = 0;
        if (sd_session_get_uid(o.c_str(), &u) < 0 || u != kullanici) continue;
        if (sd_session_get_display(o.c_str(), &ekran) < 0) continue;
        if (ekran_oturumu(serbest(ekran)) != kimlik || o.find('/') != std::string::npos) continue;
        // This libsystemd has no call for the leader; logind's own record names it.
        std::ifstream kayit("/run/systemd/sessions/" + o);
        for (std::string satir; std::getline(kayit, satir);)
            if (satir.starts_with("LEADER=")) lider = pid_t(std::strtol(satir.c_str() + 7, nullptr, 10));
        if (lider <= 0) continue;
        // The leader's own environment, while the leader is still that user's.
        const fs::path surec = "/proc/" + std::to_string(lider);
        struct stat st {};
        if (::stat(surec.c_str(), &st) != 0 || st.st_uid != kullanici) continue;
        std::ifstream f(surec / "environ", std::ios::binary);
        for (std::string d; std::getline(f, d, '\0');)
            if (d.starts_with("XAUTHORITY=") && d.size() > 11) sonuc = fs::path(d.substr(11));
    }
    std::free(kimlikler);
    return sonuc;
}

}  // namespace

std::optional<fs::path> kullanici_yetki_dosyasi(uid_t kullanici, std::uint32_t kimlik) {
    std::vector<fs::path> adaylar;
    if (auto l = liderin_yetkisi(kullanici, kimlik)) adaylar.push_back(*l);
    adaylar.push_back(fs::path("/run/user") / std::to_string(kullanici) / "gdm" / "Xauthority");
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd* bulunan = nullptr;
    if (::getpwuid_r(kullanici, &pw, tampon.data(), tampon.size(), &bulunan) == 0 && bulunan) {
        if (pw.pw_dir && *pw.pw_dir) adaylar.push_back(fs::path(pw.pw_dir) / ".Xauthority");
        adaylar.push_back(fs::path("/run/lightdm") / pw.pw_name / "xauthority");
    }
    for (const auto& a : adaylar) {
        struct stat st {};
        if (a.is_absolute() && ::lstat(a.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_uid == kullanici || st.st_uid == 0))
            return a;
    }
    return std::nullopt;
}

OturumKayitlariIzleyicisi::OturumKayitlariIzleyicisi() {
    if (sd_get_seats(nullptr) <= 0) return;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // Written whole and renamed into place, or removed; the folders themselves may come later.
    constexpr std::uint32_t OLAYLAR = IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE;
    bool tamam = ::inotify_add_watch(fd_, "/run/systemd", IN_CREATE | IN_MOVED_TO | IN_DELETE) >= 0;
    for (const char* k : {"/run/systemd/seats", "/run/systemd/sessions"})
        tamam = ::inotify_add_watch(fd_, k, OLAYLAR | IN_ONLYDIR) >= 0 && tamam;
    if (!tamam) {
        ::close(fd_);
        fd_ = -1;
    }
}

OturumKayitlariIzleyicisi::~OturumKayitlariIzleyicisi() {
    if (fd_ >= 0) ::close(fd_);
}

bool OturumKayitlariIzleyicisi::degisti() {
    if (fd_ < 0) return true;
    bool geldi = false;
    alignas(inotify_event) char t[4096];
    for (ssize_t n; (n = ::read(fd_, t, sizeof t)) > 0;) geldi = true;
    return geldi;
}

std::optional<fs::path> oturum_yetki_dosyasi(std::uint32_t kimlik) {
    if (kimlik == 0 || kimlik == OTURUM_YOK) return std::nullopt;
    const auto d = x_sunucusu(kimlik - 1);
    if (!d) return std::nullopt;
    std::ifstream f("/proc/" + std::to_string(d->pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    for (std::string a; std::getline(f, a, '\0');) argv.push_back(a);
    for (std::size_t k = 1; k + 1 < argv.size(); ++k)
        if (argv[k] == "-auth" && !argv[k + 1].empty()) return fs::path(argv[k + 1]);
    return std::nullopt;
}

}  // namespace sistem
