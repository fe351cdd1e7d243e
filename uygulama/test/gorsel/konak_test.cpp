// The GUI context's handle on its own: repaint deadlines from any thread, commands in order, the
// focus registry and the per-widget store.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <thread>

#include "gorsel/konak.hpp"

namespace {

using namespace uygulama::gorsel;
using namespace std::chrono_literals;

TEST(BaglamTest, EarliestDeadlineIsKeptAndOnlyAnEarlierOneWakesTheLoop) {
    int uyandirma = 0;
    Baglam b([&] { ++uyandirma; });
    EXPECT_FALSE(b.sonraki_kare());
    const auto once = Saat::now();
    b.yeniden_ciz(2s);
    b.yeniden_ciz(100ms);
    b.yeniden_ciz(1s);
    ASSERT_TRUE(b.sonraki_kare());
    EXPECT_LT(*b.sonraki_kare(), once + 500ms);
    EXPECT_EQ(uyandirma, 2);
    b.kare_basladi();
    EXPECT_FALSE(b.sonraki_kare());
    // A command is carried out by a frame: it asks for one now.
    b.komut_gonder(Odakla{});
    EXPECT_LE(*b.sonraki_kare(), Saat::now());
    // Once the host has ended, nothing wakes it any more.
    b.bitir();
    b.kare_basladi();
    b.yeniden_ciz();
    EXPECT_EQ(uyandirma, 3);
}

TEST(BaglamTest, CommandsFromManyThreadsKeepEachThreadsOrder) {
    Baglam b;
    std::vector<std::thread> t;
    for (int i = 0; i < 4; ++i)
        t.emplace_back([&b, i] {
            for (int k = 0; k < 100; ++k) b.komut_gonder(PanoyaYaz{std::to_string(i) + ":" + std::to_string(k)});
        });
    for (auto& x : t) x.join();
    const auto komutlar = b.komutlari_al();
    ASSERT_EQ(komutlar.size(), 400u);
    int son[4] = {-1, -1, -1, -1};
    for (const auto& k : komutlar) {
        const std::string& m = std::get<PanoyaYaz>(k).metin;
        const int i = m[0] - '0', n = std::stoi(m.substr(2));
        EXPECT_EQ(n, son[i] + 1);
        son[i] = n;
    }
    EXPECT_TRUE(b.komutlari_al().empty());
}

TEST(BaglamTest, AShortcutIsTheKeysMeaningWithTheModifiersOfItsOwnEvent) {
    using B = std::vector<TusBasisi>;
    struct Durum {
        B basislar;
        bool beklenen;
    } durumlar[] = {
        {{{SDLK_k, KMOD_LCTRL}}, true},
        {{{SDLK_k, KMOD_RCTRL | KMOD_LSHIFT}}, true},
        {{{SDLK_k, KMOD_NONE}}, false},  // Ctrl already let go when the K came: no chord
        {{{SDLK_LCTRL, KMOD_NONE}, {SDLK_k, KMOD_LCTRL}}, true},
        {{{SDLK_k, KMOD_LCTRL | KMOD_LALT}}, false},
        {{{SDLK_k, KMOD_LCTRL | KMOD_LGUI}}, false},
        {{{SDLK_j, KMOD_LCTRL}}, false},
        {{}, false},
    };
    for (const auto& d : durumlar) EXPECT_EQ(ctrl_ile_basildi(d.basislar, SDLK_k), d.beklenen) << d.basislar.size();
    Baglam b;
    b.kare_girdisi({}, false, {{SDLK_f, KMOD_LCTRL}});
    EXPECT_TRUE(ctrl_ile_basildi(b.tus_basislari(), SDLK_f));
    b.kare_girdisi({}, false);
    EXPECT_TRUE(b.tus_basislari().empty());
}

TEST(BaglamTest, ThemeFocusAndStore) {
    Baglam b;
    EXPECT_EQ(b.tema_tercihi(), TemaTercihi::Sistem);
    EXPECT_FALSE(b.koyu_mu());
    b.tema_tercihi_koy(TemaTercihi::Koyu);
    EXPECT_TRUE(b.koyu_mu());
    b.masaustu_koyu_koy(false);
    EXPECT_TRUE(b.koyu_mu());  // the desktop counts only under "Sistem"

    b.odak_iste("genel-arama");
    b.odak_iste("hedef-kutusu");
    EXPECT_FALSE(b.odak_al("genel-arama"));
    EXPECT_TRUE(b.odak_al("hedef-kutusu"));
    EXPECT_FALSE(b.odak_al("hedef-kutusu"));

    b.gecici<int>("ayar_sekme", 3) += 1;
    EXPECT_EQ(b.gecici<int>("ayar_sekme"), 4);
    // A value of another type under the same id starts afresh instead of failing.
    EXPECT_EQ(b.gecici<std::string>("ayar_sekme"), "");
    b.kare_girdisi({"/tmp/a.csv"}, true);
    EXPECT_TRUE(b.kapatma_istendi());
    EXPECT_EQ(b.birakilan_dosyalar().size(), 1u);
}

}  // namespace
