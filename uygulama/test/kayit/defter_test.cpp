/*
 * Drives the address book store through its functions for branches, records, labels and passwords,
 * then checks both the book in memory (`depo`) and the file `defter.bin`. The usual path is to
 * open a store with ac(), make a change, which saves at once, and open a second store to read the
 * result back from disk. Deleted rows stay in the book with `silindi` set, and gorunum_kur filters
 * and sorts what is shown. Later tests cover failing saves, several stores writing the same file,
 * and reloading. The fixture's `saat` stands in for the clock of stores opened through ac(), so
 * change stamps are predictable.
 */
#include "kayit/defter.hpp"

#include <barrier>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "sistem/muhur.hpp"
#include "kayit/veri.hpp"
#include "uygulama/test/destek/dosya_siniri.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

namespace {

// Leaves `sifre` unset, so a password found on a record later was put there by the call under
// test. The default type Desk matters as well: sifreyi_kayda_yaz passes over an Rdp record with
// the same address.
KayitIcerik icerik(std::string ad, std::string adres, BaglantiTuru tur = BaglantiTuru::Desk) {
    KayitIcerik i;
    i.tur = tur;
    i.ad = std::move(ad);
    i.adres = std::move(adres);
    return i;
}

}  // namespace

class Defter : public VeriOrtami {
protected:
    // The clock lambda captures the fixture and reads `saat` at each call. A test can therefore
    // move time for a store that is already open, and the store must not outlive the fixture.
    DefterDeposu ac() {
        DefterDeposu d = defteri_ac();
        d.saat = [this] { return saat; };
        return d;
    }
    std::uint64_t saat = 1000;
};

TEST_F(Defter, WithoutAFileTheBookIsEmptyAndNothingIsWritten) {
    DefterDeposu d = ac();
    EXPECT_EQ(d.depo, bos_depo());
    EXPECT_EQ(d.depo.surum, 1u);
    EXPECT_EQ(d.depo.etiketler, (std::vector<Etiket>{{"Yazarkasa", Renk::Mavi}, {"Sunucu", Renk::Gri},
                                                     {"Kritik", Renk::Kirmizi}, {"Bakımda", Renk::Sari}}));
    // Opening has no side effect on the book file; it first appears with a successful change.
    EXPECT_FALSE(fs::exists(veri() / "defter.bin"));
    EXPECT_TRUE(d.muhurlu);
}

TEST_F(Defter, ChangesAreSavedSealedAndReadBack) {
    DefterDeposu d = ac();
    std::string sube = sube_kaydet(d, std::nullopt, "  Merkez ");
    // An id is 16 lower-case hex digits, which the next check confirms by finding no other
    // character.
    EXPECT_EQ(sube.size(), 16u);
    EXPECT_EQ(sube.find_first_not_of("0123456789abcdef"), std::string::npos);
    kayit_kaydet(d, std::nullopt, sube, icerik("Kasa", "123 456 789"));
    std::string ham = oku(veri() / "defter.bin");
    // The record's name must not be readable in the raw bytes, which shows that the file went
    // through sealing.
    EXPECT_EQ(ham.find("Kasa"), std::string::npos);
    DefterDeposu yeniden = ac();
    // Whole books are compared, so a field lost on writing or reading would show here even without
    // a check of its own.
    EXPECT_EQ(yeniden.depo, d.depo);
    EXPECT_EQ(yeniden.depo.gruplar.at(0).ad, "Merkez");
    EXPECT_EQ(yeniden.depo.gruplar.at(0).degisti, 1000u);
    // No second file called defter.yeni may stay beside the book once a save has succeeded.
    EXPECT_FALSE(fs::exists(veri() / "defter.yeni"));
}

// Two stages of reading fail with different texts: first the unsealing, then the parsing of
// content that did unseal.
TEST_F(Defter, ReadFailureTexts) {
    {
        DefterDeposu d = ac();
        sube_kaydet(d, std::nullopt, "Merkez");
    }
    // The sealing key lives under the config folder, so a new XDG_CONFIG_HOME means another key,
    // and the book sealed above no longer opens.
    ayarla("XDG_CONFIG_HOME", (kok / "baska").string());
    try {
        defteri_ac();
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.metin(), "Adres defteri bu cihazda açılamadı");
    }
    std::string bozuk = "{\"surum\":1}";
    // Sealed while the second config folder is in force, so this blob opens and the failure comes
    // from its JSON. The text has 11 characters, and the missing field is reported at the closing
    // brace, column 11.
    Baytlar blob = sistem::muhurle(Baytlar(bozuk.begin(), bozuk.end()));
    yaz(veri() / "defter.bin", std::string(blob.begin(), blob.end()));
    try {
        defteri_ac();
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.metin(), "Adres defteri okunamadı: missing field `gruplar` at line 1 column 11");
    }
}

