/*
 * Brings up the main window, or passes the start on to a process better placed to show it.
 * `arayuz_baslat` asks first whether an installed copy should take over, then whether a running
 * window holds the session lock; after that it registers the link scheme and runs the window
 * through a factory given to `konak_calistir`. Lock and wake-up event share one name in the user's
 * working folder, and a target travels between processes in a file written before the event is
 * set. `AcilisDinleyicisi` waits for that event on its own thread and reaches the window through a
 * mutex-guarded `Baglam` pointer.
 */
#include "baslatici/baslatici.hpp"

#include "acilis/acilis.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "arayuz/gorev.hpp"
#include "gorsel/konak.hpp"
#include "arayuz/mod.hpp"
#include "gorsel/tema.hpp"
#include "calisma/numara.hpp"
#include "guncelleme/guncelleme.hpp"
#include "hizmet/hizmet.hpp"
#include "host/yeniden_baslatma.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/metin.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "pano/pano.hpp"
#include "dosya/dosya.hpp"
#include "sistem/kilit.hpp"
#include "gorsel/simge.hpp"
#include "sistem/masaustu_temasi.hpp"
#include "sistem/olay.hpp"
#include "sistem/oturum.hpp"
#include "sistem/surec.hpp"
#include "temel/hata.hpp"
#include "temel/ikili.hpp"
#include "temel/konsol_metni.hpp"

