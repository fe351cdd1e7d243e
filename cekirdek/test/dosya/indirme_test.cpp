// Completed downloads leaving the staging folder: across file systems, failures, and the
// staging clean-up beside groups that are still arriving.
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cekirdek/test/destek/dosya_uclari.hpp"

using namespace cekirdek;

namespace {

using test::dosya_oku;
using test::dosya_yaz;
using test::dosyalar_altinda;
using test::GeciciKlasor;
using test::IkiUc;

// A folder on /dev/shm, a tmpfs and so, usually, another file system than the temporary folder.
struct BellekKlasoru {
    fs::path yol;
    BellekKlasoru() {
        static int sayac = 0;
        yol = fs::path("/dev/shm") / ("cekirdek_test_" + std::to_string(::getpid()) + "_" + std::to_string(++sayac));
        std::error_code ec;
        fs::remove_all(yol, ec);
        fs::create_directories(yol, ec);
        if (ec) yol.clear();
    }
    ~BellekKlasoru() {
        std::error_code ec;
        if (!yol.empty()) fs::remove_all(yol, ec);
    }
};

bool ayri_dosya_sistemleri(const fs::path& a, const fs::path& b) {
    struct stat x, y;
    return !a.empty() && ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev != y.st_dev;
}

#define AYRI_DOSYA_SISTEMI_GEREK(a, b) \
    if (!ayri_dosya_sistemleri(a, b)) GTEST_SKIP() << "/dev/shm and the temporary folder are one file system"

// Every entry below a folder, relative to it, folders marked with a trailing slash.
std::vector<std::string> agac(const fs::path& k) {
    std::vector<std::string> o;
    for (auto& g : fs::recursive_directory_iterator(k))
        o.push_back(fs::relative(g.path(), k).string() + (g.is_directory() ? "/" : ""));
    std::sort(o.begin(), o.end());
    return o;
}

DosyaTeklifi teklif(std::uint64_t grup, std::uint32_t adet, std::string ad, bool indir, bool klasor = false) {
    DosyaTeklifi t;
    t.id = grup * 10 + adet, t.grup = grup, t.adet = adet, t.ad = std::move(ad), t.indir = indir, t.klasor = klasor;
    return t;
}

}  // namespace

