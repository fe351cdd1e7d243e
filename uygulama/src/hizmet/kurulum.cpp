#include "hizmet/kurulum.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "boru/sunucu.hpp"
#include "dosya/dosya.hpp"
#include "hizmet/devir.hpp"
#include "hizmet/hizmet.hpp"
#include "goruntu/masaustu.hpp"
#include "hizmet/yonetici.hpp"
#include "kayit/veri.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/yetki.hpp"
#include "gorsel/simge.hpp"
#include "sistem/muhur.hpp"
#include "sistem/olay.hpp"
#include "sistem/oturum.hpp"
#include "temel/hata.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

using cekirdek::Hata;
using namespace std::chrono_literals;

// How long the new service has to answer before the old one comes back.
constexpr auto YANIT_SINIRI = std::chrono::seconds(30);
constexpr auto YANIT_ARALIGI = 250ms;
// With no session to serve, a service that has run this long has started well.
constexpr auto OTURUMSUZ_CALISMA = 2s;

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

// The running image itself, read through /proc (not a path that may have changed), streamed into
// a new file beside the target; its path. The target is not touched.
fs::path programi_hazirla(const fs::path& hedef) {
    try {
        cekirdek::AcikDosya kaynak(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        if (!kaynak) throw GirdiCiktiHatasi(errno);
        return yanina_kopyala(hedef, kaynak.fd(), 0755);
    } catch (const Hata& h) {
        throw Hata("Program kopyalanamadı (" + hedef.string() + "): " + h.metin());
    }
}

// The program that stood at `hedef` kept as "<hedef>.eski": a second name for the same file.
void eskiyi_sakla(const fs::path& hedef, const fs::path& eski) {
    ::unlink(eski.c_str());
    if (::link(hedef.c_str(), eski.c_str()) != 0) throw baglam(yol_metni(eski), GirdiCiktiHatasi(errno));
}

std::optional<std::string> metin_oku(const fs::path& yol) {
    try {
        const Baytlar b = dosya_oku(yol);
        return std::string(b.begin(), b.end());
    } catch (const GirdiCiktiHatasi&) {
        return std::nullopt;
    }
}

bool ayni_dosya(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The channel of session `oturum` is served by a process whose program is `program` and its first
// line is a snapshot.
bool kanal_yanit_veriyor(std::uint32_t oturum, const struct stat& program) {
    const std::string yol = boru::kanal_yolu(oturum).string();
    sockaddr_un a{};
    if (yol.size() >= sizeof a.sun_path) return false;
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, yol.c_str(), yol.size() + 1);
    cekirdek::AcikDosya s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s || ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    ucred c{};
    socklen_t n = sizeof c;
    struct stat exe {};
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_PEERCRED, &c, &n) != 0 || c.uid != 0 ||
        ::stat(("/proc/" + std::to_string(c.pid) + "/exe").c_str(), &exe) != 0 || !ayni_dosya(exe, program))
        return false;
    constexpr std::string_view DURUM = "{\"tur\":\"Durum\"";
    std::string ilk;
    while (ilk.size() < DURUM.size()) {
        pollfd p{s.fd(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        char t[64];
        const ssize_t r = ::read(s.fd(), t, sizeof t);
        if (r <= 0) return false;
        ilk.append(t, std::size_t(r));
    }
    return ilk.starts_with(DURUM);
}

// A process running `program` with the single word `hizmet`: the service itself.
std::optional<pid_t> hizmet_sureci(const struct stat& program) {
    std::error_code ec;
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat exe {};
        if (::stat((g.path() / "exe").c_str(), &exe) != 0 || !ayni_dosya(exe, program)) continue;
        const auto komut = metin_oku(g.path() / "cmdline");
        if (komut && komut->ends_with(std::string("\0hizmet\0", 8)) &&
            std::count(komut->begin(), komut->end(), '\0') == 2)
            return pid_t(std::stol(ad));
    }
    return std::nullopt;
}

