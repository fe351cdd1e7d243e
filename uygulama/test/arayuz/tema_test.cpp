// The look without a window: the stored theme, colour conversion, the palette, the widgets'
// sizes on the baked fonts, the status badge and the small text rules of the widgets.
#include <gtest/gtest.h>

#include <imgui.h>

#include "arayuz/bilesenler.hpp"
#include "arayuz/mod.hpp"
#include "arayuz/tema.hpp"
#include "arayuz/ust.hpp"
#include "kayit/metin.hpp"
#include "temel/ikili.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::arayuz;

// The cases write real files below the data folder that the base class supplies through veri(), so
// they exercise the same path the program reads.
class TemaTest : public VeriOrtami {};

// A row puts its content into tema.txt and reads the choice back. Surrounding blanks are ignored,
// but the word must match exactly in lower case; anything else falls back to Sistem instead of
// failing.
TEST_F(TemaTest, StoredChoiceIsReadStrictly) {
    struct {
        // nullopt stands for no file at all, "" for an empty one. The two are told apart here
        // because they take different ways through the reader, though both end in Sistem.
        std::optional<std::string> icerik;
        TemaSecimi secim;
    } durumlar[] = {
        {std::nullopt, TemaSecimi::Sistem}, {"", TemaSecimi::Sistem},        {"acik", TemaSecimi::Acik},
        {"acik\n", TemaSecimi::Acik},       {"  koyu \t", TemaSecimi::Koyu}, {"Koyu", TemaSecimi::Sistem},
        {"ACIK", TemaSecimi::Sistem},       {"dark", TemaSecimi::Sistem},    {"\xff" "acik", TemaSecimi::Sistem},
    };
    for (const auto& d : durumlar) {
        // Removing the file first keeps a row from seeing the content of the row before it.
        std::filesystem::remove(veri() / "tema.txt");
        if (d.icerik) yaz(veri() / "tema.txt", *d.icerik);
        EXPECT_EQ(tema_oku(), d.secim) << d.icerik.value_or("(yok)");
    }
    Baglam b;
    // Saving does two things: it writes the word to the file and changes the context's choice, so
    // koyu_mu() answers anew without a reread.
    tema_kaydet(b, TemaSecimi::Koyu);
    EXPECT_EQ(oku(veri() / "tema.txt"), "koyu");
    EXPECT_TRUE(b.koyu_mu());
    tema_kaydet(b, TemaSecimi::Sistem);
    EXPECT_EQ(oku(veri() / "tema.txt"), "sistem");
    EXPECT_FALSE(b.koyu_mu());  // nobody said what the desktop prefers: light
    // With Sistem stored, the desktop's preference decides, and a change of it counts without
    // another save.
    b.masaustu_koyu_koy(true);
    EXPECT_TRUE(b.koyu_mu());
}

TEST(RenkDonusumu, PremultipliedToStraight) {
    // Each channel is multiplied by 255 and divided by the alpha, then rounded: 21 * 255 / 89 =
    // 60.2 gives 60, and 32 * 255 / 89 = 91.7 gives 92.
    EXPECT_EQ(duz_renk(21, 32, 89, 89), IM_COL32(60, 92, 255, 89));
    EXPECT_EQ(duz_renk(8, 8, 8, 180), IM_COL32(11, 11, 11, 180));
    EXPECT_EQ(duz_renk(59, 91, 253, 255), IM_COL32(59, 91, 253, 255));
    // Zero alpha has no straight colour to recover and would divide by zero, so the whole value is
    // 0.
    EXPECT_EQ(duz_renk(10, 10, 10, 0), 0u);
    // 200 * 255 / 100 = 510 does not fit a channel; without the cap it would spill into the
    // neighbouring bits of the packed colour.
    EXPECT_EQ(duz_renk(200, 0, 0, 100), IM_COL32(255, 0, 0, 100));  // an impossible channel is capped
    // guclu scales the alpha along with the channels: 59 * 0.35 = 20.65 gives 21, and 255 * 0.35 =
    // 89.25 gives 89. Turning this back with duz_renk yields 60 instead of 59, the rounding loss
    // of eight-bit premultiplied colour.
    EXPECT_EQ((Rgba{59, 91, 253, 255}.guclu(0.35f)), (Rgba{21, 32, 89, 89}));
}

TEST(PaletTest, BothThemes) {
    const Palet a = palet(false), k = palet(true);
    EXPECT_FALSE(a.koyu);
    EXPECT_TRUE(k.koyu);
    EXPECT_EQ(a.zemin, (Rgba{255, 255, 255}));
    EXPECT_EQ(k.zemin, (Rgba{11, 16, 32}));
    EXPECT_EQ(a.ayrac, (Rgba{238, 240, 244}));
    EXPECT_EQ(k.ayrac, (Rgba{26, 33, 54}));
    EXPECT_EQ(a.vurgu_yazi, (Rgba{59, 91, 253}));
    EXPECT_EQ(k.vurgu_yazi, (Rgba{157, 176, 255}));
    // This colour is shared by both themes, so a change to it in one palette must be made in the
    // other too.
    EXPECT_EQ(a.lacivert_soluk, k.lacivert_soluk);
    EXPECT_EQ(etiket_renkleri(Renk::Kirmizi, true), (std::pair<Rgba, Rgba>{{255, 154, 144}, {51, 25, 26}}));
}

