#include "sistem/kullanici.hpp"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "sistem/sistem_hatasi.hpp"
#include "temel/hata.hpp"

namespace sistem {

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

std::optional<KullaniciKimligi> kullanici_kimligi(uid_t kullanici) {
    std::vector<char> tampon(16384);
    passwd pw{};
    passwd* bulunan = nullptr;
    if (::getpwuid_r(kullanici, &pw, tampon.data(), tampon.size(), &bulunan) != 0 || !bulunan) return std::nullopt;
    KullaniciKimligi k{kullanici, pw.pw_gid, {}};
    int n = 64;
    k.ek_gruplar.resize(std::size_t(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, k.ek_gruplar.data(), &n) < 0) {
        k.ek_gruplar.resize(std::size_t(n));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, k.ek_gruplar.data(), &n) < 0) n = 0;
    }
    k.ek_gruplar.resize(std::size_t(n));
    if (k.ek_gruplar.empty()) k.ek_gruplar.push_back(pw.pw_gid);
    return k;
}

namespace {

constexpr int AZAMI_IS_PARCACIGI = 2;

// The calling thread takes the identity for good. The raw calls change this thread only (the C
// library's wrappers would change every thread of the process); the saved ids go too, and with
// them every capability, so nothing run here can become root again.
std::optional<std::string> kimligi_al(const KullaniciKimligi& k) {
    if (::syscall(SYS_setgroups, k.ek_gruplar.size(), k.ek_gruplar.data()) != 0 ||
        ::syscall(SYS_setresgid, k.grup, k.grup, k.grup) != 0 ||
        ::syscall(SYS_setresuid, k.kullanici, k.kullanici, k.kullanici) != 0)
        return sistem_hata_metni(errno);
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    __user_cap_header_struct baslik{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct yetki[2]{};
    if (::syscall(SYS_getresuid, &r, &e, &s) != 0 || ::syscall(SYS_getresgid, &gr, &ge, &gs) != 0 ||
        ::syscall(SYS_capget, &baslik, yetki) != 0)
        return sistem_hata_metni(errno);
    const bool yetkisiz = !yetki[0].effective && !yetki[0].permitted && !yetki[1].effective && !yetki[1].permitted;
    if (r != k.kullanici || e != k.kullanici || s != k.kullanici || gr != k.grup || ge != k.grup || gs != k.grup ||
        !yetkisiz || uid_t(::setfsuid(uid_t(-1))) != k.kullanici)
        return sistem_hata_metni(EPERM);
    return std::nullopt;
}

}  // namespace

struct KullaniciIsParcaciklari::Ic {
    struct Is {
        const std::function<void()>* is;
        bool bitti = false;
        std::optional<std::string> hata;
        std::exception_ptr istisna;
    };
    KullaniciKimligi kimlik;
    std::mutex kilit;
    std::condition_variable degisti;
    std::deque<Is*> kuyruk;
    int parcacik = 0, bosta = 0;
    bool kapan = false;

    static void calis(std::shared_ptr<Ic> ic) {
        const auto hata = kimligi_al(ic->kimlik);
        std::unique_lock l(ic->kilit);
        for (;;) {
            ++ic->bosta;
            ic->degisti.wait(l, [&] { return ic->kapan || !ic->kuyruk.empty(); });
            --ic->bosta;
            if (ic->kuyruk.empty()) break;
            Is* is = ic->kuyruk.front();
            ic->kuyruk.pop_front();
            // A thread that could not take the identity runs nothing: it is never root's again.
            if (hata) {
                is->hata = hata;
            } else {
                l.unlock();
                try {
                    (*is->is)();
                } catch (...) {
                    is->istisna = std::current_exception();
                }
                l.lock();
            }
            is->bitti = true;
            ic->degisti.notify_all();
        }
        --ic->parcacik;
    }
};

KullaniciIsParcaciklari::KullaniciIsParcaciklari(const KullaniciKimligi& kimlik) : ic_(std::make_shared<Ic>()) {
    if (::geteuid() != 0) throw cekirdek::Hata(sistem_hata_metni(EPERM));
    if (kimlik.kullanici == 0) throw cekirdek::Hata(sistem_hata_metni(EINVAL));
    ic_->kimlik = kimlik;
}

KullaniciIsParcaciklari::~KullaniciIsParcaciklari() {
    std::lock_guard l(ic_->kilit);
    ic_->kapan = true;
    ic_->degisti.notify_all();
}

uid_t KullaniciIsParcaciklari::kullanici() const { return ic_->kimlik.kullanici; }

std::optional<std::string> KullaniciIsParcaciklari::calistir(const std::function<void()>& is) {
    Ic::Is kayit{&is, false, std::nullopt, nullptr};
    {
        std::unique_lock l(ic_->kilit);
        ic_->kuyruk.push_back(&kayit);
        if (ic_->bosta < int(ic_->kuyruk.size()) && ic_->parcacik < AZAMI_IS_PARCACIGI) {
            try {
                std::thread(Ic::calis, ic_).detach();
                ++ic_->parcacik;
            } catch (const std::system_error& e) {
                if (ic_->parcacik == 0) {
                    ic_->kuyruk.pop_back();
                    return std::string(e.what());
                }
            }
        }
        ic_->degisti.notify_all();
        ic_->degisti.wait(l, [&] { return kayit.bitti; });
    }
    if (kayit.istisna) std::rethrow_exception(kayit.istisna);
    return kayit.hata;
}

std::optional<std::string> kullanici_kimligiyle(uid_t kullanici, const std::function<void()>& is) {
    if (kullanici == ::geteuid()) {
        is();
        return std::nullopt;
    }
    if (::geteuid() != 0) return sistem_hata_metni(EPERM);
    static std::mutex kilit;
    static std::shared_ptr<KullaniciIsParcaciklari> son;
    std::shared_ptr<KullaniciIsParcaciklari> p;
    {
        std::lock_guard l(kilit);
        // Another user's threads go once their jobs are done; none of them serves the new one.
        if (!son || son->kullanici() != kullanici) {
            const auto kimlik = kullanici_kimligi(kullanici);
            if (!kimlik) return sistem_hata_metni(ENOENT);
            son = std::make_shared<KullaniciIsParcaciklari>(*kimlik);
        }
        p = son;
    }
    return p->calistir(is);
}

}  // namespace sistem
