// The connect page's rules without a window: the list predicates, the identity's copy text and
// the copied feedback.
#include <gtest/gtest.h>

#include "arayuz/baglan.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::arayuz;
using namespace std::chrono_literals;

GorunumKaydi kayit(std::string id, std::string ad, std::string adres, std::optional<std::string> grup = std::nullopt,
                   BaglantiTuru tur = BaglantiTuru::Desk) {
    GorunumKaydi k;
    k.id = std::move(id);
    k.icerik.ad = std::move(ad);
    k.icerik.adres = std::move(adres);
    k.icerik.tur = tur;
    k.grup = std::move(grup);
    return k;
}

TEST(BaglanListeleri, Predicates) {
    AnaPencere p;
    DefterGorunumu g;
    g.subeler = {{"s1", "İzmir"}, {"s2", "Ankara"}};
    const GorunumKaydi izmir = kayit("a", "Kasa 1", "111 111 111", "s1");
    const GorunumKaydi subesiz = kayit("b", "Depo", "222222222");
    const GorunumKaydi rdp = kayit("c", "Sunucu", "222222222", "s2", BaglantiTuru::Rdp);
    p.sik_kullanilanlar = {"b", "z"};
    p.cevrimici = {{111111111, false}, {222222222, true}};

    EXPECT_TRUE(sube_suzgeci(izmir, "s1"));
    EXPECT_FALSE(sube_suzgeci(izmir, "s"));
    EXPECT_FALSE(sube_suzgeci(subesiz, ""));
    EXPECT_FALSE(subesiz_mi(izmir));
    EXPECT_TRUE(subesiz_mi(subesiz));
    EXPECT_FALSE(sik_kullanilan_mi(p, izmir));
    EXPECT_TRUE(sik_kullanilan_mi(p, subesiz));
    EXPECT_FALSE(cevrimici_mi(p, izmir));
    EXPECT_TRUE(cevrimici_mi(p, subesiz));
    EXPECT_FALSE(cevrimici_mi(p, rdp));  // only the program's own records have a state

    // The search filter passes a blank text; the target filter has no such shortcut only in name
    // (a blank query matches every record anyway) and both look at the branch's name.
    const std::pair<const char*, bool> aramalar[] = {{"", true}, {"  ", true}, {"izmir", true}, {"IZMIR", false},
                                                    {"kasa 1", true}, {"şubesiz", false}, {"ankara", false}};
    for (const auto& [metin, uyar] : aramalar) {
        EXPECT_EQ(arama_suzgeci(g, izmir, metin), uyar) << metin;
        EXPECT_EQ(hedef_suzgeci(g, izmir, metin), uyar) << metin;
    }
    EXPECT_TRUE(hedef_suzgeci(g, subesiz, "şubesiz"));
    EXPECT_TRUE(arama_suzgeci(g, rdp, "ankara"));

    const SonBaglanti s{"10.0.0.5", "Kasa", std::nullopt, 0, BaglantiTuru::Rdp};
    EXPECT_TRUE(ayni_son_baglanti(s, "10.0.0.5", BaglantiTuru::Rdp));
    EXPECT_FALSE(ayni_son_baglanti(s, "10.0.0.5", BaglantiTuru::Desk));
    EXPECT_FALSE(ayni_son_baglanti(s, "10.0.0.5 ", BaglantiTuru::Rdp));
}

TEST(BaglanKimlik, CopyTextAndFeedback) {
    AnaPencere p;
    EXPECT_FALSE(kimlik_pano_metni(p));  // nothing is copied before the number is known
    p.kendi_numara = 123456789;
    EXPECT_EQ(kimlik_pano_metni(p), "ID: 123 456 789");
    HostBaglantisi h;
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.gecici->ata("x7k2mq");
    p.host_baglantisi = std::move(h);
    EXPECT_EQ(kimlik_pano_metni(p), "ID: 123 456 789\nŞifre: x7k2mq");
    p.host_baglantisi->gecici->ata("yeni12");
    EXPECT_EQ(kimlik_pano_metni(p), "ID: 123 456 789\nŞifre: yeni12");

    const auto t = Saat::now();
    EXPECT_FALSE(kopyalandi_mi(p, "baglanti", t));  // no copy yet
    p.kopyalanan = "baglanti";
    p.kopyalama_zamani = t;
    const std::tuple<std::chrono::nanoseconds, const char*, bool> durumlar[] = {
        {0ns, "baglanti", true},          {1490ms, "baglanti", true}, {1'499'999'999ns, "baglanti", true},
        {1500ms, "baglanti", false},      {5s, "baglanti", false},    {0ns, "baska", false},
        {0ns, "baglant", false},
    };
    for (const auto& [gecen, anahtar, beklenen] : durumlar)
        EXPECT_EQ(kopyalandi_mi(p, anahtar, t + gecen), beklenen) << gecen.count() << " " << anahtar;
}

}  // namespace
