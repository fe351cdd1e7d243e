// The mirror a client keeps of the service's host, and the snapshot and requests on the host's side.
#include "boru/istemci.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "boru/sunucu.hpp"
#include "kayit/sifreler.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::boru;

// The queue is built on the executor of `io`, so `io` must stay declared before it.
struct AynaTest : VeriOrtami {
    asio::io_context io;
    std::shared_ptr<OnayKuyrugu> onaylar = std::make_shared<OnayKuyrugu>(io.get_executor());
    // A snapshot with only the plain fields filled. The tests switch on the optional parts they
    // need, and those left out count as absent.
    Durum ilk_durum() {
        Durum d;
        d.numara = 111222333;
        d.ad = "ofis";
        d.ip = "192.0.2.9";
        d.port = 7070;
        d.guvenlik_kodu = "K";
        d.gecici = "abc234";
        return d;
    }
};

// The mirror has two kinds of parts. Name, address and port are taken once when it is built;
// passwords, internet state, viewer and settings live in cells that each later snapshot
// overwrites.
TEST_F(AynaTest, FixedPartsComeFromTheFirstSnapshotAndCellsFromEveryOne) {
    HostBaglantisi a = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    sunucu_mesajini_uygula(a, ilk_durum());
    Durum sonraki = ilk_durum();
    // These two differ from the first snapshot only to show that they are ignored.
    sonraki.ad = "baska";
    sonraki.port = 9;
    sonraki.gecici = "yeni99";
    sonraki.kalici_var = true;
    sonraki.internet = std::pair{true, std::string("İnternetten bağlanılabilir")};
    sonraki.bagli = std::pair{std::string("Ayşe"), 5u};
    Ayarlar ay;
    ay.yerel_ag = false;
    sonraki.ayarlar = ay;
    sunucu_mesajini_uygula(a, sonraki);
    EXPECT_EQ(a.ad, "ofis");
    EXPECT_EQ(a.port, 7070);
    EXPECT_EQ(a.ip, "192.0.2.9");
    EXPECT_EQ(a.gecici->kopya(), "yeni99");
    // The snapshot says only that a permanent password exists, never which, so the cell gets a
    // placeholder.
    EXPECT_EQ(a.kalici->kopya(), std::string(KALICI_YER_TUTUCU));
    EXPECT_EQ(a.internet->kopya().metin, "İnternetten bağlanılabilir");
    EXPECT_EQ(a.bagli->kopya(), (BagliIzleyici{"Ayşe", 5}));
    EXPECT_FALSE(a.yerel_ag->load());
    // Settings arrive in two places: whole in son_ayarlar, and the local network switch also in
    // its own flag.
    EXPECT_EQ(a.boru_istemcisi->son_ayarlar.kopya(), ay);

    // A permanent password still there leaves the cell alone; gone clears it.
    a.kalici->ata(std::string("dokunulmadi"));
    sunucu_mesajini_uygula(a, sonraki);
    EXPECT_EQ(a.kalici->kopya(), std::string("dokunulmadi"));
    sonraki.kalici_var = false;
    sunucu_mesajini_uygula(a, sonraki);
    EXPECT_EQ(a.kalici->kopya(), std::nullopt);
}

TEST_F(AynaTest, ATransferSetsItsDirectionClearsTheOtherAndNullClearsBoth) {
    HostBaglantisi a = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    Durum d = ilk_durum();
    // The tuple holds the direction (true for incoming), the name, the bytes done and the total.
    d.aktarim = std::tuple{true, std::string("gelen.bin"), std::uint64_t{2097152}, std::uint64_t{9000000}};
    sunucu_mesajini_uygula(a, d);
    d.aktarim = std::tuple{false, std::string("giden.bin"), std::uint64_t{3145728}, std::uint64_t{10000000}};
    sunucu_mesajini_uygula(a, d);
    // A snapshot carries one transfer at most, so the direction it does not name must be cleared,
    // or the finished incoming file would seem to run on.
    EXPECT_EQ(a.aktarim->gelen_toplam, 0u);
    EXPECT_EQ(a.aktarim->giden_biten, 3145728u);
    EXPECT_EQ(a.aktarim->giden_ad(), "giden.bin");
    EXPECT_EQ(a.aktarim->giden_toplam, 10000000u);
    d.aktarim.reset();
    sunucu_mesajini_uygula(a, d);
    EXPECT_EQ(a.aktarim->gelen_toplam + a.aktarim->giden_toplam, 0u);
}

