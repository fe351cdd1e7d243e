/*
 * Checks how window input becomes the events sent to the host: keys, modifiers, pointer positions,
 * wheel amounts and buttons. The conversions are called directly with made-up values, without a
 * window. For a key, the scan code found first goes into a TusOlayi, and tus_girdileri then
 * chooses between characters, the key itself or nothing, from the modifiers and whether the
 * layouts are equal. Pointer positions are checked against fixed values and then by a round trip
 * that maps them back to host pixels.
 */
#include "goruntuleyici/pencere_girdisi.hpp"

#include <gtest/gtest.h>

#include <SDL_mouse.h>

#include "temel/bicim.hpp"

using namespace uygulama;
using cekirdek::GirdiOlayi;

namespace {

std::string metin(const std::vector<GirdiOlayi>& v) { return cekirdek::ayikla(v); }

// Wraps the event in a one-element list because tus_girdileri returns a list, so both sides print
// with the same brackets.
std::string tus(std::uint16_t kod, bool genis, bool basili) {
    return cekirdek::ayikla(std::vector<GirdiOlayi>{cekirdek::Tus{kod, genis, basili}});
}

}  // namespace

TEST(PencereGirdisi, ScanCodeTable) {
    // The letters in alphabetical order, then the digits 1..9, 0.
    const std::uint16_t harfler[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers A to Z consecutively, so i can index both sides; the scan codes follow the rows
    // of the keyboard and need the table.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_A + i)), (TaramaKodu{harfler[i], false})) << i;
    // SDL puts 0 after 9, as the scan codes do: 1 is 0x02, 9 is 0x0A and 0 is 0x0B.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_1 + i)), (TaramaKodu{std::uint16_t(0x02 + i), false}));
    // Only F1 to F10 run on without a gap, 0x3B to 0x44. F11 and F12 lie apart at 0x57 and 0x58
    // and stand in the table below.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_F1 + i)), (TaramaKodu{std::uint16_t(0x3B + i), false}));

    // The flag separates keys that share a code: 0x53 is Delete with it and the keypad's period
    // without it. Keys with no code must give nullopt, and so must the values just outside SDL's
    // range, -1 and SDL_NUM_SCANCODES.
    struct Durum {
        SDL_Scancode tus;
        std::optional<TaramaKodu> kod;
    } durumlar[] = {
        {SDL_SCANCODE_ESCAPE, TaramaKodu{0x01, false}},   {SDL_SCANCODE_RETURN, TaramaKodu{0x1C, false}},
        {SDL_SCANCODE_KP_ENTER, TaramaKodu{0x1C, true}},  {SDL_SCANCODE_LCTRL, TaramaKodu{0x1D, false}},
        {SDL_SCANCODE_RCTRL, TaramaKodu{0x1D, true}},     {SDL_SCANCODE_RALT, TaramaKodu{0x38, true}},
        {SDL_SCANCODE_LGUI, TaramaKodu{0x5B, true}},      {SDL_SCANCODE_RGUI, TaramaKodu{0x5C, true}},
        {SDL_SCANCODE_APPLICATION, TaramaKodu{0x5D, true}}, {SDL_SCANCODE_F11, TaramaKodu{0x57, false}},
        {SDL_SCANCODE_F12, TaramaKodu{0x58, false}},      {SDL_SCANCODE_PRINTSCREEN, TaramaKodu{0x37, true}},
        {SDL_SCANCODE_SCROLLLOCK, TaramaKodu{0x46, false}}, {SDL_SCANCODE_DELETE, TaramaKodu{0x53, true}},
        {SDL_SCANCODE_KP_PERIOD, TaramaKodu{0x53, false}}, {SDL_SCANCODE_LEFT, TaramaKodu{0x4B, true}},
        {SDL_SCANCODE_KP_4, TaramaKodu{0x4B, false}},     {SDL_SCANCODE_NUMLOCKCLEAR, TaramaKodu{0x45, true}},
        {SDL_SCANCODE_KP_DIVIDE, TaramaKodu{0x35, true}}, {SDL_SCANCODE_KP_MULTIPLY, TaramaKodu{0x37, false}},
        {SDL_SCANCODE_NONUSBACKSLASH, TaramaKodu{0x56, false}}, {SDL_SCANCODE_GRAVE, TaramaKodu{0x29, false}},
        {SDL_SCANCODE_PAUSE, std::nullopt},                {SDL_SCANCODE_F13, std::nullopt},
        {SDL_SCANCODE_INTERNATIONAL1, std::nullopt},       {SDL_SCANCODE_LANG1, std::nullopt},
        {SDL_SCANCODE_KP_EQUALS, std::nullopt},            {SDL_SCANCODE_AUDIOMUTE, std::nullopt},
        {SDL_SCANCODE_COPY, std::nullopt},                 {SDL_SCANCODE_UNKNOWN, std::nullopt},
        {SDL_Scancode(-1), std::nullopt},                  {SDL_Scancode(SDL_NUM_SCANCODES), std::nullopt},
    };
    for (const auto& d : durumlar) EXPECT_EQ(tus_tarama_kodu(d.tus), d.kod) << d.tus;
}

// The display's key codes (evdev numbering) give the same scan codes as the window library's keys.
TEST(PencereGirdisi, XKeyCodesGiveTheScanCodesOfTheirKeys) {
    // An X key code is the evdev code plus 8: A is 38 - 8 = 30, which is 0x1E. For extended keys
    // the two numberings part: right Ctrl is 105 - 8 = 97 but must give 0x1D with the flag.
    struct Durum {
        unsigned x;
        SDL_Scancode tus;
    } durumlar[] = {
        {38, SDL_SCANCODE_A},        {52, SDL_SCANCODE_Z},          {10, SDL_SCANCODE_1},
        {19, SDL_SCANCODE_0},        {9, SDL_SCANCODE_ESCAPE},       {36, SDL_SCANCODE_RETURN},
        {37, SDL_SCANCODE_LCTRL},    {105, SDL_SCANCODE_RCTRL},      {50, SDL_SCANCODE_LSHIFT},
        {62, SDL_SCANCODE_RSHIFT},   {64, SDL_SCANCODE_LALT},        {108, SDL_SCANCODE_RALT},
        {133, SDL_SCANCODE_LGUI},    {134, SDL_SCANCODE_RGUI},       {135, SDL_SCANCODE_APPLICATION},
        {34, SDL_SCANCODE_LEFTBRACKET}, {51, SDL_SCANCODE_BACKSLASH}, {94, SDL_SCANCODE_NONUSBACKSLASH},
        {49, SDL_SCANCODE_GRAVE},    {95, SDL_SCANCODE_F11},         {96, SDL_SCANCODE_F12},
        {67, SDL_SCANCODE_F1},       {77, SDL_SCANCODE_NUMLOCKCLEAR}, {78, SDL_SCANCODE_SCROLLLOCK},
        {79, SDL_SCANCODE_KP_7},     {91, SDL_SCANCODE_KP_PERIOD},   {63, SDL_SCANCODE_KP_MULTIPLY},
        {104, SDL_SCANCODE_KP_ENTER}, {106, SDL_SCANCODE_KP_DIVIDE}, {107, SDL_SCANCODE_PRINTSCREEN},
        {110, SDL_SCANCODE_HOME},    {111, SDL_SCANCODE_UP},         {112, SDL_SCANCODE_PAGEUP},
        {113, SDL_SCANCODE_LEFT},    {114, SDL_SCANCODE_RIGHT},      {115, SDL_SCANCODE_END},
        {116, SDL_SCANCODE_DOWN},    {117, SDL_SCANCODE_PAGEDOWN},   {118, SDL_SCANCODE_INSERT},
        {119, SDL_SCANCODE_DELETE},  {127, SDL_SCANCODE_PAUSE},      {191, SDL_SCANCODE_F13},
        {8, SDL_SCANCODE_UNKNOWN},   {93, SDL_SCANCODE_UNKNOWN},     {255, SDL_SCANCODE_UNKNOWN},
    };
    // Both sides go through conversions under test, so this shows agreement only; the actual
    // values are pinned by ScanCodeTable. Rows such as 127 or 8 expect nullopt on both sides.
    for (const auto& d : durumlar) EXPECT_EQ(x_tus_tarama_kodu(d.x), tus_tarama_kodu(d.tus)) << d.x;
    // 0 lies below the offset of 8, where a plain unsigned subtraction would wrap round to a huge
    // index.
    EXPECT_FALSE(x_tus_tarama_kodu(0));
}

TEST(PencereGirdisi, CharacterOrScanCode) {
    // The flags are positional: first Shift, second Ctrl, third Alt, fifth the right Alt that
    // selects characters. The value named altgr sets the third flag, so its row stands for plain
    // Alt; only sag_alt lets the "@" through as text.
    const Degistiriciler yok{}, ctrl{false, true, false, false}, altgr{false, false, true, false},
        shift{true, false, false, false}, sag_alt{false, false, false, false, true},
        ctrl_altgr{false, true, false, false, true};
    constexpr bool FARKLI = false, AYNI = true;
    // Text wins only when the layouts differ, neither Ctrl nor plain Alt is held and no control
    // character is in it; one C1 character sends the whole "a\xC2\x85" as the key. Typed text has
    // no release event, so a release carrying text gives nothing, while a release with empty text
    // is still sent as the key. Without a scan code, text is the only way to deliver the key, even
    // between equal layouts. birlesiyor marks a dead key, which is silent across layouts unless
    // Ctrl is held.
    struct Durum {
        const char* ad;
        SDL_Scancode tus;
        bool basili;
        const char* yazi;  // nullptr: no text
        Degistiriciler d;
        bool ayni_duzen;
        std::string beklenen;
        bool birlesiyor = false;
    } durumlar[] = {
        {"different layouts type characters", SDL_SCANCODE_A, true, "a", yok, FARKLI, "[Karakter('a')]"},
        {"and nothing on release", SDL_SCANCODE_A, false, "a", yok, FARKLI, "[]"},
        {"shifted text is text", SDL_SCANCODE_I, true, "İ", shift, FARKLI, "[Karakter('İ')]"},
        {"several characters in order", SDL_SCANCODE_E, true, "çö", yok, FARKLI, "[Karakter('ç'), Karakter('ö')]"},
        {"equal layouts send the key", SDL_SCANCODE_A, true, "a", yok, AYNI, tus(0x1E, false, true)},
        {"Ctrl+C goes as the key", SDL_SCANCODE_C, true, "c", ctrl, FARKLI, tus(0x2E, false, true)},
        {"Alt held goes as the key", SDL_SCANCODE_Q, true, "@", altgr, FARKLI, tus(0x10, false, true)},
        {"AltGr is the character it makes here", SDL_SCANCODE_Q, true, "@", sag_alt, FARKLI, "[Karakter('@')]"},
        {"AltGr with Ctrl goes as the key", SDL_SCANCODE_Q, true, "@", ctrl_altgr, FARKLI, tus(0x10, false, true)},
        {"AltGr between equal layouts goes as the key", SDL_SCANCODE_Q, true, "@", sag_alt, AYNI,
         tus(0x10, false, true)},
        {"a key without a code types its text, equal layouts too", SDL_SCANCODE_UNKNOWN, true, "ş", yok, AYNI,
         "[Karakter('ş')]"},
        {"but not with Ctrl", SDL_SCANCODE_UNKNOWN, true, "ş", ctrl, AYNI, "[]"},
        {"Enter's carriage return is a control character", SDL_SCANCODE_RETURN, true, "\r", yok, FARKLI,
         tus(0x1C, false, true)},
        {"Tab", SDL_SCANCODE_TAB, true, "\t", yok, FARKLI, tus(0x0F, false, true)},
        {"C1 control", SDL_SCANCODE_A, true, "a\xC2\x85", yok, FARKLI, tus(0x1E, false, true)},
        {"no text: a key without one", SDL_SCANCODE_F5, true, nullptr, yok, FARKLI, tus(0x3F, false, true)},
        {"a dead key across layouts sends nothing", SDL_SCANCODE_LEFTBRACKET, true, nullptr, yok, FARKLI, "[]",
         true},
        {"nor its release", SDL_SCANCODE_LEFTBRACKET, false, nullptr, yok, FARKLI, "[]", true},
        {"a dead key between equal layouts is the key", SDL_SCANCODE_LEFTBRACKET, true, nullptr, yok, AYNI,
         tus(0x1A, false, true), true},
        {"a dead key with Ctrl is the key", SDL_SCANCODE_LEFTBRACKET, true, nullptr, ctrl, FARKLI,
         tus(0x1A, false, true), true},
        {"empty text", SDL_SCANCODE_RIGHT, false, "", yok, FARKLI, tus(0x4D, true, false)},
        {"a key without a code sends nothing", SDL_SCANCODE_PAUSE, true, nullptr, yok, FARKLI, "[]"},
    };
    for (const auto& d : durumlar) {
        TusOlayi o{tus_tarama_kodu(d.tus), d.basili, std::nullopt, d.birlesiyor};
        // A null yazi leaves metin unset, which is a different input from the empty string; the F5
        // and "empty text" rows show that both end as the key.
        if (d.yazi) o.metin = d.yazi;
        EXPECT_EQ(metin(tus_girdileri(o, d.d, d.ayni_duzen)), d.beklenen) << d.ad;
    }
}

TEST(PencereGirdisi, Modifiers) {
    // One right-hand and one left-hand bit, so a test for just one side of a modifier would fail
    // here.
    const Degistiriciler d = degistiricileri_coz(SDL_Keymod(KMOD_RCTRL | KMOD_LGUI));
    EXPECT_TRUE(d.ctrl && d.super);
    EXPECT_FALSE(d.shift || d.alt);
    EXPECT_TRUE(degistiricileri_coz(KMOD_RALT).alt);
    EXPECT_TRUE(degistiricileri_coz(KMOD_LSHIFT).shift);
    // Num Lock and Caps Lock are lock states in the same mask and must not read as a held Ctrl.
    EXPECT_FALSE(degistiricileri_coz(SDL_Keymod(KMOD_NUM | KMOD_CAPS)).ctrl);
}

TEST(PencereGirdisi, PointerOverTheDrawnFrame) {
    // Column c of n becomes ceil(c × 65535 / (n - 1)), with c counted from the rectangle's corner.
    // For x = 640 that is 640 × 65535 / 1279 = 32793.1, so 32794; y = 420 is row 360 and gives
    // 32814. The edge at 1280 is one past the last column and is held at 65535, while 1281 is
    // outside.
    const Alan r{0, 60, 1280, 720};
    struct Durum {
        double x, y;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> konum;
    } durumlar[] = {
        {0, 60, std::pair{0, 0}},
        {1279, 779, std::pair{65535, 65535}},  // the last pixels
        {1280, 780, std::pair{65535, 65535}},  // right and bottom edges included
        {1, 61, std::pair{52, 92}},            // ceil(65535 / 1279), ceil(65535 / 719)
        {640, 420, std::pair{32794, 32814}},
        {1281, 400, std::nullopt},
        {640, 59, std::nullopt},
        {640, 781, std::nullopt},
        {-1, 100, std::nullopt},
    };
    for (const auto& d : durumlar) {
        const auto k = fare_konumu(r, d.x, d.y);
        // Has to be an ASSERT: it ends the test on a mismatch, so konum surely holds a value where
        // it is dereferenced below.
        ASSERT_EQ(k.has_value(), d.konum.has_value()) << d.x << "," << d.y;
        if (k) {
            EXPECT_EQ(std::pair(k->x, k->y), *d.konum) << d.x << "," << d.y;
        }
    }
}

// The host maps a value back to pixel floor(v × (n − 1) / 65535): every window pixel over the
// picture must land on the frame pixel drawn under it, at 1:1 and scaled, for odd placements too.
TEST(PencereGirdisi, APointedPixelLandsOnTheHostPixelShownThere) {
    struct Durum {
        const char* ad;
        Alan alan;          // where the frame is drawn
        std::uint32_t fw;   // the frame's width (the host's screen)
    } durumlar[] = {
        {"1:1, 1920 wide", {0, 40, 1920, 1080}, 1920},
        {"1:1, placed at a half column", {10.5, 40, 1280, 720}, 1280},
        {"1:1, odd width", {3, 40, 1001, 500}, 1001},
        {"1920 shown in 1280", {0, 60, 1280, 720}, 1920},
        {"1280 shown in 1000.4", {140.3, 40, 1000.4, 562.7}, 1280},
        {"a frame smaller than the window", {300, 40, 1600, 900}, 800},
    };
    for (const auto& d : durumlar) {
        // The picture is drawn on whole pixels, its width rounded and its origin cut down: 1000.4
        // wide is 1000 columns and a start of 10.5 is column 10. Expectations built from the
        // fractional values could be off by a column.
        const double gosterilen = std::round(d.alan.genislik);
        const double sol = std::trunc(d.alan.x);
        for (std::uint32_t u = 0; u < std::uint32_t(gosterilen); ++u) {
            // Only columns are walked. y stays on the top edge and the height of 2 is a filler, so
            // the row has no part in the result.
            const auto k = fare_konumu(d.alan, sol + u, d.alan.y, d.fw, 2);
            // A column left of a fractional start lies outside the rectangle and sends nothing.
            if (!k && sol + u < d.alan.x) continue;
            ASSERT_TRUE(k) << d.ad << " " << u;
            // The frame pixel under the centre of window column u: with 1920 shown in 1280, u = 1
            // gives 1.5 × 1.5 = 2.25, so pixel 2. The min only guards the last column against
            // rounding.
            const std::uint32_t gorulen = std::min<std::uint32_t>(std::uint32_t((u + 0.5) * d.fw / gosterilen), d.fw - 1);
            // This floor is why fare_konumu rounds up. Pixel 1 of 1920 is 34.15 on the 65535
            // scale: sent as 35 it comes back as 1, but sent as 34 it would come back as 0, one
            // pixel to the left.
            const std::uint32_t host = std::uint32_t(std::uint64_t(k->x) * (d.fw - 1) / 65535);
            ASSERT_EQ(host, gorulen) << d.ad << ": window column " << u;
        }
    }
    // The host's pixel (1500, 150) of a 1920 × 1080 screen at 1:1.
    const auto k = fare_konumu({0, 40, 1920, 1080}, 1500, 190, 1920, 1080);
    ASSERT_TRUE(k);
    // The window row 190 is 150 rows below the rectangle's top at 40, hence the expected y.
    EXPECT_EQ(std::pair(std::uint64_t(k->x) * 1919 / 65535, std::uint64_t(k->y) * 1079 / 65535),
              std::pair(std::uint64_t(1500), std::uint64_t(150)));
}

TEST(PencereGirdisi, WheelAmounts) {
    // The first flag tells notches from pixels. A notch counts 120, so half a notch is 60, and a
    // pixel counts 2, so -7 becomes -14. Results are held to 16 bits: 300 notches would be 36000
    // and 20000 pixels 40000, and both stop at 32767.
    struct Durum {
        TekerMiktari m;
        std::int16_t dx, dy;
    } durumlar[] = {
        {{true, 0, 1}, 0, 120},      {{true, 0, 10}, 0, 1200},    {{true, 0, 300}, 0, 32767},
        {{true, -300, 0}, -32768, 0}, {{true, 0.5, -0.25}, 60, -30}, {{true, 0, 0}, 0, 0},
        {{false, 5, -7}, 10, -14},   {{false, 0, 20000}, 0, 32767},
    };
    for (const auto& d : durumlar) {
        const cekirdek::Teker t = teker_girdisi(d.m);
        EXPECT_EQ(t.dx, d.dx) << d.m.x;
        EXPECT_EQ(t.dy, d.dy) << d.m.y;
    }
    // The panel scrolls by 40 pixels a notch, -2 × 40 = -80, and takes pixel amounts as they are.
    // The horizontal part, 3 here, is ignored.
    EXPECT_EQ(panel_teker_pikseli({true, 3, -2}), -80);
    EXPECT_EQ(panel_teker_pikseli({false, 0, 13}), 13);
}

// SDL counts left, middle, right as 1, 2, 3, while the events use 0 for left, 1 for right and 2
// for middle, so subtracting one would swap two buttons. The side buttons have no number and give
// nothing.
TEST(PencereGirdisi, Buttons) {
    EXPECT_EQ(fare_tusu(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(fare_tusu(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(fare_tusu(SDL_BUTTON_MIDDLE), 2);
    EXPECT_FALSE(fare_tusu(SDL_BUTTON_X1));
    EXPECT_FALSE(fare_tusu(SDL_BUTTON_X2));
}
