// Typing a character on an XKB keyboard: the key and modifiers that give it with the keyboard's
// state as it is, read through the keymap alone, so that the choice is the same whoever holds the
// map (the X server's, or a layout compiled from its names).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "goruntu/klavye_plani.hpp"

namespace cekirdek {

// Whether a keysym is a dead key: it types nothing by itself.
bool olu_sembol(std::uint32_t k);

// What the choice reads of a keymap. `grup` is the keyboard's group; each key takes it into its
// own groups as its map says (wrap, clamp, redirect).
class KlavyeHaritasi {
public:
    virtual int en_az_tus() const = 0;
    virtual int en_cok_tus() const = 0;
    // The real modifier bits the key sets (its modifier map); 0 for a key that sets none.
    virtual std::uint8_t degistirici_bitleri(int kc) const = 0;
    virtual unsigned grup_sayisi(int kc) const = 0;
    virtual int grup_genisligi(int kc, unsigned grup) const = 0;
    // 0 (NoSymbol) past the key's width or for a key without groups.
    virtual std::uint32_t sembol(int kc, unsigned grup, int duzey) const = 0;
    virtual TusTuru tur(int kc, unsigned grup) const = 0;
    // The modifiers the key's type uses up at the effective modifiers `etkin`; a client reads the
    // rest, and a Caps Lock left to it turns the keysym into its capital.
    virtual std::uint8_t tuketilen(int kc, unsigned grup, std::uint8_t etkin) const = 0;

protected:
    ~KlavyeHaritasi() = default;
};

// The keyboard's state: its group and its real modifiers, held (base), latched and locked.
struct KlavyeDurumu {
    unsigned grup = 0;
    std::uint8_t temel = 0;
    std::uint8_t mandalli = 0;
    std::uint8_t kilitli = 0;
};

struct KarakterYazimi {
    std::uint8_t tus = 0;             // 0: no key of the map types it here; it needs a spare key
    std::uint8_t degistiriciler = 0;  // the modifiers to hold while `tus` is tapped
    std::vector<BasiliDegistirici> basili;    // modifier keys held by us now
    std::array<std::uint8_t, 8> bit_tuslari{};  // the key that gives each bit (Shift, third, fifth level)
};

// The key and modifiers for `c`: the fewest modifiers, a keypad key only when nothing else types
// it (in an application's keypad mode it sends a sequence of its own). With Caps Lock on, a key
// whose type leaves Lock to the client types its keysym's capital. Keys in `basili` (held by
// us) and `yedekler` (spare keys, typed through their own path) are never chosen; modifiers we
// hold may be released for the character, those held by others, latched or locked stay.
KarakterYazimi karakter_yazimi(const KlavyeHaritasi& h, const KlavyeDurumu& d, const std::array<bool, 256>& basili,
                               const std::vector<std::uint8_t>& yedekler, char32_t c);

// The presses and releases of `y.tus` with exactly `y.degistiriciler` held; none when a needed
// modifier has no key.
std::optional<std::vector<TusOlayi>> yazim_olaylari(const KarakterYazimi& y);

}  // namespace cekirdek