TEST_F(AynaTest, AnswersAndApprovalsReachTheirPlaces) {
    HostBaglantisi tepsi = ayna_kur(io.get_executor(), ilk_durum(), onaylar);
    // There is one place for an answer, not a queue: the text that follows replaces this one
    // before anybody takes it.
    sunucu_mesajini_uygula(tepsi, sunucudan::Tamam{});
    sunucu_mesajini_uygula(tepsi, sunucudan::Bilgi{"metin"});
    EXPECT_EQ(yanit_al(*tepsi.boru_istemcisi), (Yanit{"metin"}));
    // Taking an answer empties the place, so the same answer cannot be read twice.
    EXPECT_EQ(yanit_al(*tepsi.boru_istemcisi), std::nullopt);
    sunucu_mesajini_uygula(tepsi, sunucudan::Tamam{});
    // An empty Yanit means done without a text, which differs from nullopt, where no answer has
    // come.
    EXPECT_EQ(yanit_al(*tepsi.boru_istemcisi), (Yanit{}));

    EXPECT_FALSE(sunucu_mesajini_uygula(tepsi, sunucudan::OnayIste{7, "Destek", 42}));
    // A withdrawal does not remove the request from the queue. It is queued behind it under the
    // same number, so whoever takes the entries must handle both in order.
    sunucu_mesajini_uygula(tepsi, sunucudan::OnayIptal{7});
    auto istek = onaylar->hemen_al();
    ASSERT_TRUE(istek);
    EXPECT_EQ(istek->kimlik, 7u);
    EXPECT_FALSE(istek->geri_cekme());
    auto iptal = onaylar->hemen_al();
    ASSERT_TRUE(iptal);
    EXPECT_TRUE(iptal->geri_cekme());

    // A window without an approval queue drops them.
    HostBaglantisi pencere = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    EXPECT_NO_THROW(sunucu_mesajini_uygula(pencere, sunucudan::OnayIste{8, "x", 1}));
    // Session news has no cell to go to here; it is returned as the notification a local host
    // would give, for the caller to pass on.
    const auto baglandi = sunucu_mesajini_uygula(pencere, sunucudan::Baglandi{"Ayşe", 5});
    ASSERT_TRUE(baglandi);
    EXPECT_TRUE(std::holds_alternative<cekirdek::BaglantiKuruldu>(*baglandi));
}

TEST_F(AynaTest, TheSnapshotCutsTransfersToWholeMibAndReportsIncomingFirst) {
    HostBaglantisi h = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    sunucu_mesajini_uygula(h, ilk_durum());
    auto& a = *h.aktarim;
    AyarOnbellegi ayarlar;
    a.gelen_ad_ata("gelen");
    a.giden_ad_ata("giden");
    const struct {
        // Bytes done and total of the incoming transfer, then the same for the outgoing one. Done
        // is rounded down to whole MiB: 3500000 holds three, which is 3145728, and 500000 holds
        // none. A transfer whose done equals its total is over and makes room for the other
        // direction.
        std::uint64_t gb, gt, cb, ct;
        std::optional<std::tuple<bool, std::string, std::uint64_t, std::uint64_t>> beklenen;
    } tablo[] = {
        {3500000, 10000000, 0, 0, std::tuple{true, std::string("gelen"), std::uint64_t{3145728}, std::uint64_t{10000000}}},
        {500000, 10000000, 0, 0, std::tuple{true, std::string("gelen"), std::uint64_t{0}, std::uint64_t{10000000}}},
        {10000000, 10000000, 0, 0, std::nullopt},
        {10, 100, 20, 100, std::tuple{true, std::string("gelen"), std::uint64_t{0}, std::uint64_t{100}}},
        {100, 100, 2097153, 4000000, std::tuple{false, std::string("giden"), std::uint64_t{2097152}, std::uint64_t{4000000}}},
    };
    for (const auto& t : tablo) {
        // The counters are set directly on the host's cells, as a running transfer would, and the
        // snapshot is built from them anew for each row.
        a.gelen_biten = t.gb, a.gelen_toplam = t.gt, a.giden_biten = t.cb, a.giden_toplam = t.ct;
        EXPECT_EQ(durum_olustur(h, ayarlar).aktarim, t.beklenen) << t.gb << " " << t.cb;
    }
}