TEST_F(Defter, PlainStoreHoldsTheJsonItself) {
    // The second argument turns sealing off for a store at a path of its own. This store comes
    // straight from defteri_ac, so it does not use the fixture's clock.
    DefterDeposu d = defteri_ac(kok / "duz.json", false);
    sube_kaydet(d, std::nullopt, "A");
    EXPECT_EQ(oku(kok / "duz.json").substr(0, 11), "{\"surum\":1,");
    EXPECT_EQ(defteri_ac(kok / "duz.json", false).depo, d.depo);
}

TEST_F(Defter, BranchOperations) {
    DefterDeposu d = ac();
    try {
        // The name is trimmed before the check, so three spaces count as empty. The refusal comes
        // before any save, hence no file below.
        sube_kaydet(d, std::nullopt, "   ");
        FAIL();
    } catch (const cekirdek::Hata& h) {
        EXPECT_EQ(h.metin(), "Şube adı boş olamaz");
    }
    EXPECT_FALSE(fs::exists(veri() / "defter.bin"));
    std::string a = sube_kaydet(d, std::nullopt, "Merkez");
    saat = 2000;
    // Saving under a known id edits that branch in place: the id is kept and the stamp moves from
    // 1000 to 2000.
    EXPECT_EQ(sube_kaydet(d, a, "Merkez 2"), a);
    EXPECT_EQ(d.depo.gruplar.at(0).degisti, 2000u);
    kayit_kaydet(d, std::nullopt, a, icerik("Kasa", "1.2.3.4"));
    // Deleting a branch marks its row and detaches its records. The record lives on without a
    // branch instead of being deleted along with it.
    sube_sil(d, a);
    EXPECT_TRUE(d.depo.gruplar.at(0).silindi);
    EXPECT_FALSE(d.depo.kayitlar.at(0).grup);
    EXPECT_FALSE(d.depo.kayitlar.at(0).silindi);
    DefterGorunumu g = gorunum_kur(d);
    EXPECT_TRUE(g.subeler.empty());
    EXPECT_EQ(sube_adi(g.subeler, g.kayitlar.at(0).grup), "Şubesiz");
    // A deleted branch is not revived by its id.
    std::string b = sube_kaydet(d, a, "Merkez");
    EXPECT_NE(b, a);
    // Two rows: the deleted one, still marked, and the new one under its fresh id.
    EXPECT_EQ(d.depo.gruplar.size(), 2u);
    // An unknown id is accepted without an error.
    sube_sil(d, "yok");
}

TEST_F(Defter, RecordOperations) {
    DefterDeposu d = ac();
    kayit_kaydet(d, std::nullopt, std::nullopt, icerik("A", "1"));
    std::string id = d.depo.kayitlar.at(0).id;
    kayit_kaydet(d, id, std::nullopt, icerik("B", "2"));
    EXPECT_EQ(d.depo.kayitlar.size(), 1u);
    EXPECT_EQ(d.depo.kayitlar.at(0).icerik.ad, "B");
    // An id the book does not hold is not adopted: the record is appended under a newly made id.
    kayit_kaydet(d, std::string("baska"), std::nullopt, icerik("C", "3"));
    EXPECT_EQ(d.depo.kayitlar.size(), 2u);
    EXPECT_NE(d.depo.kayitlar.at(1).id, "baska");
    // Gives record B, whose address is "2", a password, so that the deletion below has one to
    // drop.
    sifreyi_kayda_yaz(d, "2", "", "gizli");
    kayit_sil(d, id);
    EXPECT_TRUE(d.depo.kayitlar.at(0).silindi);
    // The deleted row stays in the book, but its password does not stay with it.
    EXPECT_FALSE(d.depo.kayitlar.at(0).icerik.sifre);
    // True means that a new record was added. The deleted one has the same address, yet it is no
    // longer a match.
    EXPECT_TRUE(sifreyi_kayda_yaz(d, "2", "", "gizli"));
    kayit_sil(d, "yok");
}

