// Planning a typed character on an XKB keyboard: which modifiers the key's level needs with the
// keyboard's state as it is, and the presses and releases that give exactly those for one key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cekirdek {

// A key type of the keyboard map: the modifiers it looks at, and the level each combination of
// them selects; a combination listed nowhere selects the first level (0).
struct TusTuru {
    std::uint8_t maske = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> duzeyler;  // (modifiers, level)
};

// The level a key of this type gives with the effective modifiers.
std::uint8_t tus_duzeyi(const TusTuru& tur, std::uint8_t etkin);

// The modifiers to hold, chosen among `secilebilir`, for the key to give `duzey` while `sabit`
// (locked, latched, or held by someone else) stays as it is: the fewest bits, the lowest value among
// equals; none when no choice gets there.
std::optional<std::uint8_t> gereken_degistiriciler(const TusTuru& tur, std::uint8_t duzey, std::uint8_t sabit,
                                                   std::uint8_t secilebilir);

// A key held down that sets modifier bits.
struct BasiliDegistirici {
    std::uint8_t tus = 0;
    std::uint8_t bitler = 0;
};

// One key event: the key code and whether it goes down.
using TusOlayi = std::pair<std::uint8_t, bool>;

// The events that tap `tus` with exactly the modifiers `gereken` held: held modifier keys that give
// anything else are released first and pressed again after; missing bits are pressed through
// `bit_tuslari` (the key for each bit, 0 for none) and released after, in reverse order. None when a
// needed bit has no key.
std::optional<std::vector<TusOlayi>> karakter_dizisi(const std::vector<BasiliDegistirici>& basili, std::uint8_t gereken,
                                                     const std::array<std::uint8_t, 8>& bit_tuslari, std::uint8_t tus);

// The layout and variant of one group in an XKB symbols name ("pc+us+tr(f):2+inet(evdev)"), group
// 0 first; only the layouts in `bilinen` count, the rest are the model's and options' parts.
std::pair<std::string, std::string> sembol_adindan_duzen(const std::string& semboller, unsigned grup,
                                                         const std::vector<std::string>& bilinen);

}  // namespace cekirdek
