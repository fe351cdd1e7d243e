#include "goruntuleyici/pencere_girdisi.hpp"

#include <gtest/gtest.h>

#include <SDL_mouse.h>

#include "temel/bicim.hpp"

using namespace uygulama;
using cekirdek::GirdiOlayi;

namespace {

std::string metin(const std::vector<GirdiOlayi>& v) { return cekirdek::ayikla(v); }

std::string tus(std::uint16_t kod, bool genis, bool basili) {
    return cekirdek::ayikla(std::vector<GirdiOlayi>{cekirdek::Tus{kod, genis, basili}});
}

}  // namespace

TEST(PencereGirdisi, ScanCodeTable) {
    // The letters in alphabetical order, then the digits 1..9, 0.
    const std::uint16_t harfler[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_A + i)), (TaramaKodu{harfler[i], false})) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_1 + i)), (TaramaKodu{std::uint16_t(0x02 + i), false}));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tus_tarama_kodu(SDL_Scancode(SDL_SCANCODE_F1 + i)), (TaramaKodu{std::uint16_t(0x3B + i), false}));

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

TEST(PencereGirdisi, CharacterOrScanCode) {
    const Degistiriciler yok{}, ctrl{false, true, false, false}, altgr{false, false, true, false},
        shift{true, false, false, false};
    struct Durum {
        const char* ad;
        SDL_Scancode tus;
        bool basili;
        const char* yazi;  // nullptr: no text
        Degistiriciler d;
        const char* yerel;
        const char* uzak;  // nullptr: no remote tag
        std::string beklenen;
    } durumlar[] = {
        {"different layouts type characters", SDL_SCANCODE_A, true, "a", yok, "tr-q", "en-us", "[Karakter('a')]"},
        {"and nothing on release", SDL_SCANCODE_A, false, "a", yok, "tr-q", "en-us", "[]"},
        {"shifted text is text", SDL_SCANCODE_I, true, "İ", shift, "tr-q", "en-us", "[Karakter('İ')]"},
        {"several characters in order", SDL_SCANCODE_E, true, "çö", yok, "tr-q", "en-us",
         "[Karakter('ç'), Karakter('ö')]"},
        {"equal layouts send the key", SDL_SCANCODE_A, true, "a", yok, "tr-q", "tr-q", tus(0x1E, false, true)},
        {"no remote tag equals an empty one", SDL_SCANCODE_A, true, "a", yok, "", nullptr, tus(0x1E, false, true)},
        {"no remote tag differs from a local one", SDL_SCANCODE_A, true, "a", yok, "tr-q", nullptr,
         "[Karakter('a')]"},
        {"Ctrl+C goes as the key", SDL_SCANCODE_C, true, "c", ctrl, "tr-q", "en-us", tus(0x2E, false, true)},
        {"Alt held goes as the key", SDL_SCANCODE_Q, true, "@", altgr, "tr-q", "en-us", tus(0x10, false, true)},
        {"Enter's carriage return is a control character", SDL_SCANCODE_RETURN, true, "\r", yok, "tr-q", "en-us",
         tus(0x1C, false, true)},
        {"Tab", SDL_SCANCODE_TAB, true, "\t", yok, "tr-q", "en-us", tus(0x0F, false, true)},
        {"C1 control", SDL_SCANCODE_A, true, "a\xC2\x85", yok, "tr-q", "en-us", tus(0x1E, false, true)},
        {"no text: a dead key", SDL_SCANCODE_LEFTBRACKET, true, nullptr, yok, "tr-q", "en-us",
         tus(0x1A, false, true)},
        {"empty text", SDL_SCANCODE_RIGHT, false, "", yok, "tr-q", "en-us", tus(0x4D, true, false)},
        {"a key without a code sends nothing", SDL_SCANCODE_PAUSE, true, nullptr, yok, "tr-q", "en-us", "[]"},
    };
    for (const auto& d : durumlar) {
        TusOlayi o{d.tus, d.basili, std::nullopt};
        if (d.yazi) o.metin = d.yazi;
        std::optional<std::string> uzak;
        if (d.uzak) uzak = d.uzak;
        EXPECT_EQ(metin(tus_girdileri(o, d.d, d.yerel, uzak)), d.beklenen) << d.ad;
    }
}

TEST(PencereGirdisi, Modifiers) {
    const Degistiriciler d = degistiricileri_coz(SDL_Keymod(KMOD_RCTRL | KMOD_LGUI));
    EXPECT_TRUE(d.ctrl && d.super);
    EXPECT_FALSE(d.shift || d.alt);
    EXPECT_TRUE(degistiricileri_coz(KMOD_RALT).alt);
    EXPECT_TRUE(degistiricileri_coz(KMOD_LSHIFT).shift);
    EXPECT_FALSE(degistiricileri_coz(SDL_Keymod(KMOD_NUM | KMOD_CAPS)).ctrl);
}

TEST(PencereGirdisi, PointerOverTheDrawnFrame) {
    const Alan r{0, 60, 1280, 720};
    struct Durum {
        double x, y;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> konum;
    } durumlar[] = {
        {0, 60, std::pair{0, 0}},
        {1280, 780, std::pair{65535, 65535}},  // right and bottom edges included
        {640, 420, std::pair{32767, 32767}},
        {1281, 400, std::nullopt},
        {640, 59, std::nullopt},
        {640, 781, std::nullopt},
        {-1, 100, std::nullopt},
    };
    for (const auto& d : durumlar) {
        const auto k = fare_konumu(r, d.x, d.y);
        ASSERT_EQ(k.has_value(), d.konum.has_value()) << d.x << "," << d.y;
        if (k) {
            EXPECT_EQ(std::pair(k->x, k->y), *d.konum) << d.x << "," << d.y;
        }
    }
}

TEST(PencereGirdisi, WheelAmounts) {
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
    EXPECT_EQ(panel_teker_pikseli({true, 3, -2}), -80);
    EXPECT_EQ(panel_teker_pikseli({false, 0, 13}), 13);
}

TEST(PencereGirdisi, Buttons) {
    EXPECT_EQ(fare_tusu(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(fare_tusu(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(fare_tusu(SDL_BUTTON_MIDDLE), 2);
    EXPECT_FALSE(fare_tusu(SDL_BUTTON_X1));
    EXPECT_FALSE(fare_tusu(SDL_BUTTON_X2));
}
