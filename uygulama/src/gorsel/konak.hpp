// gorsel/: what the main window and the tray's windows draw with: the ImGui host, the theme and
// its faces, the shared widgets and keyboard focus, the approval window's common parts, the icon.
//
// The GUI host: one SDL window with a GL 3.2 core context drawn by Dear ImGui, its loop asleep in
// SDL_WaitEventTimeout until an event or a requested repaint, and the handle `baglam` through which
// the window's application and every other thread ask for repaints and window commands. The main
// window and the tray's windows run on it alike.
#pragma once

#include <any>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sistem/masaustu_panosu.hpp"

struct ImGuiStyle;

namespace uygulama::gorsel {

using Saat = std::chrono::steady_clock;

// The theme preference; the numbers are the stored theme choice's.
enum class TemaTercihi : std::uint8_t { Koyu = 0, Acik = 1, Sistem = 2 };

// Window commands (the viewport commands of an immediate-mode host).
struct Kapat {};
struct KapatmayiIptal {};
struct Gorunur {
    bool acik = true;
};
struct Kucuk {
    bool kucuk = true;
};
struct Odakla {};
struct DikkatIste {};  // SDL_FlashWindow, informational
// The back buffer of the frame that sends it, read before the swap, handed to `teslim` on the GUI thread.
struct EkranGoruntusu {
    std::function<void(const sistem::RgbaResim&)> teslim;
};
struct PanoyaYaz {
    std::string metin;
};
// The inner size and the outer top-left corner, in points (the host turns them into pixels).
struct Boyut {
    int genislik = 0, yukseklik = 0;
    bool operator==(const Boyut&) const = default;
};
struct Konum {
    int x = 0, y = 0;
    bool operator==(const Konum&) const = default;
};
using PencereKomutu =
    std::variant<Kapat, KapatmayiIptal, Gorunur, Kucuk, Odakla, DikkatIste, EkranGoruntusu, PanoyaYaz, Boyut, Konum>;

// What the host knows of its window at the start of a frame.
struct Dikdortgen {
    float x = 0, y = 0, genislik = 0, yukseklik = 0;
    bool operator==(const Dikdortgen&) const = default;
};
struct PencereBilgisi {
    bool gorunur = false;
    std::optional<Dikdortgen> dis;  // the outer rectangle, when the host reports it
    float piksel_orani = 1;         // native pixels per point (the interface scale included)
    // Where across the screen (native pixels) the last left press of this window was, as the
    // press event had it: a frame drawn late already sees the pointer where it moved since.
    std::optional<int> sol_basis_x;
};

// A key press as its own event had it: the key's meaning under the layout (an SDL keycode: a
// letter is its lower-case character) and the modifiers held at that event (SDL's KMOD bits),
// not those of the frame, which a quick chord has already let go.
struct TusBasisi {
    std::int32_t tus = 0;
    std::uint16_t degistiriciler = 0;
    bool operator==(const TusBasisi&) const = default;
};
// Whether the presses hold `tus` with Ctrl (Shift allowed, Alt and Super not).
bool ctrl_ile_basildi(const std::vector<TusBasisi>& basislar, std::int32_t tus);

// The handle of the GUI context. Its repaint, command, theme and focus parts may be used from any
// thread; the rest (marked) only on the GUI thread, inside a frame.
class Baglam {
public:
    // `uyandir` wakes the GUI loop (the host's coalesced SDL event); none in tests.
    explicit Baglam(std::function<void()> uyandir = {});
    ~Baglam();
    Baglam(const Baglam&) = delete;
    Baglam& operator=(const Baglam&) = delete;

    // A frame as soon as possible / at the latest after `sonra` (the earliest deadline is kept).
    void yeniden_ciz();
    void yeniden_ciz(std::chrono::milliseconds sonra);
    void komut_gonder(PencereKomutu k);

    TemaTercihi tema_tercihi() const;
    void tema_tercihi_koy(TemaTercihi t);
    // The desktop's colour scheme: true dark, false light, none when nobody said.
    void masaustu_koyu_koy(std::optional<bool> koyu);
    // Whether the dark visuals are in force under the preference.
    bool koyu_mu() const;

    // The interface scale (native pixels per point, before the window's own pixel ratio): the
    // window lays out in points, bakes its fonts at that many pixels and sizes itself by it.
    double olcek() const;
    // A new scale (from the desktop's setting); the host applies it before the next frame.
    void olcek_koy(double olcek);