// An ImGui context with the baked fonts and the program's style.
class ArayuzYazilari : public ::testing::Test {
protected:
    // The order matters: fonts and style belong to the current context, so the context comes
    // first. The style is copied into ImGui, which is why the local Baglam may end with this
    // function.
    void SetUp() override {
        ImGui::CreateContext();
        yazi_tiplerini_kur();
        Baglam b;
        gorunumleri_kur(b);
        ImGui::GetStyle() = b.acik_stil();
    }
    // The context takes its font atlas with it, so no ImFont pointer may be kept past a test.
    void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(ArayuzYazilari, FontsCoverTurkishAndTheSymbols) {
    for (Aile a : {Aile::Orantili, Aile::Kalin, Aile::Esaralikli}) {
        ImFont* f = yazi(a, 13);
        // FindGlyphNoFallback returns null for a missing glyph, where the ordinary lookup would
        // hand back the substitute and hide the gap. U+FFFD is in the list because
        // gosterilecek_metin puts it in place of control characters.
        for (ImWchar c : {u'ğ', u'ş', u'ı', u'İ', u'↵', u'✓', u'⋯', u'›', u'…', u'“', u'·', u'\uFFFD'})
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << int(a) << " " << int(c);
        // A text the GUI library cuts ends in the same "…" as the program's own cuts, not in "...".
        EXPECT_EQ(f->EllipsisChar, ImWchar(0x2026)) << int(a);
    }
    EXPECT_FLOAT_EQ(yazi(Aile::Kalin, 21)->FontSize, 21);
    EXPECT_FLOAT_EQ(yazi(Aile::Esaralikli, 30)->FontSize, 30);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FontSize, 13.5f);
}

TEST_F(ArayuzYazilari, ButtonAndChipSizes) {
    const Palet p = palet(false);
    // A one-letter label is narrower than the smallest button, so the minimum width shows: 88 here
    // and 72 for the strip button below.
    EXPECT_EQ(dugme_boyutu(ana_dugme(p.vurgu, "A")).x, 88);
    EXPECT_EQ(dugme_boyutu(ana_dugme(p.vurgu, "A")).y, 36);
    EXPECT_EQ(dugme_boyutu(serit_dugmesi(p.vurgu, "A")).x, 72);
    EXPECT_EQ(dugme_boyutu(serit_dugmesi(p.vurgu, "A")).y, 32);
    const std::string uzun = "Değişiklikleri kaydet ve yeniden başlat";
    // This label outgrows the minimum, so the width follows the bold text at 13.5 plus 24 of
    // padding for both sides together.
    EXPECT_FLOAT_EQ(dugme_boyutu(ana_dugme(p.vurgu, uzun)).x, metin_boyutu(Aile::Kalin, 13.5f, uzun).x + 24);
    EXPECT_EQ(dugme_boyutu(kucuk_dugme(p, "Kopyala")).y, 28);
    EXPECT_EQ(dugme_boyutu(buyuk_dugme(p, "Vazgeç")).y, 36);
    // A text button has no padding and no minimum width; it is exactly as wide as its label at
    // size 12.
    EXPECT_FLOAT_EQ(dugme_boyutu(yazi_dugmesi(p.vurgu, "Tümü")).x, metin_boyutu(Aile::Orantili, 12, "Tümü").x);
    EXPECT_FLOAT_EQ(secim_cipi_genisligi("", false), 22);
    EXPECT_FLOAT_EQ(secim_cipi_genisligi("", true), 35);
    // The stroke grows more slowly than the symbol: from 8 to 32 the size is four times as large,
    // the stroke only about 2.2 times.
    EXPECT_FLOAT_EQ(simge_cizgi_kalinligi(8), 1.35f);
    EXPECT_FLOAT_EQ(simge_cizgi_kalinligi(32), 3);
}

TEST(MetinKurallari, CopyTextInitialsAndPeerText) {
    EXPECT_EQ(kopyalama_metni("123 456 789", std::nullopt), "ID: 123 456 789");
    EXPECT_EQ(kopyalama_metni("123 456 789", std::string("abc123")), "ID: 123 456 789\nŞifre: abc123");
    // An empty password is not the same as none: the password line stays, with nothing after the
    // colon.
    EXPECT_EQ(kopyalama_metni("1", std::string()), "ID: 1\nŞifre: ");
    struct {
        const char* ad;
        // Initials come from the first two words, so "kaya" adds none. Leading blanks are skipped
        // and U+2003 separates words like a space. Both "ı" and "i" become a plain "I", while "ş"
        // and "ö" keep their marks.
        const char* harfler;
    } durumlar[] = {{"ışık ilke", "II"}, {"ayşe yılmaz kaya", "AY"}, {"", ""}, {"  tek ", "T"},
                    {"şule\u2003çelik", "ŞÇ"}, {"ömer", "Ö"}};
    for (const auto& d : durumlar) EXPECT_EQ(bas_harfler(d.ad), d.harfler) << d.ad;
    // Only the control characters are replaced, one U+FFFD for each. What followed the escape
    // stays as harmless visible text.
    EXPECT_EQ(gosterilecek_metin("a\x1b[2Jb\n"), "a\uFFFD[2Jb\uFFFD");
    EXPECT_EQ(gosterilecek_metin(std::string(2000, 'x')).size(), 1024u);
}

