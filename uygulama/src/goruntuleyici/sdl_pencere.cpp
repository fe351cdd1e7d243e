#include "goruntuleyici/sdl_pencere.hpp"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "sistem/dosya_secici.hpp"
#include "temel/hata.hpp"

namespace uygulama {

using cekirdek::Hata;

// ---------------------------------------------------------------- the event sender

bool SdlOlayVekili::gonder(GoruntuleyiciOlayi olay) {
    bool uyandir = false;
    {
        std::lock_guard l(kilit_);
        if (bitti_) return false;
        bool yerlesti = false;
        if (std::holds_alternative<KareGeldi>(olay)) {
            for (auto& [o, adet] : kuyruk_) {
                if (auto* k = std::get_if<KareGeldi>(&o)) {
                    *k = std::move(std::get<KareGeldi>(olay));
                    ++adet;
                    yerlesti = true;
                    break;
                }
            }
        }
        if (!yerlesti) kuyruk_.emplace_back(std::move(olay), 1);
        uyandir = !std::exchange(uyandirildi_, true);
    }
    if (uyandir) {
        SDL_Event e{};
        e.type = tur_;
        // SDL's queue full (it holds 65535 events) is the only failure; the next post tries again.
        if (SDL_PushEvent(&e) != 1) {
            std::lock_guard l(kilit_);
            uyandirildi_ = false;
        }
    }
    return true;
}

std::vector<std::pair<GoruntuleyiciOlayi, std::uint32_t>> SdlOlayVekili::al() {
    std::lock_guard l(kilit_);
    uyandirildi_ = false;
    std::vector<std::pair<GoruntuleyiciOlayi, std::uint32_t>> r(std::make_move_iterator(kuyruk_.begin()),
                                                                 std::make_move_iterator(kuyruk_.end()));
    kuyruk_.clear();
    return r;
}

void SdlOlayVekili::bitir() {
    std::lock_guard l(kilit_);
    bitti_ = true;
    kuyruk_.clear();
}

// ---------------------------------------------------------------- SDL itself

SdlDongusu::SdlDongusu(bool ekransiz) {
    // Typed text comes as SDL's text events; no input-method window of its own.
    SDL_SetHint(SDL_HINT_IME_INTERNAL_EDITING, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The click that brings the window to the front is meant for the remote screen as well.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // The desktop parts of the program (clipboard, dialogs, input) all speak X11.
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string ilk = SDL_GetError();
        const char* ekran = std::getenv("DISPLAY");
        if (!ekransiz || (ekran && *ekran)) throw Hata("pencere sistemi açılamadı: " + ilk);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw Hata("pencere sistemi açılamadı: " + ilk);
        ekransiz_ = true;
    }
    const Uint32 tur = SDL_RegisterEvents(1);
    if (tur == std::numeric_limits<Uint32>::max()) {
        SDL_Quit();
        throw Hata("pencere olayları kaydedilemedi");
    }
    vekil_ = std::make_shared<SdlOlayVekili>(tur);
}

SdlDongusu::~SdlDongusu() {
    vekil_->bitir();
    SDL_Quit();
}

double dpi_olcegi(float dpi) {
    if (!(dpi > 0) || !std::isfinite(dpi)) return 1.0;
    const double adim = std::round(double(dpi) / 24.0) * 24.0;
    return std::max(adim / 96.0, 1.0);
}

namespace {

double pencere_olcegi(SDL_Window* w) {
    const int ekran = w ? SDL_GetWindowDisplayIndex(w) : 0;
    float dpi = 0;
    if (SDL_GetDisplayDPI(ekran < 0 ? 0 : ekran, nullptr, &dpi, nullptr) != 0) return 1.0;
    return dpi_olcegi(dpi);
}

class SdlYuzu final : public PencereYuzu {
public:
    SdlYuzu(SDL_Window* w, bool& dongu, bool& kirli) : w_(w), dongu_(dongu), kirli_(kirli) {}
    bool var() const override { return w_ != nullptr; }
    void baslik_koy(const std::string& b) override { SDL_SetWindowTitle(w_, b.c_str()); }
    void goster() override {
        if (SDL_GetWindowFlags(w_) & SDL_WINDOW_SHOWN) return;
        SDL_ShowWindow(w_);
        SDL_RaiseWindow(w_);
    }
    void yeniden_ciz_iste() override { kirli_ = true; }
    void donguyu_bitir() override { dongu_ = false; }
    double olcek() const override { return pencere_olcegi(w_); }
    std::vector<std::filesystem::path> dosya_sec(const std::string& baslik) override {
        return cekirdek::dosyalari_sec(baslik);
    }

private:
    SDL_Window* w_;
    bool& dongu_;
    bool& kirli_;
};

struct PencereSil {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// The text of the key event that SDL queued right behind it, taken from the queue.
std::optional<std::string> tus_metni(const SDL_KeyboardEvent& k) {
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return std::nullopt;
    if (e.type != SDL_TEXTINPUT || e.text.windowID != k.windowID) return std::nullopt;
    SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return std::string(e.text.text);
}

void ciz(GoruntuleyiciPenceresi& p, SDL_Window* w, std::vector<std::uint32_t>& tampon) {
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) return;
    SDL_Surface* y = SDL_GetWindowSurface(w);
    if (!y || y->w <= 0 || y->h <= 0) return;
    const auto W = std::size_t(y->w), H = std::size_t(y->h);
    tampon.resize(W * H);
    pencereyi_ciz(p, tuval_gorunumu(tampon, W, H), pencere_olcegi(w));
    if (SDL_MUSTLOCK(y) && SDL_LockSurface(y) != 0) return;
    SDL_ConvertPixels(y->w, y->h, SDL_PIXELFORMAT_RGB888, tampon.data(), y->w * 4, y->format->format, y->pixels,
                      y->pitch);
    if (SDL_MUSTLOCK(y)) SDL_UnlockSurface(y);
    SDL_UpdateWindowSurface(w);
}

}  // namespace

void goruntuleyiciyi_calistir(GoruntuleyiciPenceresi& p, SdlDongusu& d, std::atomic<std::uint64_t>& yerel_ekran_alani,
                              std::ostream& hata_akisi) {
    const double s0 = pencere_olcegi(nullptr);
    std::unique_ptr<SDL_Window, PencereSil> w(
        SDL_CreateWindow(p.temel_baslik.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         int(std::lround(1280 * s0)), int(std::lround(760 * s0)), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
    if (!w) throw Hata(std::string("pencere oluşturulamadı: ") + SDL_GetError());

    SDL_Rect ekran{};
    const int no = SDL_GetWindowDisplayIndex(w.get());
    if (no >= 0 && SDL_GetDisplayBounds(no, &ekran) == 0) {
        const double s = pencere_olcegi(w.get());
        auto doygun = [](double v) { return v >= 4294967295.0 ? 0xFFFF'FFFFull : std::uint64_t(std::max(v, 0.0)); };
        const std::uint64_t g = doygun(std::round(ekran.w / s)), h = doygun(std::round(std::max(ekran.h / s - 110, 0.0)));
        if (g && h) yerel_ekran_alani.store(g << 32 | h);
    }
    if (!SDL_GetWindowSurface(w.get())) throw Hata(std::string("pencere yüzeyi oluşturulamadı: ") + SDL_GetError());

    bool dongu = true, kirli = false;
    SdlYuzu yuz(w.get(), dongu, kirli);
    // Keys must come with the text they type.
    SDL_StartTextInput();
    std::vector<std::uint32_t> tampon;
    const std::shared_ptr<SdlOlayVekili> vekil = d.vekil();

    while (dongu) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) {
            vekil->bitir();
            throw Hata(std::string("pencere döngüsü: ") + SDL_GetError());
        }
        do {
            if (e.type == vekil->sdl_olay_turu()) {
                for (auto& [o, adet] : vekil->al()) {
                    goruntuleyici_olayi_isle(p, std::move(o), yuz, hata_akisi, adet);
                    if (!dongu) break;
                }
                continue;
            }
            switch (e.type) {
                case SDL_QUIT:
                    dongu = false;
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) dongu = false;
                    else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                             e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
                        kirli = true;
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    p.degistiriciler = degistiricileri_coz(SDL_Keymod(e.key.keysym.mod));
                    TusOlayi t;
                    t.tus = e.key.keysym.scancode;
                    t.basili = e.type == SDL_KEYDOWN;
                    if (t.basili) t.metin = tus_metni(e.key);
                    tus_olayi_isle(p, t);
                    break;
                }
                case SDL_MOUSEMOTION:
                    fare_hareketi_isle(p, e.motion.x, e.motion.y);
                    break;
                case SDL_MOUSEWHEEL: {
                    TekerMiktari m;
                    const double yon = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                    m.x = e.wheel.preciseX * yon;
                    m.y = e.wheel.preciseY * yon;
                    teker_olayi_isle(p, m, yuz);
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    p.degistiriciler = degistiricileri_coz(SDL_GetModState());
                    p.imlec_x = e.button.x;
                    p.imlec_y = e.button.y;
                    fare_tusu_isle(p, e.button.button, e.type == SDL_MOUSEBUTTONDOWN, yuz);
                    break;
                default:
                    break;
            }
        } while (dongu && SDL_PollEvent(&e));
        if (dongu && kirli) {
            kirli = false;
            ciz(p, w.get(), tampon);
        }
    }
    vekil->bitir();
    SDL_StopTextInput();
}

}  // namespace uygulama
