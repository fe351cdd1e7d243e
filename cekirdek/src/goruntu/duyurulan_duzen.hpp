// The viewer's keys read through the layout this host announced, over xkbcommon alone (no display
// needed): the characters they make there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace cekirdek {

// Keysyms of the modifier keys: a key that sends one is passed on as a key even where the
// viewer's keys are turned into characters.
bool degistirici_sembolu(std::uint32_t k);

class DuyurulanDuzen {
public:
    // None for a tag no XKB layout gives, or when xkbcommon cannot compile it.
    static std::unique_ptr<DuyurulanDuzen> ac(const std::string& etiket);
    ~DuyurulanDuzen();
    DuyurulanDuzen(const DuyurulanDuzen&) = delete;
    DuyurulanDuzen& operator=(const DuyurulanDuzen&) = delete;

    // What a key press (an X key code) makes there, read before the press enters the state: 0 for
    // a key that goes as a key (a modifier, a key without text, a chord with Control, Alt or Super).
    char32_t karakter(std::uint8_t kc) const;
    void tus(std::uint8_t kc, bool bas);

private:
    DuyurulanDuzen() = default;
    xkb_context* baglam_ = nullptr;
    xkb_keymap* harita_ = nullptr;
    xkb_state* durum_ = nullptr;
};

}  // namespace cekirdek