// The result tells which way the password went: false when it was put on an existing record, true
// when a record had to be created.
TEST_F(Defter, PasswordGoesToTheMatchingDeskRecord) {
    DefterDeposu d = ac();
    kayit_kaydet(d, std::nullopt, std::nullopt, icerik("Rdp", "123-456-789", BaglantiTuru::Rdp));
    kayit_kaydet(d, std::nullopt, std::nullopt, icerik("b kasa", "123-456-789"));
    kayit_kaydet(d, std::nullopt, std::nullopt, icerik("A kasa", "123456789"));
    kayit_kaydet(d, std::nullopt, std::nullopt, icerik("Sunucu", " Sunucu01.LOCAL "));
    // Records 0, 1 and 2 share this number once spaces and hyphens are ignored. Record 0 is Rdp
    // and drops out; of the other two, the first by name without regard to case wins, which is
    // index 2 although index 1 was stored earlier.
    EXPECT_FALSE(sifreyi_kayda_yaz(d, " 123 456 789 ", "", "s1"));
    EXPECT_EQ(d.depo.kayitlar.at(2).icerik.sifre, "s1");  // "a kasa" sorts before "b kasa"
    EXPECT_FALSE(d.depo.kayitlar.at(1).icerik.sifre);
    EXPECT_FALSE(d.depo.kayitlar.at(0).icerik.sifre);
    // Host names match regardless of case and outer spaces. The name "x" is not applied, because
    // an existing record keeps its own.
    EXPECT_FALSE(sifreyi_kayda_yaz(d, "sunucu01.local", "x", "s2"));
    EXPECT_EQ(d.depo.kayitlar.at(3).icerik.sifre, "s2");
    EXPECT_EQ(d.depo.kayitlar.at(3).icerik.ad, "Sunucu");
    // A blank name falls back to the address exactly as typed, outer spaces included, while the
    // stored address itself is trimmed.
    EXPECT_TRUE(sifreyi_kayda_yaz(d, " yeni.host ", "  ", "s3"));
    const DepoKayit& yeni = d.depo.kayitlar.back();
    EXPECT_EQ(yeni.icerik.ad, " yeni.host ");
    EXPECT_EQ(yeni.icerik.adres, "yeni.host");
    EXPECT_EQ(yeni.icerik.sifre, "s3");
    EXPECT_FALSE(yeni.grup);
}