namespace uygulama {

namespace fs = std::filesystem;
using cekirdek::Hata;

// ---------------------------------------------------------------- options

AcilisSecenekleri acilis_secenekleri(const Argumanlar& a) {
    AcilisSecenekleri s;
    s.host_secenekleri = host_secenekleri(a);
    // Set after the arguments are parsed, so no argument can switch these two back.
    s.host_secenekleri.arayuz = true;
    s.host_secenekleri.hizmet = false;
    if (auto d = secenek_degeri(a, "--devam")) s.devam = devam_dosyasi_oku(*d);
    s.acilis_hedefi = hedef_degeri(secenek_degeri(a, "--hedef"));
    s.arka = bayrak_var(a, "--arka");
    return s;
}

// ---------------------------------------------------------------- the link entry

namespace {

// An empty variable counts as unset. With neither variable the result is relative to the current
// folder.
fs::path veri_kok_klasoru() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share";
    return fs::path(".local") / "share";
}

constexpr std::string_view BAGLANTI_GIRDISI = "norvu-vezarov-baglanti.desktop";
constexpr std::string_view SEMA_ANAHTARI = "x-scheme-handler/norvu";

bool kontrol_karakteri_var(std::string_view s) {
    // Read as unsigned char: with a signed char the bytes of UTF-8 letters would be negative and
    // pass for control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// One of ;-separated desktop ids with the entry first, the others as they were.
std::string iliskiye_ekle(std::string_view liste) {
    // The entry is written up front and skipped in the loop, so it appears once.
    // "a.desktop;;norvu-vezarov-baglanti.desktop;b.desktop" becomes
    // "norvu-vezarov-baglanti.desktop;a.desktop;b.desktop;".
    std::string r = std::string(BAGLANTI_GIRDISI) + ";";
    while (!liste.empty()) {
        const auto n = liste.find(';');
        const std::string_view id = ascii_kirp(liste.substr(0, n));
        // After the last id the rest becomes an empty view, which ends the loop.
        liste = n == std::string_view::npos ? std::string_view() : liste.substr(n + 1);
        if (!id.empty() && id != BAGLANTI_GIRDISI) r += std::string(id) + ";";
    }
    return r;
}

// mimeapps.list with the scheme's default set to the entry and the entry among the scheme's added
// associations (where GIO lists its registered handlers), the other lines as they were.
std::string mimeapps_guncelle(std::string_view eski) {
    // `var` records that the header was seen, `yazildi` that the scheme's line is out. Both
    // outlast a section's end, so a header that occurs twice does not get a second line.
    struct Bolum {
        std::string_view baslik;
        bool liste;  // a list of handlers, not one default
        bool var = false, yazildi = false;
    };
    Bolum bolumler[] = {{"[Default Applications]", false}, {"[Added Associations]", true}};
    auto satir = [](const Bolum& b, std::string_view eski_deger) {
        return std::string(SEMA_ANAHTARI) + "=" + (b.liste ? iliskiye_ekle(eski_deger) : std::string(BAGLANTI_GIRDISI)) + "\n";
    };
    std::string r;
    Bolum* bolum = nullptr;
    // Ends the current section, adding the scheme's line if none was met in it. It must run before
    // `bolum` changes and once more after the last line.
    auto kapat = [&] {
        if (bolum && !bolum->yazildi) r += satir(*bolum, ""), bolum->yazildi = true;
    };
    std::size_t i = 0;
    while (i < eski.size()) {
        std::size_t son = eski.find('\n', i);
        const std::string_view s = eski.substr(i, son == std::string_view::npos ? std::string_view::npos : son - i);
        i = son == std::string_view::npos ? eski.size() : son + 1;
        const std::string_view k = ascii_kirp(s);
        if (k.starts_with('[')) {
            kapat();
            // Stays null for other sections, whose lines are then copied through even if they name
            // the scheme.
            bolum = nullptr;
            for (auto& b : bolumler)
                if (k == b.baslik) bolum = &b, b.var = true;
        } else if (bolum && k.starts_with(SEMA_ANAHTARI)) {
            const std::string_view geri = ascii_kirp(k.substr(SEMA_ANAHTARI.size()));
            if (geri.starts_with('=')) {
                // The first line for the scheme is replaced in place, with its old handlers merged
                // in the list section. Further ones in the same section are dropped by the
                // `continue`.
                if (!bolum->yazildi) r += satir(*bolum, geri.substr(1)), bolum->yazildi = true;
                continue;
            }
        }
        r += s;
        r += '\n';
    }
    kapat();
    // Sections the file lacked go to the end; an empty file thus comes out as the two headers with
    // one line each.
    for (auto& b : bolumler) {
        if (b.var) continue;
        if (!r.empty() && r.back() != '\n') r += '\n';
        r += std::string(b.baslik) + "\n" + satir(b, "");
    }
    return r;
}

}  // namespace

fs::path baglanti_girdisi_yolu() { return veri_kok_klasoru() / "applications" / BAGLANTI_GIRDISI; }

void baglanti_semasini_kaydet(const fs::path& program) {
    const std::string yol = program.string();
    // A line break in the path would end the Exec line and begin another key of the entry.
    if (kontrol_karakteri_var(yol) || !cekirdek::utf8_gecerli(yol)) return;
    // The desktop replaces %u with the clicked link.
    const std::string giris =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Norvu Vezarov\n"
        "NoDisplay=true\n"
        "Icon=" + std::string(gorsel::TEMA_SIMGESI_ADI) + "\n"
        "Exec=" + masaustu_exec_argumani(yol) + " %u\n"
        "MimeType=x-scheme-handler/norvu;\n";
    const fs::path girdi = baglanti_girdisi_yolu();
    std::error_code ec;
    try {
        gorsel::tema_simgesini_kur(veri_kok_klasoru());
    } catch (const std::exception&) {
        // The link works without its picture.
    }
    // The error code is not looked at; a folder that could not be made shows up when the write
    // fails.
    fs::create_directories(girdi.parent_path(), ec);
    // The entry is written before mimeapps.list names it, so the list does not point to a file
    // still to come.
    atomik_yaz(girdi, giris, 0644);
    const fs::path liste = yapilandirma_klasoru() / "mimeapps.list";
    std::string eski;
    try {
        const Baytlar b = dosya_oku(liste);
        eski.assign(b.begin(), b.end());
    } catch (const GirdiCiktiHatasi& h) {
        // Only a missing file counts as an empty list. Going on after another read error would
        // replace the user's associations with ours alone.
        if (!h.bulunamadi()) throw;
    }
    fs::create_directories(liste.parent_path(), ec);
    atomik_yaz(liste, mimeapps_guncelle(eski), 0644);
}

// ---------------------------------------------------------------- the picture

void arayuz_goruntusu_kaydet(const std::string& yol, const sistem::RgbaResim& resim) {
    // The stream closes at the end of this block, which matters because `_exit` runs no
    // destructors.
    if (const auto png = png_kodla(resim)) {
        std::ofstream f(yol, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
    // `_exit` does not flush stdio buffers either, so pending output is written here.
    std::fflush(nullptr);
    // The host's threads still run: no exit handler may tear their objects down under them.
    ::_exit(0);
}

// ---------------------------------------------------------------- the launcher

namespace {

// Waits for a second start's signal from before the window opens: a signal that comes early is
// kept, and the window's first frame takes the file. Once the window exists it is brought forward.
class AcilisDinleyicisi {
public:
    AcilisDinleyicisi(fs::path klasor, std::string ad)
        : klasor_(std::move(klasor)), ad_(std::move(ad)), olay_(sistem::AdliOlay::olustur(klasor_.string(), ad_)) {
        // Started in the constructor's body, when all members the thread uses exist. If creating
        // the event throws, no thread has been started.
        is_ = std::thread([this] {
            while (!dur_) {
                // A timeout simply waits again. `dur_` is tested after the wait too, since the
                // destructor wakes the thread with the same event.
                if (!olay_.bekle(std::chrono::hours(1)) || dur_) continue;
                // Set before the context is looked at, so a signal that arrives before the window
                // exists is not lost.
                geldi_->store(true);
                std::shared_ptr<arayuz::Baglam> b;
                {
                    // The pointer is copied under the lock and used outside it: the commands do
                    // not hold up `baglam_koy`, and the copy keeps the context alive meanwhile.
                    std::lock_guard l(kilit_);
                    b = baglam_;
                }
                if (!b) continue;
                b->komut_gonder(arayuz::Gorunur{true});
                b->komut_gonder(arayuz::Kucuk{false});
                b->komut_gonder(arayuz::Odakla{});
            }
        });
    }
    ~AcilisDinleyicisi() {
        // The flag goes first so that the woken thread sees it; in the other order it could go
        // back to waiting and hold up the join.
        dur_ = true;
        if (auto o = sistem::AdliOlay::ac(klasor_.string(), ad_)) o->kur();
        is_.join();
    }
    void baglam_koy(std::shared_ptr<arayuz::Baglam> b) {
        std::lock_guard l(kilit_);
        baglam_ = std::move(b);
    }
    // Shared ownership lets the window keep reading the flag independently of the listener's
    // lifetime.
    std::shared_ptr<std::atomic<bool>> geldi() const { return geldi_; }

private:
    fs::path klasor_;
    std::string ad_;
    sistem::AdliOlay olay_;
    std::atomic<bool> dur_{false};
    std::shared_ptr<std::atomic<bool>> geldi_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex kilit_;
    std::shared_ptr<arayuz::Baglam> baglam_;
    std::thread is_;
};

std::optional<std::string> ortam(const char* ad) {
    const char* d = std::getenv(ad);
    if (!d) return std::nullopt;
    return std::string(d);
}

// Adapter between the host loop and the page code: it owns the window state and passes each update
// on to `arayuz_guncelle`.
class AnaPencereUygulamasi final : public arayuz::ArayuzUygulamasi {
public:
    explicit AnaPencereUygulamasi(arayuz::AnaPencere p) : p_(std::move(p)) {}
    void guncelle(arayuz::Baglam&) override { arayuz::arayuz_guncelle(p_); }

private:
    arayuz::AnaPencere p_;
};

}  // namespace

namespace {
// Set once before the window runs, read afterwards.
bool kurulu_surumden_yeni_ = false;
}  // namespace

bool kurulu_surumden_yeni() { return kurulu_surumden_yeni_; }

bool kurulu_kopyaya_devret(const Argumanlar& a, const std::optional<fs::path>& kurulu, const fs::path& calisan) {
    // A restart with "--devam" stays in this copy, and so does a start with NORVU_ORNEK set, even
    // to an empty value.
    if (!kurulu || std::getenv("NORVU_ORNEK") || secenek_degeri(a, "--devam")) return false;
    std::error_code ec;
    const fs::path kendisi = fs::canonical(calisan, ec);
    if (ec) return false;
    // An installed path that cannot be made canonical still gets the build question.
    const fs::path kurulu_gercek = fs::canonical(*kurulu, ec);
    // Without this test the installed copy would keep starting itself again.
    if (!ec && kurulu_gercek == kendisi) return false;
    // With this build at 120, an installed 118 sets the flag and this copy goes on; 120 or 121
    // takes over.
    if (yapi_numarasi_sor(*kurulu) < YAPI_NUMARASI) {
        kurulu_surumden_yeni_ = true;
        return false;
    }
    std::vector<std::string> argv{kurulu->string()};
    argv.insert(argv.end(), a.begin(), a.end());
    // A value from `ayrik_baslat` means the start failed, and then this copy opens its window
    // after all.
    return !sistem::ayrik_baslat(argv).has_value();
}

void arayuz_baslat(const Argumanlar& a) {
    const bool ornek = std::getenv("NORVU_ORNEK") != nullptr;
    const bool devamli = secenek_degeri(a, "--devam").has_value();
    try {
        if (kurulu_kopyaya_devret(a, kurulu_program_yolu(), calisan_program_yolu())) return;
    } catch (const std::exception&) {
        // The running file cannot be found: this copy opens its window.
    }
    // Left empty when the folder cannot be had: the window then opens without lock and listener.
    std::optional<fs::path> calisma;
    try {
        calisma = cekirdek::kullanici_calisma_klasoru();
    } catch (const Hata& h) {
        std::cerr << cekirdek::konsol_metni(h.what()) << "\n";
    }

    // A restart waits for the window it replaces to let go of the lock.
    if (calisma && bayrak_var(a, "--yeniden")) {
        // At most 20 waits of 300 ms, 6 seconds in all; after that the start goes on even if the
        // lock is still held.
        for (int i = 0; i < 20 && sistem::AdliKilit::tutuluyor_mu(*calisma, arayuz_kilidi_adi()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Declared before the listener and so destroyed after it: the thread has ended by the time the
    // lock is released.
    std::optional<sistem::AdliKilit> kilit;
    std::unique_ptr<AcilisDinleyicisi> dinleyici;
    const bool tek = calisma && !ornek && !devamli;
    if (tek) {
        try {
            kilit = sistem::AdliKilit::al(*calisma, arayuz_kilidi_adi());
        } catch (const Hata&) {
            // Without the lock the window still opens.
        }
        // Failing to get the lock is not enough to give way; it must also be held, otherwise a
        // lock error would leave the user with no window.
        if (!kilit && sistem::AdliKilit::tutuluyor_mu(*calisma, arayuz_kilidi_adi())) {
            if (auto h = hedef_degeri(secenek_degeri(a, "--hedef"))) {
                try {
                    // Written before the event is set, so the woken window finds the file. If
                    // writing fails, the other window is still brought forward.
                    acilis_hedefi_yaz(acilis_hedefi_yolu(), *h);
                } catch (const std::exception&) {
                }
            }
            if (auto o = sistem::AdliOlay::ac(calisma->string(), arayuz_kilidi_adi())) o->kur();
            return;
        }
        // A target left by a start whose window had already gone is not acted on.
        ::unlink(acilis_hedefi_yolu().c_str());
        if (kilit) {
            try {
                dinleyici = std::make_unique<AcilisDinleyicisi>(*calisma, arayuz_kilidi_adi());
            } catch (const Hata&) {
                // No hand-over: a second start then only finds the lock.
            }
        }
    }

    // Repeated on each start that gets this far, so the entry follows a program that has moved. A
    // failure does not keep the window from opening.
    try {
        baglanti_semasini_kaydet(calisan_program_yolu());
    } catch (const std::exception&) {
    }

    AcilisSecenekleri secenekler = acilis_secenekleri(a);
    arayuz::PencereTanimi tanim;
    tanim.baslik = "Norvu Vezarov";
    tanim.simge = arayuz::program_simgesi(256, false);
    tanim.ini_dosyasi = veri_dosyasi("arayuz.ini");
    const auto goruntu = ortam("NORVU_ARAYUZ_KAYDET");
    tanim.ekransiz_olabilir = goruntu.has_value();

    // Captures locals by reference, so it may run only while this function is active;
    // `konak_calistir` is called below with all of them still alive.
    auto yaratici = [&](std::shared_ptr<arayuz::Baglam> b) -> std::unique_ptr<arayuz::ArayuzUygulamasi> {
        arayuz::yazi_tiplerini_kur(float(b->olcek()));
        arayuz::gorunumleri_kur(*b);
        b->tema_tercihi_koy(arayuz::tema_oku());
        // "Sistem" follows the desktop; until it answers (or without a portal) the window is light.
        sistem::masaustu_temasini_izle([b](std::optional<bool> koyu) { b->masaustu_koyu_koy(koyu); });
        if (secenekler.arka) b->komut_gonder(arayuz::Kucuk{true});
        arayuz::AnaPencere p = arayuz::ana_pencere_kur(b, secenekler.host_secenekleri, secenekler.devam);
        if (secenekler.acilis_hedefi) {
            p.hedef_metni = *secenekler.acilis_hedefi;
            // Queued as a request, the same kind of entry the bar's clicks produce, instead of
            // connecting while the window is still being built.
            p.istekler.push_back(arayuz::HedefeBaglan{*secenekler.acilis_hedefi, std::nullopt});
        }
        p.goruntu_kancasi = arayuz_goruntusu_kaydet;
        p.kurulu_kopya_eski = kurulu_surumden_yeni();
        p.yeniden_secenekleri = yeniden_baslatma_secenekleri(a);
        if (const auto kare = ortam("NORVU_ARAYUZ_KAYDET_KARE")) {
            const auto n = numara_metni_coz(*kare);
            // A text that is no number, or a zero, leaves the default frame in place.
            if (n && *n > 0) p.goruntu_karesi = *n;
        }
        if (dinleyici) {
            p.acilis_hedefi_dosyasi = acilis_hedefi_yolu();
            p.acilis_hedefi_geldi = dinleyici->geldi();
            // Done last: from here on the listener can send commands to the window. A signal from
            // before this point is already held in the flag.
            dinleyici->baglam_koy(b);
        }
        return std::make_unique<AnaPencereUygulamasi>(std::move(p));
    };
    try {
        arayuz::konak_calistir(tanim, yaratici);
    } catch (const std::exception& e) {
        const std::string metin = "Norvu Vezarov açılamadı: " + cekirdek::konsol_metni(e.what());
        std::cerr << metin << "\n";
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Norvu Vezarov", metin.c_str(), nullptr);
        // Thrown on with the raw text, while stderr and the message box got the form prepared for
        // the console. Callers see one type whatever the window system threw.
        throw Hata(e.what());
    }
}

}  // namespace uygulama
