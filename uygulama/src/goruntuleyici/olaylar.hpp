// What crosses between the viewer window and the rest of the viewer process: the events posted
// into the window's loop, the commands the window sends out, and the loop's event sender.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "goruntu/karo.hpp"
#include "mesaj/turler.hpp"

namespace uygulama {

// ================================================================ events into the window

// Show and raise the window.
struct Goster {};
// The connected host.
struct BaglantiBilgisi {
    std::string ad;
    std::optional<std::string> klavye;  // the host's keyboard-layout tag
    std::uint32_t numara = 0;
    bool yonetici = false;
};
// The newest remote picture (0x00RRGGBB), the host's time of its unit (microseconds since 1970)
// and where it differs from the picture posted before it.
struct KareGeldi {
    cekirdek::Tuval kare;
    std::uint64_t zaman = 0;
    cekirdek::Degisim degisim{};
};
struct DurumMetni {
    std::string metin;
    bool hata = false;
};
// The host's answer to the administrator-rights request.
struct YetkiYaniti {
    std::optional<std::string> hata;
    bool verildi = false;
};
struct Ekranlar {
    std::uint8_t sayi = 0;
    std::uint8_t secili = 0;
};
struct CtrlAltDelVar {
    bool var = false;
};
// Re-read the shared transfer record.
struct AktarimYokla {};
struct DosyalarVar {
    bool var = false;
};
// A remote folder listing.
struct DizinListesi {
    std::string yol;
    std::vector<cekirdek::DizinOgesi> ogeler;
    std::optional<std::string> hata;
};
// The host waits this many seconds for its user's approval.
struct OnayBekleniyor {
    std::uint32_t saniye = 0;
};
// The connection method label.
struct Yontem {
    std::string metin;
};
struct Gecikme {
    std::uint32_t ms = 0;
};
// The connection ended for good: the window prints its closing line and closes.
struct BaglantiSonu {
    std::string neden;
};

using GoruntuleyiciOlayi = std::variant<Goster, BaglantiBilgisi, KareGeldi, DurumMetni, YetkiYaniti, Ekranlar,
                                        CtrlAltDelVar, AktarimYokla, DosyalarVar, DizinListesi, OnayBekleniyor,
                                        Yontem, Gecikme, BaglantiSonu>;

// The window loop's event sender: a post never blocks and fails only once the loop is gone.
// Safe from any thread.
class OlayVekili {
public:
    virtual ~OlayVekili() = default;
    virtual bool gonder(GoruntuleyiciOlayi olay) = 0;
};

// An event sender without a window: the events wait in memory until taken; after kapat() posts
// fail, as they do once a window loop has ended.
class OlayKuyrugu final : public OlayVekili {
public:
    bool gonder(GoruntuleyiciOlayi olay) override {
        {
            std::lock_guard l(kilit_);
            if (kapali_) return false;
            kuyruk_.push_back(std::move(olay));
        }
        var_.notify_all();
        return true;
    }
    // The next event, waiting at most `sure`; for plain threads.
    std::optional<GoruntuleyiciOlayi> al(std::chrono::milliseconds sure) {
        std::unique_lock l(kilit_);
        if (!var_.wait_for(l, sure, [this] { return !kuyruk_.empty(); })) return std::nullopt;
        GoruntuleyiciOlayi o = std::move(kuyruk_.front());
        kuyruk_.pop_front();
        return o;
    }
    void kapat() {
        std::lock_guard l(kilit_);
        kapali_ = true;
    }

private:
    std::mutex kilit_;
    std::condition_variable var_;
    std::deque<GoruntuleyiciOlayi> kuyruk_;
    bool kapali_ = false;
};

// ================================================================ commands out of the window

struct YetkiIste {};
struct OturumuBitir {};
struct EkranSec {
    std::uint8_t sira = 0;
};
struct CtrlAltDelGonder {};
// Go ahead with the large clipboard hand-over the transfer card shows.
struct PanoyuAktar {};
struct Listele {
    std::string yol;
};
struct Indir {
    std::vector<std::string> yollar;
};
struct Yukle {
    std::vector<std::filesystem::path> dosyalar;
    std::string klasor;
};

using GoruntuleyiciKomutu =
    std::variant<YetkiIste, OturumuBitir, EkranSec, CtrlAltDelGonder, PanoyuAktar, Listele, Indir, Yukle>;

}  // namespace uygulama