TEST(Indirme, AcrossFileSystemsTheTreeArrivesWholeAndNothingIsReplaced) {
    BellekKlasoru shm;
    IkiUc u;
    const fs::path indir = u.tmp.yol / "indirilenler";
    fs::create_directories(indir);
    AYRI_DOSYA_SISTEMI_GEREK(shm.yol, indir);
    u.b->alma->ara_klasor = shm.yol / "ara";
    const fs::path gonder = u.tmp.yol / "gonder";
    dosya_yaz(gonder / "Klasör" / "alt" / "veri.bin", test::rastgele_bayt(70'000, 7));
    dosya_yaz(gonder / "Klasör" / "kök.txt", Baytlar{'k'});
    fs::create_directories(gonder / "Klasör" / "boş");
    dosya_yaz(gonder / "rapor.txt", Baytlar{'y', 'e', 'n', 'i'});
    dosya_yaz(indir / "rapor.txt", Baytlar{'e', 's', 'k', 'i'});

    u.gonder({gonder / "Klasör", gonder / "rapor.txt"});
    ASSERT_TRUE(u.bekle([&] { return u.sonuc_sayisi() == 4; }));
    for (auto& s : u.a_aldi<DosyaSonucu>()) EXPECT_TRUE(s.basarili) << s.hata.value_or("");
    EXPECT_EQ(agac(indir / "Klasör"), agac(gonder / "Klasör"));
    EXPECT_EQ(dosya_oku(indir / "Klasör" / "alt" / "veri.bin"), dosya_oku(gonder / "Klasör" / "alt" / "veri.bin"));
    EXPECT_EQ(dosya_oku(indir / "rapor (2).txt"), (Baytlar{'y', 'e', 'n', 'i'}));
    EXPECT_EQ(dosya_oku(indir / "rapor.txt"), (Baytlar{'e', 's', 'k', 'i'}));
    // Nothing of the group is left in the staging folder to be cleaned up later.
    EXPECT_TRUE(dosyalar_altinda(u.b->alma->ara_klasor).empty());
    EXPECT_EQ(u.b->aktarim->kaydedilen_yolu_al(), indir);
    EXPECT_EQ(u.b->aktarim->hata(), std::nullopt);
}

TEST(Indirme, AMoveThatFailsIsReportedNotSaved) {
    IkiUc u;
    dosya_yaz(u.tmp.yol / "indirilenler", Baytlar{});  // a file where the folder should be
    dosya_yaz(u.tmp.yol / "gonder" / "a.txt", Baytlar{'a'});
    u.gonder({u.tmp.yol / "gonder" / "a.txt"});
    ASSERT_TRUE(u.bekle([&] { return u.sonuc_sayisi() == 1; }));
    const auto sonuc = u.a_aldi<DosyaSonucu>().at(0);
    EXPECT_FALSE(sonuc.basarili);
    ASSERT_TRUE(sonuc.hata);
    EXPECT_EQ(*sonuc.hata, "a.txt indirilemedi: " + (u.tmp.yol / "indirilenler").string() +
                               " klasörüne taşınamadı (Bir klasör değil)");
    EXPECT_EQ(u.b->aktarim->hata(), sonuc.hata);
    EXPECT_EQ(u.b->aktarim->kaydedilen_yolu_al(), std::nullopt);
    // Nothing of it waits in the staging folder for a move that will not come.
    EXPECT_TRUE(dosyalar_altinda(u.b->alma->ara_klasor).empty());
}

TEST(Indirme, ACopyThatFailsHalfwayLeavesNoHalfTreeAndNothingStaged) {
    BellekKlasoru shm;
    GeciciKlasor t;
    AYRI_DOSYA_SISTEMI_GEREK(shm.yol, t.yol);
    AlmaDurumu d;
    d.ara_klasor = shm.yol;
    d.indirme_klasoru = t.yol / "indirilenler";
    const fs::path kaynak = shm.yol / "1f" / "Klasör";
    dosya_yaz(kaynak / "a-küçük.txt", Baytlar(10, 'k'));
    dosya_yaz(kaynak / "b-büyük.bin", Baytlar(64 << 10, 'b'));

    // A file-size limit stands in for a full disk: the large file cannot be written there.
    rlimit eski{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &eski), 0);
    rlimit sinir = eski;
    sinir.rlim_cur = 16 << 10;
    auto eski_isleyici = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &sinir), 0);
    auto grup = ogeyi_tamamla(d, teklif(0x1f, 1, "Klasör/b-büyük.bin", true));
    ::setrlimit(RLIMIT_FSIZE, &eski);
    std::signal(SIGXFSZ, eski_isleyici);

    ASSERT_TRUE(grup);
    ASSERT_TRUE(grup->hata);
    EXPECT_EQ(*grup->hata, "Klasör indirilemedi: " + d.indirme_klasoru->string() +
                               " klasörüne taşınamadı (Dosya çok büyük)");
    EXPECT_TRUE(fs::is_empty(*d.indirme_klasoru));
    EXPECT_FALSE(fs::exists(shm.yol / "1f"));
}

TEST(Hazirlik, CleanUpSparesAGroupStillArriving) {
    GeciciKlasor t;
    AlmaDurumu d;
    d.ara_klasor = t.yol / "ara";
    d.indirme_klasoru = t.yol / "indirilenler";
    // A download of two folders: the first has arrived, long ago by its folder's time.
    ASSERT_TRUE(std::holds_alternative<KlasorTamam>(parca_dosyasi_ac(d, teklif(0x1, 2, "A", true, true))));
    fs::last_write_time(d.ara_klasor / "1", fs::file_time_type::clock::now() - std::chrono::hours(10));
    // Meanwhile four clipboard groups complete, each cleaning the staging folder.
    const char* adlar[] = {"a", "b", "c", "d"};
    for (std::uint64_t g = 0xa; g <= 0xd; ++g) {
        ASSERT_TRUE(std::holds_alternative<KlasorTamam>(parca_dosyasi_ac(d, teklif(g, 1, "P", false, true))));
        fs::last_write_time(d.ara_klasor / adlar[g - 0xa],
                            fs::file_time_type::clock::now() - std::chrono::minutes(0xe - g));
    }
    EXPECT_TRUE(fs::is_directory(d.ara_klasor / "1" / "A"));
    EXPECT_FALSE(fs::exists(d.ara_klasor / "a"));  // the oldest finished group still goes
    // The group's last entry moves both folders out, the old one included.
    ASSERT_TRUE(std::holds_alternative<KlasorTamam>(parca_dosyasi_ac(d, teklif(0x1, 2, "B", true, true))));
    EXPECT_TRUE(fs::is_directory(t.yol / "indirilenler" / "A"));
    EXPECT_TRUE(fs::is_directory(t.yol / "indirilenler" / "B"));
}
