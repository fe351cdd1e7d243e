// H.264: the host's encoder (the hardware encoder first, OpenH264 for good after any hardware
// failure) and the viewer's OpenH264 decoder into a canvas.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "temel/ikili.hpp"
#include "goruntu/karo.hpp"
#include "goruntu/mf.hpp"
#include "goruntu/yakalama.hpp"

class ISVCEncoder;
class ISVCDecoder;

namespace cekirdek {

inline constexpr const char* KODLAYICI_SINIRI = "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical";

struct YazilimKodlayiciSil {
    void operator()(ISVCEncoder* e) const;
};
struct CozucuSil {
    void operator()(ISVCDecoder* d) const;
};

// The encoder state of one video pipeline; used by one thread.
struct Kodlayici {
    std::unique_ptr<MfKodlayici> donanim;
    std::unique_ptr<ISVCEncoder, YazilimKodlayiciSil> yazilim;
    // What the software encoder was last built with, and the size it was initialised for.
    std::uint32_t ayar_kbit = 0;
    std::uint8_t ayar_fps = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ilk_boyut;
    std::optional<std::chrono::steady_clock::time_point> kuruldu;
    std::uint32_t kbit = 0;
    std::uint8_t fps = 0;
    bool donanim_izinli = true;
    MedyaSistemi* medya = nullptr;
};

struct KodlanmisKare {
    Baytlar baytlar;  // Annex B; empty when the frame was dropped
    bool anahtar = false;
};

// Hardware allowed unless NORVU_KODLAYICI is exactly "yazilim"; the framework is this system's.
Kodlayici kodlayici_yeni();
Kodlayici kodlayici_yeni(MedyaSistemi& medya);

// Encodes one BGRA frame. Hardware problems are printed and handled here; software errors are thrown.
// Odd sizes are padded by repeating the last column or row.
KodlanmisKare kare_kodla(Kodlayici& k, const Kare& kare, std::uint32_t kbit, std::uint8_t fps, bool anahtar_zorla);

// The open hardware encoder's name, else "OpenH264".
std::string kodlayici_adi(const Kodlayici& k);

// Whether an Annex B stream holds an IDR slice.
bool anahtar_kare_mi(std::span<const std::uint8_t> baytlar);

// Whether the software encoder is rebuilt for this frame: when there is none, or when the rate moved
// by more than half or the frame rate changed (the in-place change failed) and the last rebuild is
// more than 5 s old.
bool yeniden_kurulum_gerekli(const Kodlayici& k, std::uint32_t kbit, std::uint8_t fps,
                             std::chrono::steady_clock::time_point simdi);

// The options of an in-place rate change, in the order they are set: the maximum first when the
// rate goes up, so that the target never exceeds it.
enum class OranSecenegi { AzamiBitHizi, BitHizi, KareHizi };
std::vector<OranSecenegi> oran_secenek_sirasi(std::uint32_t eski_kbit, std::uint32_t yeni_kbit);

// BGRA to I420 (planes Y, U, V of strides W, W/2, W/2) with W x H the size rounded up to even;
// the extra column or row repeats the last one.
void bgra_i420(const Kare& kare, Baytlar& y, Baytlar& u, Baytlar& v);

struct Cozucu {
    std::unique_ptr<ISVCDecoder, CozucuSil> cozucu;
};

Cozucu cozucu_yeni();
// The decoded picture as 0x00RRGGBB, or nothing when no picture is ready yet.
std::optional<Tuval> kare_coz(Cozucu& c, std::span<const std::uint8_t> baytlar);
// One pixel of the decoder's colour conversion.
std::uint32_t yuv_rgb(std::uint8_t y, std::uint8_t u, std::uint8_t v);

}  // namespace cekirdek