// The service just started runs `program` and answers: a host of it serves the channel of the
// session on the console, or, while there is no session to serve, the service itself has run for
// a while. False when that has not come within the limit.
bool yeni_hizmet_yanit_verdi(const fs::path& program) {
    struct stat p {};
    if (::stat(program.c_str(), &p) != 0) return false;
    const auto son = std::chrono::steady_clock::now() + YANIT_SINIRI;
    std::optional<std::pair<pid_t, std::chrono::steady_clock::time_point>> goruldu;
    while (std::chrono::steady_clock::now() < son) {
        const std::uint32_t oturum = sistem::etkin_oturum_bul();
        if (oturum != sistem::OTURUM_YOK) {
            goruldu.reset();
            if (kanal_yanit_veriyor(oturum, p)) return true;
        } else if (const auto pid = hizmet_sureci(p)) {
            const auto simdi = std::chrono::steady_clock::now();
            if (!goruldu || goruldu->first != *pid) goruldu = std::pair{*pid, simdi};
            else if (simdi - goruldu->second >= OTURUMSUZ_CALISMA) return true;
        } else {
            goruldu.reset();
        }
        std::this_thread::sleep_for(YANIT_ARALIGI);
    }
    return false;
}

// This process and the ones that started it (the elevation tool, the copy that asked for it).
std::vector<pid_t> atalar() {
    std::vector<pid_t> v;
    for (pid_t p = ::getpid(); p > 1 && v.size() < 64;) {
        v.push_back(p);
        const auto stat = metin_oku("/proc/" + std::to_string(p) + "/stat");
        const auto kapa = stat ? stat->rfind(')') : std::string::npos;
        if (kapa == std::string::npos) break;
        char durum = 0;
        long ebeveyn = 0;
        if (std::sscanf(stat->c_str() + kapa + 1, " %c %ld", &durum, &ebeveyn) != 2) break;
        p = pid_t(ebeveyn);
    }
    return v;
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
    return devir_hazirla(*veri, guncelleme, sistem::kullanici_anahtari_yolu(st.st_uid));
}

namespace {

void kisayol_yaz(const fs::path& program) {
    const fs::path yol = kisayol_yolu();
    std::error_code ec;
    fs::create_directories(yol.parent_path(), ec);
    if (ec) throw baglam(yol_metni(yol.parent_path()), GirdiCiktiHatasi(ec.value()));
    atomik_yaz(yol, kisayol_metni(program), 0644);
    try {
        gorsel::tema_simgesini_kur(sistem_koku() / "usr" / "share");
    } catch (const std::exception&) {
        // The entry works without its picture.
    }
}

}  // namespace

std::string exec_kelimesi(std::string_view yol) {
    for (char c : yol)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) throw Hata("yol menü girdisine yazılamaz: denetim karakteri var");
    return masaustu_exec_argumani(std::string(yol));
}

std::string kisayol_metni(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Norvu Vezarov\n"
           "Comment=Norvu Vezarov uzaktan destek\n"
           "Icon=" + std::string(gorsel::TEMA_SIMGESI_ADI) + "\n"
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
    // Never the copy that asked for this run and waits for it.
    const std::vector<pid_t> korunan = atalar();
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        const std::string ad = g.path().filename().string();
        if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(ad));
        if (std::find(korunan.begin(), korunan.end(), pid) != korunan.end()) continue;
        std::error_code e;
        const std::string exe = fs::read_symlink(g.path() / "exe", e).string();
        if (!e && (exe == hedef || exe == hedef + " (deleted)")) ::kill(pid, SIGKILL);
    }
}

namespace {
// Below, with the removal.
void hizmet_hostlarini_bitir();
}  // namespace

namespace {

// What an install changes, kept so that a failure after the running service was stopped can put
// every piece back and start that service again; an install without an earlier service leaves
// nothing of itself.
class KurulumGeriAlma {
public:
    KurulumGeriAlma(HizmetYoneticisi& y, fs::path hedef) : y_(y), hedef_(std::move(hedef)), eski_(hedef_) {
        eski_.replace_extension("eski");
        hizmet_vardi_ = birim_var();
        birim_ = metin_oku(hizmet_birimi_yolu());
        program_vardi_ = var_mi(hedef_);
        kisayol_vardi_ = var_mi(kisayol_yolu());
        devir_vardi_ = var_mi(hizmet_klasoru() / DEVIR_DOSYASI);
    }
    bool hizmet_vardi() const { return hizmet_vardi_; }

    void durduruldu() { durdu_ = true; }
    // The new program from `gecici` in the target's place, the old one kept beside it.
    void yerine_koy(const fs::path& gecici) {
        if (program_vardi_) eskiyi_sakla(hedef_, eski_);
        if (::rename(gecici.c_str(), hedef_.c_str()) != 0) {
            const GirdiCiktiHatasi h(errno);
            ::unlink(eski_.c_str());
            throw Hata("Program kopyalanamadı (" + hedef_.string() + "): " + h.metin());
        }
        yerinde_ = true;
        klasoru_diske_yaz(hedef_.parent_path());
    }
    void birim_yazilacak() { birim_degisti_ = true; }
    void baslatildi() { baslatildi_ = true; }
    // The new service answered: the old program is no longer needed.
    void tamam() {
        if (yerinde_) ::unlink(eski_.c_str());
    }

