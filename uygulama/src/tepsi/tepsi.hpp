// The tray process `tepsi`: one per session, a client of the service-side host over the local
// channel. It mirrors the host in the notification-area icon, its tooltip and menu, asks the local
// user about incoming viewers and shows the session strip while one is connected.
#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "gorsel/konak.hpp"
#include "gorsel/tema.hpp"
#include "boru/istemci.hpp"
#include "host/host.hpp"
#include "sistem/tepsi_simgesi.hpp"
#include "temel/eszaman.hpp"
#include "tepsi/hesap.hpp"

namespace uygulama::tepsi {

// ---- events, from any thread to the window

struct Simge {
    int dugme = 0;  // 1 left, 2 middle, 3 right
    bool birakildi = false;
};
struct Menu {
    std::size_t kimlik = 0;
};
struct Bildirim {
    cekirdek::HostBildirimi bildirim;
};
struct OnayIstegi {
    std::string ad;
    std::uint64_t kimlik = 0;
    std::string adres{};  // where the viewer's connection comes from; empty from an older host
};
struct OnayGeriCekildi {
    std::uint64_t kimlik = 0;
};
struct YeniSurum {
    std::string surum;
};
using TepsiOlayi = std::variant<Simge, Menu, Bildirim, OnayIstegi, OnayGeriCekildi, YeniSurum>;
using TepsiOlayKanali = cekirdek::SinirsizKanal<TepsiOlayi>;

// The window's handle once it exists; producers ask it for a repaint after sending.
class BaglamYuvasi {
public:
    void koy(std::shared_ptr<gorsel::Baglam> b);
    void yeniden_ciz();

private:
    cekirdek::Kilitli<std::shared_ptr<gorsel::Baglam>> b_;
};

void tepsiye_gonder(TepsiOlayKanali& k, BaglamYuvasi& y, TepsiOlayi o);

// ---- the window's state

enum class TepsiKipi : std::uint8_t { Gizli, Serit, OnayPenceresi };

struct BekleyenOnay {
    std::string ad;
    std::uint64_t kimlik = 0;
    Saat::time_point alindi;
    std::string adres{};
    // When the window began to show it: its buttons answer only half a second after that.
    Saat::time_point gosterildi{};
};

// The menu's entries, separators counted (the icon library's order).
enum MenuOgesi : std::size_t { MENU_AC = 0, MENU_NUMARA = 2, MENU_KES = 3, MENU_KAPAT = 5 };

// What the icon should show; applied to the icon only where it changed.
struct SimgeGorunumu {
    std::string ac = "Norvu Vezarov'u aç";
    std::string numara = "Numara";
    bool kes_etkin = false;
    std::string ipucu = "Norvu Vezarov";
    bool rozet = false;
    bool operator==(const SimgeGorunumu&) const = default;
};

// The strip's logo as a GL texture.
struct Logo {
    void* doku = nullptr;
    float genislik = 0, yukseklik = 0;
};

struct TepsiUygulamasi {
    std::shared_ptr<TepsiOlayKanali> olaylar;
    std::optional<Logo> logo;
    HostBaglantisi ayna;
    std::shared_ptr<sistem::TepsiSimgesi> simge;
    std::optional<BekleyenOnay> bekleyen;
    // Requests that came while one is shown: each waits its turn (its 30 s run from its arrival).
    std::deque<BekleyenOnay> onay_kuyrugu;
    std::optional<Saat::time_point> oturum_baslangici;
    gorsel::Palet renkler = gorsel::palet(true);
    // The icon's wanted texts and states, and those it was last given.
    SimgeGorunumu gorunum;
    std::optional<SimgeGorunumu> uygulanan;
    std::optional<std::string> yeni_surum;
    bool surukleniyor = false;
    int surukleme_imlec_x = 0;
    float surukleme_pencere_x = 0;
    std::optional<float> son_surukleme_x;  // where the drag last moved the strip
    float son_genislik = 0;
    std::optional<bool> simge_durumu;
    TepsiKipi son_kip = TepsiKipi::Gizli;
    bool one_getir = false;  // a new request: bring the window to the front
    std::uint8_t gizleme_sayaci = 20;
    // The two icon files (badge off, on).
    std::optional<std::filesystem::path> simge_dosyasi, rozetli_simge_dosyasi;
    // Where the process's own actions go (replaced in tests).
    std::function<void()> ana_pencereyi_ac;
    std::function<void(int)> cik;
};

// True while the window has nothing to show (written by the window every frame).
std::atomic<bool>& gizle_bayragi();

// The connected viewer (name, number), copied out of the mirror's cell.
std::optional<BagliIzleyici> bagli_kisiyi_oku(const HostBaglantisi& ayna);
// Queues the request when the mirror has its channel client, else drops it.
void tepsiden_gonder(TepsiUygulamasi& u, boru::Istemciden istek);
// The user's answer to the request `kimlik`, when it is the one shown: cleared first, so a second
// press finds nothing and sends nothing; the next waiting request is shown then.
void onay_yanitla(TepsiUygulamasi& u, std::uint64_t kimlik, bool izin);
// Starts the main window detached (its own single-instance rule raises a running one).
void ana_pencereyi_ac();

// Steps 1 to 6 of a frame: the events, the channel's end, the request's time-out, the session's
// clock, the menu, the tooltip and the badge. The form the frame shows.
TepsiKipi tepsi_durumunu_guncelle(TepsiUygulamasi& u, Saat::time_point simdi);
// The icon takes what changed in `gorunum` (and the badge's file).
void simgeye_uygula(TepsiUygulamasi& u);

// The screen as the frame sees it.
struct Ekran {
    CalismaAlani alan;
    int imlec_x = 0;
};
// One frame: the state, then the windows (tepsi/pencereler.hpp).
void tepsi_guncelle(TepsiUygulamasi& u, gorsel::Baglam& b, const Ekran& e, Saat::time_point simdi);

// The command `tepsi`.
void tepsi_calistir();

}  // namespace uygulama::tepsi
