// Turkish folding, the per-record search match and the suggestion order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "arayuz/arama.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::arayuz;

// The name doubles as the id, so a test can read a sort result by names.
GorunumKaydi kayit(std::string ad, std::string adres = "", std::vector<std::string> etiketler = {},
                   BaglantiTuru tur = BaglantiTuru::Desk) {
    GorunumKaydi k;
    // The id is copied before the next line moves ad away; the other way round it would come from
    // a moved-from string.
    k.id = ad;
    k.icerik.ad = std::move(ad);
    k.icerik.adres = std::move(adres);
    k.icerik.etiketler = std::move(etiketler);
    k.icerik.tur = tur;
    return k;
}

TEST(Arama, TurkishFolding) {
    const std::pair<const char*, const char*> durumlar[] = {
        {"IŞIK", "ışık"},       {"İZMİR", "izmir"},    {"Iİ", "ıi"},        {"ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2"},
        {"ΟΔΟΣ ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2"}, {"Σ", "\u03C3"},        {"ÇĞÖŞÜ", "çğöşü"},  {"Kasa-01", "kasa-01"},
        {"", ""},
    };
    for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(turkce_kucult(girdi), beklenen) << girdi;
}

TEST(Arama, QueryWordsAgainstRecords) {
    struct Durum {
        const char* sorgu;
        GorunumKaydi kayit;
        const char* sube;
        bool uyar;
    };
    // The words of a query are matched one by one and in any order: "456 123" finds 123 456 789,
    // "456 124" doesn't. "kasa 1" finds Kasa 001, yet "001" is taken as written and misses Kasa 1.
    // The row with 111111111 shows that a short number isn't looked for inside the address.
    const Durum durumlar[] = {
        // one- and two-digit words are numbers of the name, leading zeros aside
        {"1", kayit("Kasa 1"), "Merkez", true},
        {"1", kayit("Kasa 01"), "Merkez", true},
        {"1", kayit("Kasa 10"), "Merkez", false},
        {"1", kayit("Kasa", "111111111"), "Merkez", false},
        {"01", kayit("Kasa 1"), "Merkez", true},
        {"0", kayit("Kasa 0"), "Merkez", true},
        {"0", kayit("Kasa 00"), "Merkez", true},
        {"0", kayit("Kasa 10"), "Merkez", false},
        {"12", kayit("Kasa 07-12"), "Merkez", true},
        {"7", kayit("Kasa 07-12"), "Merkez", true},
        // from three digits on a number is a substring word
        {"001", kayit("Kasa 001"), "Merkez", true},
        {"001", kayit("Kasa 1"), "Merkez", false},
        {"kasa 1", kayit("Kasa 1"), "Merkez", true},
        {"kasa 1", kayit("Kasa 001"), "Merkez", true},
        {"kasa 1", kayit("Kasa 10"), "Merkez", false},
        {"kasa 1", kayit("Kasa 12"), "Merkez", false},
        {"123456789", kayit("Depo", "123 456 789"), "Merkez", true},
        {"456 123", kayit("Depo", "123 456 789"), "Merkez", true},
        {"456 124", kayit("Depo", "123 456 789"), "Merkez", false},
        // branch and tags
        {"şubesiz", kayit("Depo"), "Şubesiz", true},
        {"ŞUBESİZ", kayit("Depo"), "Şubesiz", true},
        {"şubesiz", kayit("Depo"), "İzmir", false},
        {"kritik", kayit("Depo", "", {"Sunucu", "Kritik"}), "Merkez", true},
        {"sunucu kritik", kayit("Depo", "", {"Sunucu", "Kritik"}), "Merkez", true},
        {"kasa ankara", kayit("Kasa 3"), "İzmir", false},
        {"kasa izmir", kayit("Kasa 3"), "İzmir", true},
        // Turkish folding of query and record
        {"IŞIK", kayit("ışık evi"), "Merkez", true},
        {"IŞIK", kayit("isik evi"), "Merkez", false},
        {"İzmir", kayit("İZMİR"), "Merkez", true},
        // no words match everything
        {"", kayit("Depo"), "Merkez", true},
        {"   ", kayit("Depo"), "Merkez", true},
        {"\t\u00A0\u3000", kayit("Depo"), "Merkez", true},
        // every white space of the list separates words
        {"kasa\t3", kayit("Kasa 3"), "Merkez", true},
        {"kasa\u00A03", kayit("Kasa 3"), "Merkez", true},
        {"kasa\u20053", kayit("Kasa 3"), "Merkez", true},
        {"kasa\u202F3", kayit("Kasa 3"), "Merkez", true},
        {"kasa\u30003", kayit("Kasa 3"), "Merkez", true},
        {"kasa\u200B3", kayit("Kasa 3"), "Merkez", false},  // zero width space is no white space
    };
    for (const auto& d : durumlar)
        EXPECT_EQ(aramaya_uyar(d.sorgu, d.kayit, d.sube), d.uyar) << d.sorgu << " / " << d.kayit.icerik.ad;
}