    // Puts back what was changed; the text of the whole failure.
    std::string geri_al(const std::string& neden) {
        std::vector<std::string> sorunlar;
        auto dene = [&](const char* ne, const std::function<void()>& f) {
            try {
                f();
            } catch (const std::exception& e) {
                sorunlar.push_back(std::string(ne) + ": " + e.what());
            }
        };
        if (baslatildi_) y_.durdur_bekle();
        if (yerinde_) {
            if (program_vardi_) {
                if (::rename(eski_.c_str(), hedef_.c_str()) != 0)
                    sorunlar.push_back("önceki program geri konamadı: " + GirdiCiktiHatasi(errno).metin());
            } else {
                ::unlink(hedef_.c_str());
                ::rmdir(hedef_.parent_path().c_str());
            }
        }
        if (birim_degisti_ && metin_oku(hizmet_birimi_yolu()) != birim_) {
            if (birim_) dene("önceki hizmet tanımı geri yazılamadı", [&] { y_.tanimla(*birim_); });
            else dene("hizmet tanımı silinemedi", [&] { y_.sil(); });
        }
        if (!hizmet_vardi_) {
            // A first install that failed leaves nothing of itself.
            if (!devir_vardi_) ::unlink((hizmet_klasoru() / DEVIR_DOSYASI).c_str());
            if (!kisayol_vardi_) ::unlink(kisayol_yolu().c_str());
            if (!kisayol_vardi_) ::unlink(gorsel::tema_simgesi_yolu(sistem_koku() / "usr" / "share").c_str());
        }
        if (!durdu_) return neden;
        std::string baslangic;
        try {
            y_.baslat();
            baslangic = "Hizmet kurulamadı; önceki sürüm yeniden başlatıldı";
        } catch (const std::exception& e) {
            baslangic = "Hizmet kurulamadı; önceki sürüm de başlatılamadı (" + std::string(e.what()) + ")";
        }
        for (const auto& s : sorunlar) baslangic += "; " + s;
        return baslangic + ": " + neden;
    }

private:
    HizmetYoneticisi& y_;
    fs::path hedef_, eski_;
    bool hizmet_vardi_ = false, program_vardi_ = false, kisayol_vardi_ = false, devir_vardi_ = false;
    std::optional<std::string> birim_;
    bool durdu_ = false, yerinde_ = false, birim_degisti_ = false, baslatildi_ = false;
};

// Removes the new file when it was never put in place.
struct GeciciDosya {
    std::optional<fs::path> yol;
    ~GeciciDosya() {
        if (yol) ::unlink(yol->c_str());
    }
};

}  // namespace