TEST_F(AynaTest, AnEndRequestWithNoSessionIsNotKeptForTheNextOne) {
    HostBaglantisi h = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    auto kesme = std::make_shared<cekirdek::Bildirim>(io.get_executor());
    SunucuBaglami b{.host = h, .kesme = kesme, .olaylar = cekirdek::Yayinci<cekirdek::HostBildirimi>(io.get_executor(), 4),
                    .ayar_sonrasi_cikis = {},
                    .tepsi_bekcisini_uyandir = {}};
    // The request is still answered as done; only the wake-up is left out.
    EXPECT_EQ(istemci_istegini_isle(b, istemciden::Kes{}, false), Sunucudan{sunucudan::Tamam{}});
    // A session that starts now must not find the wake-up waiting.
    bool uyandi = false;
    // The waiter stands in for the next session. A signal kept from the request above would wake
    // it within the first run.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await kesme->bekle();
        uyandi = true;
    }, asio::detached);
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(uyandi);
    // Now there is a viewer, so the same request has someone to end and must signal.
    h.bagli->ata(BagliIzleyici{"Ayşe", 5});
    istemci_istegini_isle(b, istemciden::Kes{}, false);
    // run_for leaves the context stopped if it ran out of work, and a stopped context runs nothing
    // more until it is restarted.
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(uyandi);
}

TEST_F(AynaTest, ARemovalThatCannotRemoveTheFileIsAnErrorAndThePasswordIsRefusedNow) {
    HostBaglantisi h = ayna_kur(io.get_executor(), ilk_durum(), nullptr);
    auto kesme = std::make_shared<cekirdek::Bildirim>(io.get_executor());
    SunucuBaglami b{.host = h, .kesme = kesme, .olaylar = cekirdek::Yayinci<cekirdek::HostBildirimi>(io.get_executor(), 4),
                    .ayar_sonrasi_cikis = {},
                    .tepsi_bekcisini_uyandir = {}};
    AyarOnbellegi ayarlar;
    // The running host knows the password from this cell, separately from the file on disk; the
    // test follows the two apart.
    h.kalici->ata(std::string("kalici-sifre-42"));
    // A folder where the file goes: no unlink removes it, whoever runs the test.
    std::filesystem::create_directories(kalici_sifre_yolu() / "icinde");
    const Sunucudan y = istemci_istegini_isle(b, istemciden::Kalici{std::nullopt}, true);
    const auto* hata = std::get_if<sunucudan::Hata>(&y);
    ASSERT_TRUE(hata) << "a removal that removed nothing was answered as done";
    EXPECT_NE(hata->mesaj.find("Kalıcı şifre dosyası silinemedi"), std::string::npos) << hata->mesaj;
    // The message also has to speak of the next opening, since the file that stayed would bring
    // the password back then.
    EXPECT_NE(hata->mesaj.find("yeniden açıldığında"), std::string::npos) << hata->mesaj;
    // The running host takes it no more; what its clients are shown is the file that stays.
    EXPECT_FALSE(h.kalici->kopya());
    // kalici_var comes from the disk and not from the cell, which was just cleared.
    EXPECT_TRUE(durum_olustur(h, ayarlar).kalici_var);
    std::filesystem::remove_all(kalici_sifre_yolu());
    // With nothing left to remove, the request succeeds, so repeating it does no damage.
    EXPECT_EQ(istemci_istegini_isle(b, istemciden::Kalici{std::nullopt}, true), Sunucudan{sunucudan::Tamam{}});
    EXPECT_FALSE(durum_olustur(h, ayarlar).kalici_var);
}

