/*
 * Checks the three steps of typing one character on a host whose layout may differ from the
 * viewer's. sembol_adindan_duzen reads layout and variant out of an XKB symbols name,
 * gereken_degistiriciler works out which modifiers must be added to reach a level, and
 * karakter_dizisi turns a needed mask into key events around the tap. The last two speak the same
 * modifier bits, so the result of one has the form the other takes as `gereken`. Each test is a
 * table of literal cases, and a failing row is named by its label or input.
 */
#include "goruntu/klavye_plani.hpp"

#include <gtest/gtest.h>

using namespace cekirdek;

namespace {

// Bit n of the mask is also the index into the key table that karakter_dizisi gets: SHIFT is bit
// 0, LVL5 bit 5, LVL3 bit 7.
constexpr std::uint8_t SHIFT = 0x01, LOCK = 0x02, CTRL = 0x04, ALT = 0x08, NUM = 0x10, LVL5 = 0x20, LVL3 = 0x80;

// Key types as the usual XKB keymaps define them (Mod5 for the third level, Mod3 for the fifth).
const TusTuru IKI_DUZEY{SHIFT, {{SHIFT, 1}}};
// Levels count from 0, and a combination inside the mask that is not listed means level 0. SHIFT |
// LOCK is missing here on purpose of that rule: Shift under Caps Lock gives the small letter
// again.
const TusTuru ALFABETIK{SHIFT | LOCK, {{SHIFT, 1}, {LOCK, 1}}};
// LOCK and NUM are not in the mask, so neither changes the level this type yields.
const TusTuru DORT_DUZEY{SHIFT | LVL3, {{SHIFT, 1}, {LVL3, 2}, {SHIFT | LVL3, 3}}};
// Lock affects the first two levels only.
const TusTuru DORT_DUZEY_YARI_ALFABETIK{
    SHIFT | LOCK | LVL3,
    {{SHIFT, 1}, {LOCK, 1}, {LVL3, 2}, {SHIFT | LVL3, 3}, {LOCK | LVL3, 2}, {LOCK | SHIFT | LVL3, 3}}};
// Levels 4 and up need LVL5, alone or together with one of the other two bits.
const TusTuru SEKIZ_DUZEY{SHIFT | LVL3 | LVL5,
                          {{SHIFT, 1}, {LVL3, 2}, {SHIFT | LVL3, 3}, {LVL5, 4}, {SHIFT | LVL5, 5}, {LVL3 | LVL5, 6}}};

}  // namespace