void hizmeti_kur(const std::optional<fs::path>& veri) {
    if (!yonetici_mi()) throw Hata("Hizmet kurulumu yönetici yetkisi ister");
    auto yonetici = hizmet_yoneticisi();
    if (yonetici->eski_hizmeti_durdur()) hizmet_gunlugune_yaz("Brim Vale hizmeti durduruldu ve devre dışı bırakıldı");

    const fs::path hedef = kurulum_yolu();
    const fs::path calisan = calisan_program();
    std::error_code ec;
    // The copy is made while the old service still runs: one that fails (a full disk, a folder
    // that cannot be written) leaves the service as it was. After the stop it is one rename.
    GeciciDosya yeni;
    if (calisan != fs::weakly_canonical(hedef, ec)) {
        fs::create_directories(hedef.parent_path(), ec);
        if (ec) throw baglam(yol_metni(hedef.parent_path()), GirdiCiktiHatasi(ec.value()));
        yeni.yol = programi_hazirla(hedef);
    }

    KurulumGeriAlma geri(*yonetici, hedef);
    const bool guncelleme = geri.hizmet_vardi();
    // Only the service and what it runs (its host, the host's tray) end here: on this system a
    // rename replaces a running program, so the users' windows and viewers go on.
    if (guncelleme) {
        yonetici->durdur_bekle();
        geri.durduruldu();
    }
    try {
        // A host left behind by a service that died would hold the session the new one is to serve.
        hizmet_hostlarini_bitir();
        if (yeni.yol) {
            geri.yerine_koy(*yeni.yol);
            yeni.yol.reset();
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
        geri.birim_yazilacak();
        yonetici->tanimla(hizmet_birimi_metni(hedef));
        geri.baslatildi();
        yonetici->baslat();
        if (!yeni_hizmet_yanit_verdi(hedef))
            throw Hata("yeni hizmet " + std::to_string(YANIT_SINIRI.count()) + " saniye içinde yanıt vermedi");
    } catch (const std::exception& e) {
        throw Hata(geri.geri_al(e.what()));
    }
    geri.tamam();
}

namespace {

bool rakamlar(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool soket_mi(const fs::path& yol) {
    struct stat st {};
    return ::lstat(yol.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What the ended hosts left in the channel folder: each session's socket and lock once no host
// holds that lock, and the events nobody owns any more. A host that still runs keeps its own.
void kanal_artiklarini_sil() {
    const fs::path k = sistem::kanal_klasoru();
    const std::string onek = std::string(HIZMET_ADI) + "-";
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(k, ec)) {
        const std::string ad = g.path().filename().string();
        if (!ad.starts_with(onek) || !ad.ends_with(".lock") || !rakamlar(ad.substr(onek.size(), ad.size() - onek.size() - 5)))
            continue;
        cekirdek::AcikDosya kilit(::open(g.path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!kilit || ::flock(kilit.fd(), LOCK_EX | LOCK_NB) != 0) continue;
        const fs::path soket = k / ad.substr(0, ad.size() - 5);
        if (soket_mi(soket)) ::unlink(soket.c_str());
        ::unlink(g.path().c_str());
    }
    for (const std::string_view olay : {std::string_view(cekirdek::SAS_OLAYI), HOST_KAPAN_OLAYI}) {
        const fs::path yol = k / olay;
        if (soket_mi(yol) && !sistem::AdliOlay::ac(k.string(), std::string(olay))) ::unlink(yol.c_str());
    }
}

}  // namespace

namespace {

constexpr auto HOST_BITIS_SINIRI = std::chrono::seconds(5);

// The installed program's `host --hizmet` processes that still run.
std::vector<pid_t> hizmet_hostlari() {
    std::error_code ec;
    const std::string hedef = fs::weakly_canonical(kurulum_yolu(), ec).string();
    const std::string kelimeler = std::string("host\0--hizmet\0", 14);
    std::vector<pid_t> v;
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        const std::string ad = g.path().filename().string();
        if (!rakamlar(ad)) continue;
        std::error_code e;
        const std::string exe = fs::read_symlink(g.path() / "exe", e).string();
        if (e || (exe != hedef && exe != hedef + " (deleted)")) continue;
        std::ifstream f(g.path() / "cmdline", std::ios::binary);
        const std::string komut{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        const auto ilk = komut.find('\0');
        if (ilk != std::string::npos && komut.substr(ilk + 1) == kelimeler) v.push_back(pid_t(std::stol(ad)));
    }
    return v;
}

// The stopped service's hosts end with it; one left behind (a service that died without its
// manager) is ended here, and one that will not go is the removal's failure.
void hizmet_hostlarini_bitir() {
    const auto son = std::chrono::steady_clock::now() + HOST_BITIS_SINIRI;
    bool olduruldu = false;
    for (;;) {
        const auto kalan = hizmet_hostlari();
        if (kalan.empty()) return;
        if (std::chrono::steady_clock::now() >= son) {
            if (olduruldu) throw Hata("Hizmetin host süreci durdurulamadı (" + std::to_string(kalan.front()) + ")");
            for (pid_t p : kalan) ::kill(p, SIGKILL);
            olduruldu = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

void hizmeti_kaldir() {
    if (!yonetici_mi()) throw Hata("Hizmeti kaldırmak yönetici yetkisi ister");
    if (!birim_var()) throw Hata(std::string(HIZMET_ADI) + " hizmeti kurulu değil");
    auto yonetici = hizmet_yoneticisi();
    yonetici->durdur_bekle();
    hizmet_hostlarini_bitir();
    yonetici->sil();
    ::unlink((hizmet_klasoru() / DEVIR_DOSYASI).c_str());
    kanal_artiklarini_sil();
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
    ::unlink(gorsel::tema_simgesi_yolu(sistem_koku() / "usr" / "share").c_str());
    // A running program can be removed on this system, also the one doing it.
    if (::unlink(program.c_str()) == 0) ::rmdir(program.parent_path().c_str());
    hizmet_gunlugune_yaz("kaldırıldı (program, kısayollar, kayıt)");
}

}  // namespace uygulama
