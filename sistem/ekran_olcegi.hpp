// The interface scale of the program's own windows: what the desktop asks for, read from the X
// server, and followed while it changes. One value for every window of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace sistem {

inline constexpr double EN_AZ_OLCEK = 1.0, EN_COK_OLCEK = 4.0;

// Rounded to steps of 0.25 and kept within [EN_AZ_OLCEK, EN_COK_OLCEK]; 1 for a value that is no number.
double olcek_adimi(double olcek);
// The scale of a DPI (96 is 1), in the steps above.
double dpi_olcegi(double dpi);

// An environment override: NORVU_OLCEK first (a decimal, "1.5" or "1,5"), then GDK_SCALE; none
// when neither holds a positive number.
std::optional<double> ortam_olcegi(const char* norvu_olcek, const char* gdk_scale);
// Xft.dpi in X resources as the RESOURCE_MANAGER property holds them ("Xft.dpi:\t192\n").
std::optional<double> kaynaklardaki_dpi(std::string_view kaynaklar);
// Xft/DPI (in 1024ths) in the value of an _XSETTINGS_SETTINGS property.
std::optional<double> xsettings_dpi(std::span<const std::uint8_t> deger);

// Every source of the scale as read at one moment.
struct OlcekKaynaklari {
    std::optional<double> ortam;           // NORVU_OLCEK or GDK_SCALE
    std::optional<double> kaynak_dpi;      // Xft.dpi of the X resources
    std::optional<double> xsettings_dpi;   // Xft/DPI of the desktop's XSETTINGS manager
    std::optional<double> ekran_dpi;       // the screen's physical DPI (XRandR)
};
// The first source that has a value, in the order of the fields; 1 when none has.
double olcek_sec(const OlcekKaynaklari& k);

// Reads the sources from the environment and from the display named by DISPLAY (none of the X
// ones without a display).
OlcekKaynaklari olcek_kaynaklarini_oku();
inline double arayuz_olcegi() { return olcek_sec(olcek_kaynaklarini_oku()); }

// Follows the scale on a thread of its own, asleep until the X server reports a change of the
// resources, of the XSETTINGS manager or of the screen; calls `degisti` (on that thread) with
// each new value. The environment override, when set, is final: nothing is watched.
class OlcekIzleyici {
public:
    explicit OlcekIzleyici(std::function<void(double)> degisti);
    ~OlcekIzleyici();
    OlcekIzleyici(const OlcekIzleyici&) = delete;
    OlcekIzleyici& operator=(const OlcekIzleyici&) = delete;

    // The value read at construction.
    double ilk() const { return ilk_; }

private:
    struct Ic;
    double ilk_ = 1;
    std::unique_ptr<Ic> ic_;
};

}  // namespace sistem