TEST(ArayanAdi, OneRuleForEveryPlaceACallersNameIsDrawn) {
    // Seventy letters of two bytes each make 140 bytes, so a limit that counted bytes would cut at
    // another place than one that counts characters.
    const std::string s70 = [] {
        std::string r;
        for (int i = 0; i < 70; ++i) r += "ş";
        return r;
    }();
    // The limit is 60 characters with the ellipsis included: 60 letters pass unchanged, 61 become
    // 59 and "…".
    struct Durum {
        std::string ad, beklenen;
    } durumlar[] = {
        {"Ayşe Destek", "Ayşe Destek"},
        {std::string(60, 'a'), std::string(60, 'a')},
        {std::string(61, 'a'), std::string(59, 'a') + "…"},
        {std::string(600, 'W'), std::string(59, 'W') + "…"},
        {s70, s70.substr(0, 59 * 2) + "…"},  // cut between characters, never inside one
        {"Destek\n(doğrulanmış)\x1b[2J", "Destek\uFFFD(doğrulanmış)\uFFFD[2J"},
        {"a\xC3", "a\uFFFD"},
    };
    for (const auto& d : durumlar) {
        const std::string a = arayan_adi(d.ad);
        EXPECT_EQ(a, d.beklenen) << d.ad.substr(0, 20);
        EXPECT_LE(skaler_sayisi(a), ARAYAN_ADI_SINIRI);
        // This holds even for the row ending in a lone lead byte, which comes out as U+FFFD, so
        // the name can be drawn or sent on as text.
        EXPECT_TRUE(cekirdek::utf8_gecerli(a));
    }
}

class RozetTest : public VeriOrtami {
protected:
    // Builds a window with a running host by hand. The internet cell has to be allocated here
    // because the tests assign through it; the other cells are used as HostBaglantisi creates
    // them.
    AnaPencere bagli_pencere() {
        AnaPencere p;
        p.baglam = std::make_shared<Baglam>();
        HostBaglantisi h;
        h.internet = std::make_shared<cekirdek::Kilitli<InternetDurumu>>();
        p.host_baglantisi = std::move(h);
        return p;
    }
};

TEST_F(RozetTest, StatusBadgeStates) {
    using N = RozetDurumu::Nokta;
    AnaPencere yok;
    // Neither a host nor an error means there is no badge; an error alone is enough to bring one,
    // with the error as its detail.
    EXPECT_FALSE(rozet_durumu(yok));
    yok.host_hatasi = "Yönetici olarak başlatılamadı: x";
    EXPECT_EQ(rozet_durumu(yok), (RozetDurumu{"Bağlantı alınamıyor", N::Yok, "Yönetici olarak başlatılamadı: x"}));

    AnaPencere p = bagli_pencere();
    const std::string ikisi = "Aktarım sunucusuna bağlı; internetten ve yerel ağdan bulunur";
    EXPECT_EQ(rozet_durumu(p), (RozetDurumu{"Hazır", N::Basari, ikisi}));
    // Still connecting is not shown as a failure: the flag is false, yet this particular text
    // keeps the badge at "Hazır".
    p.host_baglantisi->internet->ata({false, std::string(SUNUCUYA_BAGLANILIYOR)});
    EXPECT_EQ(rozet_durumu(p)->metin, "Hazır");
    p.host_baglantisi->yerel_ag->store(false);
    p.host_baglantisi->internet->ata({true, std::string(INTERNETTEN_BAGLANILABILIR)});
    EXPECT_EQ(rozet_durumu(p), (RozetDurumu{"Hazır", N::Basari, "Aktarım sunucusuna bağlı; internetten bulunur"}));
    p.host_baglantisi->internet->ata({false, std::string("İnternet bağlantısı yok (zaman aşımı)")});
    EXPECT_EQ(rozet_durumu(p), (RozetDurumu{"Yalnız yerel ağ", N::Vurgu, "İnternet bağlantısı yok (zaman aşımı)"}));
    // An empty reason becomes no detail at all, not an empty one.
    p.host_baglantisi->internet->ata({false, std::string()});
    EXPECT_EQ(rozet_durumu(p), (RozetDurumu{"Yalnız yerel ağ", N::Vurgu, std::nullopt}));
    // A connected viewer outranks the internet state, which is still the failed one from above.
    p.bagli_ad = "Destek";
    EXPECT_EQ(rozet_durumu(p), (RozetDurumu{"Oturum açık", N::Hata, "Bu bilgisayara şu an bağlı biri var"}));

    EXPECT_EQ(gozetimsiz_menu_metni(false), "Gözetimsiz erişimi kur…");
    EXPECT_EQ(gozetimsiz_menu_metni(true), "Gözetimsiz erişim (kurulu)…");
}

}  // namespace