TEST(KlavyePlani, ModifiersForALevelWithTheStateAsItIs) {
    // `sabit` holds modifiers that are down and cannot be changed, `secilebilir` those that may be
    // pressed. The expected value lists only what has to be added: 0 means the level is reached
    // already, nullopt that no choice reaches it.
    struct Durum {
        const char* ad;
        const TusTuru* tur;
        std::uint8_t duzey, sabit, secilebilir;
        std::optional<std::uint8_t> beklenen;
    };
    // Worked case: ALFABETIK, level 0, LOCK fixed. LOCK alone gives level 1; adding SHIFT gives
    // SHIFT | LOCK, which is unlisted and so level 0, hence the answer SHIFT. With SHIFT fixed on
    // IKI_DUZEY, level 0 has no answer, because nothing that is added can take the bit away.
    const Durum durumlar[] = {
        {"plain level, nothing held", &IKI_DUZEY, 0, 0, SHIFT | LVL3, 0},
        {"shifted level", &IKI_DUZEY, 1, 0, SHIFT | LVL3, SHIFT},
        {"the third level takes AltGr alone", &DORT_DUZEY, 2, 0, SHIFT | LVL3, LVL3},
        {"the fourth level takes Shift and AltGr", &DORT_DUZEY, 3, 0, SHIFT | LVL3, SHIFT | LVL3},
        {"no AltGr key: the third level cannot be reached", &DORT_DUZEY, 2, 0, SHIFT, std::nullopt},
        {"Caps Lock on: the small letter takes Shift", &ALFABETIK, 0, LOCK, SHIFT | LVL3, SHIFT},
        {"Caps Lock on: the capital takes nothing", &ALFABETIK, 1, LOCK, SHIFT | LVL3, 0},
        {"Caps Lock does not touch the third level", &DORT_DUZEY_YARI_ALFABETIK, 2, LOCK, SHIFT | LVL3, LVL3},
        {"Num Lock is outside the type's mask", &DORT_DUZEY, 1, NUM, SHIFT | LVL3, SHIFT},
        {"a Control held by someone else stays outside the mask", &IKI_DUZEY, 0, CTRL | ALT, SHIFT, 0},
        {"the fifth level", &SEKIZ_DUZEY, 4, 0, SHIFT | LVL3 | LVL5, LVL5},
        {"the seventh level takes both level keys", &SEKIZ_DUZEY, 6, 0, SHIFT | LVL3 | LVL5, LVL3 | LVL5},
        {"a Shift held by someone else gives the shifted level without us", &IKI_DUZEY, 1, SHIFT, SHIFT, 0},
        {"a Shift held by someone else makes the plain level unreachable", &IKI_DUZEY, 0, SHIFT, SHIFT | LVL3,
         std::nullopt},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(gereken_degistiriciler(*d.tur, d.duzey, d.sabit, d.secilebilir), d.beklenen) << d.ad;
}

TEST(KlavyePlani, TheViewersHeldModifiersAreReleasedForTheCharacterAndRestored) {
    constexpr std::uint8_t SOL_SHIFT = 50, SAG_SHIFT = 62, SOL_CTRL = 37, ALTGR = 92, LVL5_TUSU = 203, TUS = 11;
    // Indexed by modifier bit number. An entry left at 0 means that no key produces this modifier,
    // which is what makes the ALT row (bit 3) come out as nullopt.
    std::array<std::uint8_t, 8> bit_tuslari{};
    bit_tuslari[0] = SOL_SHIFT;
    bit_tuslari[7] = ALTGR;
    bit_tuslari[5] = LVL5_TUSU;
    using D = std::vector<TusOlayi>;
    // `basili` pairs each held key with the mask bit it gives, so the very key that was released
    // can be pressed again: right Shift (62) comes back, not the left one (50) from the table.
    struct Durum {
        const char* ad;
        std::vector<BasiliDegistirici> basili;
        std::uint8_t gereken;
        std::optional<D> beklenen;
    };
    // The order is: release held keys that are not needed, press missing ones, tap, release what
    // was pressed, press the held keys again. With 62 held and LVL3 needed: 62 up, 92 down, 11
    // down, 11 up, 92 up, 62 down. A bit that is both held and needed causes no event.
    const Durum durumlar[] = {
        {"nothing held, nothing needed", {}, 0, D{{TUS, true}, {TUS, false}}},
        {"Shift needed", {}, SHIFT, D{{SOL_SHIFT, true}, {TUS, true}, {TUS, false}, {SOL_SHIFT, false}}},
        // Viewer "us", host "tr": Shift+2 is "@", AltGr+Q on the host; the viewer's Shift goes up for it.
        {"held Shift released for an AltGr character",
         {{SAG_SHIFT, SHIFT}},
         LVL3,
         D{{SAG_SHIFT, false}, {ALTGR, true}, {TUS, true}, {TUS, false}, {ALTGR, false}, {SAG_SHIFT, true}}},
        {"held Shift kept when the character needs it", {{SAG_SHIFT, SHIFT}}, SHIFT, D{{TUS, true}, {TUS, false}}},
        {"held Shift kept, AltGr added",
         {{SAG_SHIFT, SHIFT}},
         SHIFT | LVL3,
         D{{ALTGR, true}, {TUS, true}, {TUS, false}, {ALTGR, false}}},
        {"held AltGr released for a plain character",
         {{ALTGR, LVL3}},
         0,
         D{{ALTGR, false}, {TUS, true}, {TUS, false}, {ALTGR, true}}},
        {"held Control released too",
         {{SOL_CTRL, CTRL}, {SAG_SHIFT, SHIFT}},
         0,
         D{{SOL_CTRL, false}, {SAG_SHIFT, false}, {TUS, true}, {TUS, false}, {SOL_CTRL, true}, {SAG_SHIFT, true}}},
        {"the fifth level key", {}, LVL5, D{{LVL5_TUSU, true}, {TUS, true}, {TUS, false}, {LVL5_TUSU, false}}},
        {"a needed bit without a key", {}, ALT, std::nullopt},
    };
    for (const auto& d : durumlar) EXPECT_EQ(karakter_dizisi(d.basili, d.gereken, bit_tuslari, TUS), d.beklenen) << d.ad;
}

TEST(KlavyePlani, LayoutOfAGroupInTheSymbolsName) {
    // Only names in this list count as layouts. That keeps parts such as "pc" and "inet(evdev)"
    // from being taken for one, and it is why "az" gives an empty pair.
    const std::vector<std::string> bilinen{"us", "tr", "de"};
    struct Durum {
        const char* semboller;
        unsigned grup;
        std::pair<std::string, std::string> beklenen;
    };
    // `grup` counts from 0 while the suffix in the name counts from 1: "tr:2" is group 1, and a
    // part without a suffix belongs to group 0. Asking for group 2 of a name with two layouts
    // gives two empty strings.
    const Durum durumlar[] = {
        {"pc+us+inet(evdev)", 0, {"us", ""}},
        {"pc+tr(f)+inet(evdev)", 0, {"tr", "f"}},
        {"pc+us+tr:2+inet(evdev)+group(alt_shift_toggle)", 1, {"tr", ""}},
        {"pc+us+tr(f):2+inet(evdev)", 1, {"tr", "f"}},
        {"pc+us+tr:2+inet(evdev)", 2, {"", ""}},
        {"pc+az+inet(evdev)", 0, {"", ""}},
        {"", 0, {"", ""}},
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(sembol_adindan_duzen(d.semboller, d.grup, bilinen), d.beklenen) << d.semboller << " " << d.grup;
}