    // Focus registry: the widget with this id takes the keyboard focus when it is drawn next (the
    // request made last replaces an earlier one).
    void odak_iste(std::string id);
    // GUI thread: true once for a widget whose focus was asked for.
    bool odak_al(std::string_view id);

    // ---- GUI thread only
    // The two styles the theme switches between (set up once by the window's creator).
    ImGuiStyle& acik_stil();
    ImGuiStyle& koyu_stil();
    // Per-widget values kept across frames, by id text.
    template <class T>
    T& gecici(const std::string& anahtar, T ilk = T{}) {
        auto [it, yeni] = gecici_.try_emplace(anahtar, std::move(ilk));
        if (!yeni && it->second.type() != typeid(T)) it->second = T{};
        return std::any_cast<T&>(it->second);
    }
    void gecici_sil(const std::string& anahtar) { gecici_.erase(anahtar); }
    // Files dropped on the window since the last frame.
    const std::vector<std::filesystem::path>& birakilan_dosyalar() const { return birakilanlar_; }
    // The window's close button was pressed since the last frame.
    bool kapatma_istendi() const { return kapatma_istendi_; }
    // The key presses this frame takes, in order.
    const std::vector<TusBasisi>& tus_basislari() const { return tuslar_; }
    const PencereBilgisi& pencere_bilgisi() const { return pencere_; }
    void pencere_bilgisi_koy(PencereBilgisi p) { pencere_ = p; }

    // ---- for the host (and tests)
    // The commands sent since the last call, in order.
    std::vector<PencereKomutu> komutlari_al();
    // When the next frame is due (none: no request).
    std::optional<Saat::time_point> sonraki_kare() const;
    // The frame starts: the repaint requests made so far are served.
    void kare_basladi();
    void kare_girdisi(std::vector<std::filesystem::path> birakilanlar, bool kapatma, std::vector<TusBasisi> tuslar = {});
    // After it returns no call touches SDL any more.
    void bitir();

private:
    void uyandir_();

    mutable std::mutex kilit_;
    std::function<void()> uyandir_fn_;
    bool bitti_ = false;
    std::optional<Saat::time_point> sonraki_;
    std::vector<PencereKomutu> komutlar_;
    TemaTercihi tercih_ = TemaTercihi::Sistem;
    std::optional<bool> masaustu_koyu_;
    double olcek_ = 1;
    std::optional<std::string> odak_istegi_;

    std::unique_ptr<ImGuiStyle> acik_, koyu_;
    std::map<std::string, std::any, std::less<>> gecici_;
    std::vector<std::filesystem::path> birakilanlar_;
    std::vector<TusBasisi> tuslar_;
    bool kapatma_istendi_ = false;
    PencereBilgisi pencere_;
};

// What the host calls on the window object.
class ArayuzUygulamasi {
public:
    virtual ~ArayuzUygulamasi() = default;
    // One frame: draw with ImGui on the whole window.
    virtual void guncelle(Baglam& b) = 0;
    // Premultiplied RGBA, 0..1 (the library's default dark grey).
    virtual std::array<float, 4> temizleme_rengi() const { return {8 / 255.f, 8 / 255.f, 8 / 255.f, 180 / 255.f}; }
};

// Sizes in points: the host multiplies them by the interface scale and keeps the window on the screen.
struct PencereTanimi {
    std::string baslik;
    int genislik = 1200, yukseklik = 760;
    int en_az_genislik = 900, en_az_yukseklik = 600;
    std::optional<sistem::RgbaResim> simge;
    // ImGui's own memory (window positions); none: kept nowhere.
    std::optional<std::filesystem::path> ini_dosyasi;
    float ini_araligi_sn = 30;
    // Without a display, SDL's offscreen driver serves (the window exists only as its pictures).
    bool ekransiz_olabilir = false;
    bool baslangicta_gizli = false;
    // A tool window: no frame, fixed size, above the others, no taskbar button, not activated when shown.
    bool arac_penceresi = false;
};

// The creator runs on the GUI thread once the window and ImGui exist, before the first frame.
using ArayuzYaraticisi = std::function<std::unique_ptr<ArayuzUygulamasi>(std::shared_ptr<Baglam>)>;

// Opens the window and runs it until it closes (a Kapat command, or the close button not cancelled
// in its frame, or SIGTERM). Throws Hata with SDL's or GL's text when the window cannot open, and
// passes on what the creator throws.
void konak_calistir(const PencereTanimi& tanim, const ArayuzYaraticisi& yaratici);

// Straight-alpha colour from premultiplied bytes, as ImGui blends (0 for a transparent one).
std::uint32_t duz_renk(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

}  // namespace uygulama::gorsel
