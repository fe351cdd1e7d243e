#include "host/yeniden_baslatma.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "temel/hata.hpp"
#include "kayit/metin.hpp"
#include "sistem/muhur.hpp"
#include "kimlik/sifre.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "kayit/yetki.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

constexpr std::string_view ONEK = "devam-";
constexpr std::string_view UZANTI = ".json";
constexpr std::size_t RASTGELE = 6;

bool veri_klasorunde(const fs::path& yol) {
    std::error_code ec;
    const fs::path ust = fs::absolute(yol, ec).parent_path();
    if (ec) return false;
    return fs::equivalent(ust, veri_klasoru(), ec) && !ec;
}

bool duz_dosya_mi(const fs::path& yol) {
    struct stat st {};
    return ::lstat(yol.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool devam_dosya_adi_mi(std::string_view ad) {
    if (ad.size() != ONEK.size() + RASTGELE + UZANTI.size() || !ad.starts_with(ONEK) || !ad.ends_with(UZANTI)) return false;
    for (char c : ad.substr(ONEK.size(), RASTGELE))
        if (cekirdek::SIFRE_ALFABESI.find(c) == std::string_view::npos) return false;
    return true;
}

fs::path devam_dosyasi_yaz(const Devam& d) {
    const std::string json = devam_yaz(d);
    const Baytlar blob =
        cekirdek::muhurle(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    fs::path yol;
    do yol = veri_dosyasi(std::string(ONEK) + cekirdek::sifre_uret(RASTGELE) + std::string(UZANTI));
    while (var_mi(yol));
    atomik_yaz(yol, blob, 0600);
    return yol;
}

std::optional<Devam> devam_dosyasi_oku(const fs::path& yol) {
    if (!devam_dosya_adi_mi(yol.filename().string()) || !veri_klasorunde(yol) || !duz_dosya_mi(yol)) return std::nullopt;
    std::optional<Baytlar> icerik;
    try {
        icerik = dosya_oku(yol);
    } catch (const GirdiCiktiHatasi&) {
    }
    ::unlink(yol.c_str());
    if (!icerik) return std::nullopt;
    try {
        Baytlar acik = cekirdek::muhru_ac(*icerik);
        return devam_oku(std::string_view(reinterpret_cast<const char*>(acik.data()), acik.size()));
    } catch (const cekirdek::Hata&) {
        return std::nullopt;
    }
}

std::vector<std::string> ardil_argumanlari(const fs::path& dosya, bool arayuz) {
    std::vector<std::string> a;
    if (!arayuz) a.push_back("host");
    a.push_back("--devam");
    a.push_back(dosya.string());
    return a;
}

std::optional<std::string> kendini_yukseltilmis_baslat(const std::vector<std::string>& argumanlar, const fs::path& dosya) {
    YukseltilmisSurec s;
    try {
        s = yonetici_olarak_baslat(calisan_program_yolu(), argumanlar);
    } catch (const cekirdek::Hata& h) {
        return "Yönetici olarak başlatılamadı: " + h.metin();
    }
    // The consent prompt has no time limit; the copy reads (and so removes) the file at its start.
    for (;;) {
        int durum = 0;
        const pid_t r = ::waitpid(s.pid, &durum, WNOHANG);
        if (!var_mi(dosya)) return std::nullopt;
        if (r == s.pid || (r < 0 && errno != EINTR)) {
            const std::uint32_t kod = r == s.pid && WIFEXITED(durum) ? static_cast<std::uint32_t>(WEXITSTATUS(durum)) : 1;
            if (s.yukseltici && kod == PKEXEC_IPTAL) return std::string("Kullanıcı yönetici iznini vermedi");
            return "Yönetici olarak başlatılamadı: " + std::string(s.yukseltici ? "pkexec" : "program") + " kod " +
                   std::to_string(kod);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> yetkiyle_yeniden_baslat(const fs::path& kimlik, const std::string& gecici,
                                                   const std::optional<std::string>& kalici, std::uint16_t port,
                                                   bool sinama, bool sentetik, bool arayuz,
                                                   const YukseltilmisBaslatici& baslatici) {
    Devam d;
    d.kimlik = utf8_kayipli(kimlik.string());
    d.gecici = gecici;
    d.kalici = kalici;
    d.port = port;
    d.sinama = sinama;
    d.sentetik = sentetik;
    d.arayuz = arayuz;
    fs::path dosya;
    try {
        dosya = devam_dosyasi_yaz(d);
    } catch (const cekirdek::Hata& h) {
        return h.metin();
    }
    std::optional<std::string> sonuc = baslatici(ardil_argumanlari(dosya, arayuz), dosya);
    if (sonuc) ::unlink(dosya.c_str());
    return sonuc;
}

std::function<std::optional<std::string>()> yetki_istegi_isle(YetkiKancasiVerisi v, YukseltilmisBaslatici baslatici) {
    return [v = std::move(v), baslatici = std::move(baslatici)]() -> std::optional<std::string> {
        const std::string gecici = v.gecici->kopya();
        const std::optional<std::string> kalici = v.kalici->kopya();
        return yetkiyle_yeniden_baslat(v.kimlik, gecici, kalici, v.port, v.sinama, v.sentetik, v.arayuz, baslatici);
    };
}

}  // namespace uygulama