// How often "okunamadı" was said in `metin`.
std::size_t okunamadi_sayisi(const std::string& metin) {
    std::size_t n = 0;
    // The search goes on one byte past the last hit, which ends the loop once find returns npos.
    for (auto k = metin.find("okunamadı"); k != std::string::npos; k = metin.find("okunamadı", k + 1)) ++n;
    return n;
}

TEST_F(AynaTest, TheSnapshotsSettingsFollowTheFileAndWarnOncePerChange) {
    AyarOnbellegi o;
    ayarlari_yaz(Ayarlar{});
    // The first call reads the file and fills the cache that the later calls are measured against.
    EXPECT_FALSE(o.al().onay);
    // A save replaces the file within the same second and at the same size: seen at once.
    Ayarlar onayli;
    // One switch goes from false to true and the other from true to false, so the text keeps its
    // length and neither size nor a time in whole seconds gives the change away.
    onayli.onay = true;
    onayli.pano = false;
    ayarlari_yaz(onayli);
    EXPECT_EQ(o.al(), onayli);

    // A file that cannot be read (here a folder in its place) is said once, however often the
    // snapshot asks, and again only when it changes.
    std::filesystem::remove(ayarlar_yolu());
    std::filesystem::create_directory(ayarlar_yolu());
    testing::internal::CaptureStderr();
    // An unreadable file yields the closed settings on every call, not the defaults and not the
    // last good ones.
    for (int k = 0; k < 20; ++k) EXPECT_EQ(o.al(), guvenli_ayarlar());
    EXPECT_EQ(okunamadi_sayisi(testing::internal::GetCapturedStderr()), 1u);
    testing::internal::CaptureStderr();
    // A new entry inside the folder changes the folder itself, which counts as a change of the
    // settings file and allows one more warning.
    std::filesystem::create_directory(ayarlar_yolu() / "degisti");
    for (int k = 0; k < 20; ++k) o.al();
    EXPECT_EQ(okunamadi_sayisi(testing::internal::GetCapturedStderr()), 1u);
}

TEST_F(AynaTest, OutOfDescriptorsTheSnapshotKeepsTheLastSettings) {
    Ayarlar onayli;
    onayli.onay = true;
    onayli.pano = false;
    ayarlari_yaz(onayli);
    // In a child: its descriptors are its own to exhaust.
    const pid_t p = ::fork();
    if (p == 0) {
        // The child cannot report through the test macros, so its exit code names the step that
        // failed: 2 for the first read, 3 for the read without descriptors, 4 for the read
        // afterwards. _exit also keeps it from running the parent's cleanup.
        AyarOnbellegi o;
        if (o.al() != onayli) ::_exit(2);
        Ayarlar yeni = onayli;
        yeni.sifre_uzunlugu = 9;
        // The file changes while it can still be opened. The cache therefore has a reason to read
        // again just when it cannot.
        ayarlari_yaz(yeni);
        rlimit eski{};
        ::getrlimit(RLIMIT_NOFILE, &eski);
        rlimit dar = eski;
        // Only the soft limit is lowered, so the child may raise it again without special rights.
        // Descriptors already open stay usable; no new one can be had.
        dar.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &dar);
        // Not the closed settings of an unreadable file: the last ones.
        if (o.al() != onayli) ::_exit(3);
        ::setrlimit(RLIMIT_NOFILE, &eski);
        ::_exit(o.al() == yeni ? 0 : 4);
    }
    int d = 0;
    ::waitpid(p, &d, 0);
    // False if a signal ended the child, in which case the exit code below would mean nothing.
    EXPECT_TRUE(WIFEXITED(d));
    EXPECT_EQ(WEXITSTATUS(d), 0);
}

}  // namespace