class OneriSirasi : public ::testing::Test {
protected:
    // Only 222222222 is online; the other two are listed with false, so being in cevrimici is not
    // enough.
    void SetUp() override { p.cevrimici = {{111111111, false}, {222222222, true}, {333333333, false}}; }
    // The sorted pointers lead into kayitlar, so the records must stay in place until the ids are
    // read. The query is folded here because onerileri_sirala is handed a folded one.
    std::vector<std::string> sirala(std::vector<GorunumKaydi>& kayitlar, std::string_view sorgu) {
        std::vector<const GorunumKaydi*> v;
        for (const auto& k : kayitlar) v.push_back(&k);
        onerileri_sirala(v, turkce_kucult(sorgu), p);
        std::vector<std::string> r;
        for (const auto* k : v) r.push_back(k->id);
        return r;
    }
    AnaPencere p;
};

TEST_F(OneriSirasi, PrefixThenOnlineThenNameBytes) {
    // Kasa 2 is offline but its name starts with "ka", which outranks being online. Of the other
    // two, Ana kasa is online and goes before Depo kasa.
    std::vector<GorunumKaydi> k = {kayit("Depo kasa", "333 333 333"), kayit("Ana kasa", "222222222"),
                                   kayit("Kasa 2", "111111111")};
    EXPECT_EQ(sirala(k, "ka"), (std::vector<std::string>{"Kasa 2", "Ana kasa", "Depo kasa"}));
    // among prefix matches the online one first
    std::vector<GorunumKaydi> m = {kayit("Kasa 1", "111111111"), kayit("Kasa 9", "222222222")};
    EXPECT_EQ(sirala(m, "KA"), (std::vector<std::string>{"Kasa 9", "Kasa 1"}));
    // names by bytes: capitals before small letters
    std::vector<GorunumKaydi> n = {kayit("kasa"), kayit("Sunucu")};
    // No name starts with x and no address is online, so the bytes decide: S is 0x53, k is 0x6B.
    EXPECT_EQ(sirala(n, "x"), (std::vector<std::string>{"Sunucu", "kasa"}));
    // a name shorter than the query is no prefix match
    std::vector<GorunumKaydi> o = {kayit("Bkasa"), kayit("K")};
    EXPECT_EQ(sirala(o, "ka"), (std::vector<std::string>{"Bkasa", "K"}));
}

TEST_F(OneriSirasi, EqualKeysKeepViewOrder) {
    std::vector<GorunumKaydi> k = {kayit("Kasa"), kayit("Kasa"), kayit("Kasa")};
    // The ids tell the equal names apart. They are out of order on purpose: a tie broken by id
    // would give a, b, c.
    k[0].id = "c", k[1].id = "a", k[2].id = "b";
    EXPECT_EQ(sirala(k, "ka"), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(OneriSirasi, OtherKindsAndAliasesAreNotOnline) {
    // This number is online through the LAN list alone; SetUp doesn't put it in cevrimici.
    p.ag_listesi.push_back({{}, 444444444, "lan"});
    const GorunumKaydi durumlar[] = {kayit("Rdp", "444444444", {}, BaglantiTuru::Rdp),
                                     kayit("Ssh", "444444444", {}, BaglantiTuru::Ssh), kayit("Takma", "kasa-pc")};
    for (const auto& k : durumlar) EXPECT_TRUE(oneri_anahtari("x", p, k).cevrimici_degil) << k.icerik.ad;
    // A Desk record with the same number, written in groups, is online, so above it is the kind
    // that rules out Rdp and Ssh.
    EXPECT_FALSE(oneri_anahtari("x", p, kayit("Lan", "444 444 444")).cevrimici_degil);
}

TEST_F(OneriSirasi, KeysOncePerSortGiveThePerComparisonOrder) {
    std::vector<GorunumKaydi> kayitlar;
    const char* adlar[] = {"Kasa", "kasa", "Ana kasa", "KASA", "Kasap", "İkasa", "Ka", "k", "Depo"};
    const char* adresler[] = {"111111111", "222222222", "333333333", "kasa-pc"};
    // Nine names and four addresses give 36 different pairs, so records 0 and 36 share both. With
    // 200 records there are many ties, and the test covers their order too.
    for (int i = 0; i < 200; ++i) {
        kayitlar.push_back(kayit(adlar[i % 9], adresler[i % 4]));
        kayitlar.back().id = std::to_string(i);
    }
    std::mt19937 rng(7);
    std::shuffle(kayitlar.begin(), kayitlar.end(), rng);
    std::vector<const GorunumKaydi*> a, b;
    for (const auto& k : kayitlar) a.push_back(&k), b.push_back(&k);
    onerileri_sirala(a, "ka", p);
    onerileri_karsilastirarak_sirala(b, "ka", p);
    // Pointers are compared, so two records with equal keys in swapped places fail as well.
    EXPECT_EQ(a, b);
}

}  // namespace