TEST_F(Defter, ViewOrderAndLookups) {
    DefterDeposu d = ac();
    // Rows are put straight into memory to control ids, order and deletion marks; nothing is saved
    // in this test.
    d.depo.gruplar = {{"z", "Zonguldak", 1, false}, {"c", "Çorum", 1, false}, {"s", "Silinmiş", 1, true},
                      {"m1", "Merkez", 1, false},   {"m2", "merkez", 1, false}};
    d.depo.kayitlar = {{"1", "s", icerik("b", "x"), 1, false},
                       {"2", "c", icerik("A", "x"), 1, false},
                       {"3", std::nullopt, icerik("a", "x"), 1, false},
                       {"4", std::nullopt, icerik("0", "x"), 1, true}};
    DefterGorunumu g = gorunum_kur(d);
    std::vector<std::string> subeler;
    for (auto& [id, ad] : g.subeler) subeler.push_back(ad);
    // Order ignores case but is not Turkish collation: "Çorum" comes after "Zonguldak" because its
    // first letter lies beyond the ASCII range.
    EXPECT_EQ(subeler, (std::vector<std::string>{"Merkez", "merkez", "Zonguldak", "Çorum"}));
    std::vector<std::string> adlar;
    for (auto& k : g.kayitlar) adlar.push_back(k.icerik.ad);
    // The deleted record "0" would have sorted first, so its absence shows the filter at work.
    EXPECT_EQ(adlar, (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_EQ(g.kayitlar.at(0).grup, "c");
    EXPECT_FALSE(g.kayitlar.at(2).grup);  // its branch is deleted
    EXPECT_EQ(sube_adi(g.subeler, std::string("c")), "Çorum");
    std::map<std::string, std::string> harita;
    sube_haritasina_doldur(d.depo.gruplar, harita);
    // The map is keyed by lower-case name. "Merkez" and "merkez" collide there, and the later row,
    // m2, takes the key.
    EXPECT_EQ(harita.at("merkez"), "m2");
    EXPECT_FALSE(harita.count("silinmiş"));
    EXPECT_EQ(harita.at("çorum"), "c");
    EXPECT_EQ(etiket_rengi(g, "KRITIK"), Renk::Kirmizi);
    EXPECT_EQ(etiket_rengi(g, "Bakimda"), Renk::Gri);
    EXPECT_EQ(etiket_rengi(g, "yok"), Renk::Gri);
}

TEST_F(Defter, TagsAreReplacedAsGiven) {
    DefterDeposu d = ac();
    saat = 77;
    // The list is stored as handed over: empty and repeated names are neither dropped nor merged,
    // and both rows are there after reopening.
    etiketleri_kaydet(d, {{"", Renk::Mor}, {"", Renk::Mor}});
    EXPECT_EQ(d.depo.etiket_degisti, 77u);
    EXPECT_EQ(ac().depo.etiketler.size(), 2u);
}

// A save that fails for want of room: the file and the book in memory stay as they were, and the
// next save writes nothing of the failed change.
TEST_F(Defter, AFailedSaveLeavesFileAndMemoryAsTheyWere) {
    DefterDeposu d = ac();
    const std::string sube = sube_kaydet(d, std::nullopt, "Merkez");
    KayitIcerik sifreli = icerik("Kasa", "123 456 789");
    sifreli.sifre = "gizli-sifre";
    kayit_kaydet(d, std::nullopt, sube, sifreli);
    const std::string kayit = d.depo.kayitlar.at(0).id;
    // One entry for each kind of change, for new and for existing rows. All of them run against
    // the same book, which works because each failed change has to leave it as it was.
    const std::pair<const char*, std::function<void()>> islemler[] = {
        {"kayit_kaydet yeni", [&] { kayit_kaydet(d, std::nullopt, std::nullopt, icerik("Yeni", "10.0.0.9")); }},
        {"kayit_kaydet var", [&] { kayit_kaydet(d, kayit, std::nullopt, icerik("Adı değişti", "1")); }},
        {"kayit_sil", [&] { kayit_sil(d, kayit); }},
        {"sube_kaydet yeni", [&] { sube_kaydet(d, std::nullopt, "Depo"); }},
        {"sube_kaydet var", [&] { sube_kaydet(d, sube, "Şube 2"); }},
        {"sube_sil", [&] { sube_sil(d, sube); }},
        {"etiketleri_kaydet", [&] { etiketleri_kaydet(d, {{"Tek", Renk::Mor}}); }},
        {"sifreyi_kayda_yaz var", [&] { sifreyi_kayda_yaz(d, "123456789", "", "yeni-sifre"); }},
        {"sifreyi_kayda_yaz yeni", [&] { sifreyi_kayda_yaz(d, "987654321", "Uzak", "yeni-sifre"); }},
    };
    for (const auto& [ad, islem] : islemler) {
        const Depo once = d.depo;
        const std::string dosya = oku(veri() / "defter.bin");
        // Time moves on in each round, so a change stamp left behind by a failed operation would
        // differ from the copy in `once`.
        saat += 10;
        {
            // With a limit of zero bytes no content can be written. The inner block confines the
            // limit to the operation, because the save further down has to succeed.
            DosyaBoyuSiniri sinir(0);
            EXPECT_THROW(islem(), GirdiCiktiHatasi) << ad;
        }
        EXPECT_EQ(d.depo, once) << ad;
        EXPECT_EQ(oku(veri() / "defter.bin"), dosya) << ad;
        std::set<std::string> kalan;
        for (auto& g : fs::directory_iterator(veri())) kalan.insert(g.path().filename().string());
        // The lock file may stay, but a half-written temporary file may not.
        EXPECT_EQ(kalan, (std::set<std::string>{"defter.bin", "defter.kilit"})) << ad;
        // The next save carries only its own change.
        defteri_yaz(d);
        // Read back from disk: had the failed change lingered in the store, the save just made
        // would have carried it into the file.
        EXPECT_EQ(ac().depo, once) << ad;
    }
}

// Stores that read the book before either saved: each save keeps what the other wrote.
TEST_F(Defter, WritersAtOnceLoseNothing) {
    {
        DefterDeposu ilk = ac();
        sube_kaydet(ilk, std::nullopt, "Merkez");  // the sealing key exists before the race
    }
    // Opened before the rounds and left alone until the end, so it holds the branch under its
    // first name and none of the records.
    DefterDeposu bayat = ac();
    constexpr int TUR = 12, YAZAR = 3, SATIR = 4;
    for (int tur = 0; tur < TUR; ++tur) {
        // Holds each thread until all three have read the book. Without it one might open after
        // another's save, and nothing would have to be merged.
        std::barrier hazir(YAZAR);
        std::vector<std::thread> yazarlar;
        // One slot for each thread, so they can write without a lock. The texts are read after the
        // joins.
        std::vector<std::string> hatalar(YAZAR);
        for (int y = 0; y < YAZAR; ++y)
            yazarlar.emplace_back([&, y] {
                // Optional, so that a thread whose open failed still reaches the barrier;
                // returning earlier would leave the others waiting there forever.
                std::optional<DefterDeposu> d;
                try {
                    d = defteri_ac();
                } catch (const std::exception& e) {
                    // An exception that leaves a thread function ends the whole program, so it is
                    // turned into text and checked on the main thread.
                    hatalar[y] = e.what();
                }
                hazir.arrive_and_wait();
                if (!d) return;
                for (int k = 0; k < SATIR; ++k) {
                    const std::string ad = std::to_string(tur) + "-" + std::to_string(y) + "-" + std::to_string(k);
                    d->depo.kayitlar.push_back({yeni_id(), std::nullopt, icerik(ad, "10.0.0.1"), 1, false});
                }
                try {
                    defteri_yaz(*d);
                } catch (const std::exception& e) {
                    hatalar[y] = e.what();
                }
            });
        for (auto& t : yazarlar) t.join();
        EXPECT_EQ(hatalar, std::vector<std::string>(YAZAR)) << "round " << tur;
        // Each round adds 3 writers times 4 rows: 12 records after the first round, 24 after the
        // second, 144 after the last. A lower count means that one save overwrote another.
        ASSERT_EQ(ac().depo.kayitlar.size(), std::size_t((tur + 1) * YAZAR * SATIR)) << "round " << tur;
    }
    // A store opened long before: its change lands beside every row saved since, and its stale
    // copy of the branch does not undo a later rename.
    DefterDeposu yeni = ac();
    // The rename must be stamped later than the 1000 on the stale store's copy of the branch, so
    // that it counts as the newer state.
    saat = 2000;
    sube_kaydet(yeni, yeni.depo.gruplar.at(0).id, "Şube 2");
    kayit_kaydet(bayat, std::nullopt, std::nullopt, icerik("Son", "10.0.0.2"));
    const Depo son = ac().depo;
    EXPECT_EQ(son.kayitlar.size(), std::size_t(TUR * YAZAR * SATIR + 1));
    EXPECT_EQ(son.kayitlar.back().icerik.ad, "Son");
    EXPECT_EQ(son.gruplar.at(0).ad, "Şube 2");
    // Saving also brings the merged book into the store's own memory: this one started with no
    // records and now holds all 145.
    EXPECT_EQ(bayat.depo, son);
}

TEST_F(Defter, AnUnwritableDataFolderOpensEmptyAndFailsEveryChange) {
    // A plain file takes the place of a folder on the way to the data folder, so that folder
    // cannot be created. Opening still gives the empty book; the error comes with the first
    // change, which is then undone in memory.
    yaz(kok / "yerel" / "Norvu", "dosya");
    DefterDeposu d = ac();
    EXPECT_EQ(d.depo, bos_depo());
    EXPECT_THROW(sube_kaydet(d, std::nullopt, "Merkez"), GirdiCiktiHatasi);
    EXPECT_EQ(d.depo, bos_depo());
}

TEST_F(Defter, RefreshReplacesTheBookOnlyOnSuccess) {
    DefterDeposu d = ac();
    sube_kaydet(d, std::nullopt, "Merkez");
    // Changes memory alone. The refresh has to bring the branch back from disk.
    d.depo.gruplar.clear();
    EXPECT_EQ(defteri_yenile(d).subeler.size(), 1u);
    yaz(veri() / "defter.bin", "bozuk");
    EXPECT_THROW(defteri_yenile(d), cekirdek::Hata);
    // The one branch is from the refresh that worked: the failed one threw before touching the
    // book.
    EXPECT_EQ(d.depo.gruplar.size(), 1u);
}
