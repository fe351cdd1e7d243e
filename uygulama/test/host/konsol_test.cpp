/*
 * Checks the console side of a host: the banner it prints, the loop that turns host events into
 * lines and forwards them, the waiter that ends a service host, and the wiping of passwords from
 * the argument memory. The loop tests go through dongu, which feeds a finished list of events and
 * gathers the printed text, the viewer cell, the exit code and the forwarded events in one result.
 * The quit test needs root and runs the waiter on a real thread with a named event.
 */
#include "host/konsol.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "cekirdek/test/destek/gecici_klasor.hpp"
#include "sistem/test/destek/bekle.hpp"
#include "sistem/test/destek/deneme_kullanicisi.hpp"
#include "uygulama/test/destek/calisma.hpp"
#include "program/komut_satiri.hpp"
#include "sistem/olay.hpp"

using namespace uygulama;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A host with no permanent password and an untouched internet status; tests change single fields
// from here. The cells are shared pointers, so each call has to make new ones.
HostBaglantisi ornek_host() {
    HostBaglantisi h;
    h.ilk_numara = 123456789;
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.gecici->ata("abc234");
    h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    h.internet = std::make_shared<cekirdek::Kilitli<InternetDurumu>>();
    h.ip = "192.0.2.7";
    h.port = 7070;
    h.guvenlik_kodu = "ABCD·EF01·2345";
    return h;
}

TEST(HostAfisi, TheLinesOfAPlainHost) {
    // The status text was never set, and the banner then leaves out the internet line altogether.
    EXPECT_EQ(host_afisi(ornek_host(), false),
              "Norvu Vezarov 0.1.0\n"
              "  Numara : 123 456 789\n"
              "  Şifre  : abc234\n"
              "  Adres  : 192.0.2.7:7070\n"
              "  Güvenlik kodu: ABCD·EF01·2345\n"
              "Bağlantı bekleniyor…\n");
}

// For a service host the temporary password is left out, even though the cell still holds one, and
// the permanent one is mentioned without its value. A missing address prints as a question mark
// and keeps the port.
TEST(HostAfisi, OptionalLinesAndAServiceHostWithoutItsPassword) {
    HostBaglantisi h = ornek_host();
    h.yonetici = true;
    h.sinama = true;
    h.ip.reset();
    h.kalici->ata("uzun-kalici-sifre");
    h.internet->ata(InternetDurumu{false, "Sunucuya bağlanılıyor…"});
    EXPECT_EQ(host_afisi(h, true),
              "Norvu Vezarov 0.1.0 (yönetici)\n"
              "  Numara : 123 456 789\n"
              "  Kalıcı şifre tanımlı (gözetimsiz erişim açık)\n"
              "  Adres  : ?:7070\n"
              "  Güvenlik kodu: ABCD·EF01·2345\n"
              "  Sınama kipi: fare ve klavye uygulanmaz\n"
              "  İnternet: Sunucuya bağlanılıyor…\n"
              "Bağlantı bekleniyor…\n");
}

TEST(HostAfisi, TheServersTextInTheInternetLineStaysOneLine) {
    HostBaglantisi h = ornek_host();
    h.internet->ata(InternetDurumu{false, "İnternet bağlantısı yok (kapalı\n  Şifre  : 000000)"});
    // The text in the brackets can come from the server. Its line break is replaced by U+FFFD (the
    // bytes EF BF BD), so the rest cannot pass for a password line of the banner.
    EXPECT_NE(host_afisi(h, false).find("  İnternet: İnternet bağlantısı yok (kapalı\xEF\xBF\xBD  Şifre  : 000000)\n"),
              std::string::npos);
}

struct DonguSonucu {
    std::string cikti;
    std::optional<BagliIzleyici> bagli_ortada;  // after the first event
    std::optional<int> cikis;
    std::vector<std::size_t> iletilen;  // variant indices seen on the broadcast
};

// Runs the loop over a fixed list. The events are queued and the channel closed beforehand, so the
// loop drains them and returns by itself, without a second thread feeding it.
DonguSonucu dongu(std::vector<cekirdek::HostBildirimi> olaylar, bool hizmet) {
    TestCalismasi c;
    auto kanal = std::make_shared<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>>(c.ex());
    cekirdek::Yayinci<cekirdek::HostBildirimi> yayin(c.ex(), HOST_YAYIN_KAPASITESI);
    // Subscribed before the loop starts, because yayin is moved into it and a later subscriber
    // would miss the events.
    auto abone = yayin.abone_ol();
    auto bagli = std::make_shared<cekirdek::Kilitli<std::optional<BagliIzleyici>>>();
    std::ostringstream cikti;
    DonguSonucu r;
    for (auto& o : olaylar) kanal->gonder(o);
    kanal->kapat();
    c.bekle(host_durum_dongusu(kanal, std::move(yayin), bagli, hizmet, cikti, [&](int k) { r.cikis = k; }));
    r.cikti = cikti.str();
    // Read once the loop has returned, so it holds what the last connect or disconnect left
    // behind.
    r.bagli_ortada = bagli->kopya();
    for (;;) {
        auto o = c.bekle(cekirdek::sureyle(abone.al(), 1s));
        // Ends on the first receive without a value, which is what a broadcast whose sender went
        // with the loop gives; the 1 s limit keeps the test from hanging otherwise.
        if (!o || !o->deger) break;
        r.iletilen.push_back(o->deger->index());
    }
    return r;
}

TEST(HostDurumDongusu, EventsBecomeLinesAndAreForwarded) {
    auto r = dongu({cekirdek::BaglantiKuruldu{"Destek", 987654321}, cekirdek::YeniSifre{"xyz789"}}, false);
    EXPECT_EQ(r.cikti, "Bağlandı: Destek (987 654 321)\nYeni şifre: xyz789\n");
    EXPECT_EQ(r.bagli_ortada, (BagliIzleyici{"Destek", 987654321}));
    // The index is the place of the type in the event variant: 0 for a connection made, 1 for one
    // ended, 2 for a new password.
    EXPECT_EQ(r.iletilen, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(r.cikis, std::nullopt);

    r = dongu({cekirdek::BaglantiKuruldu{"Destek", 987654321}, cekirdek::BaglantiBitti{}}, false);
    EXPECT_EQ(r.cikti, "Bağlandı: Destek (987 654 321)\nBağlantı bitti\n");
    // The end of a connection empties the cell again, so it never names a viewer who has left.
    EXPECT_EQ(r.bagli_ortada, std::nullopt);
}

TEST(HostDurumDongusu, AServiceHostNeverPrintsAPassword) {
    auto r = dongu({cekirdek::YeniSifre{"xyz789"}, cekirdek::BaglantiBitti{}}, true);
    EXPECT_EQ(r.cikti, "Bağlantı bitti\n");
    // Not printing is all that differs: the password event still goes out on the broadcast, in its
    // place before the end of the connection.
    EXPECT_EQ(r.iletilen, (std::vector<std::size_t>{2, 1}));
}

TEST(HostDurumDongusu, AnElevatedRestartEndsTheProcessWithCodeZero) {
    // The second event is already queued, yet its line is missing from the output: the loop stops
    // at the restart request and reports the exit code through the callback.
    auto r = dongu({cekirdek::YetkiyleYeniden{}, cekirdek::BaglantiBitti{}}, false);
    EXPECT_EQ(r.cikti, "Yönetici yetkisiyle yeniden başlatılıyor…\n");
    EXPECT_EQ(r.cikis, 0);
}

TEST(HostKapanma, TheQuitEventEndsTheServiceHost) {
    // The service host makes its event only in a folder of root's.
    if (::geteuid() != 0) KULLANICI_TESTI_ATLA() << "root gerekli (olay klasörü root'un olmalı)";
    cekirdek::test::GeciciKlasor klasor;
    // Shared with the callback, because the thread may be detached and outlive this test.
    auto kod = std::make_shared<std::promise<int>>();
    auto f = kod->get_future();
    std::thread t(host_kapan_bekleyicisi, klasor.yol.string(), [kod](int k) { kod->set_value(k); });
    // The waiter ends only with its event: a failed test lets it be instead of aborting the run.
    struct Ayirici {
        std::thread& t;
        ~Ayirici() {
            if (t.joinable()) t.detach();
        }
    } ayirici{t};
    std::optional<sistem::AdliOlay> olay;
    // The waiter creates the event on its own thread, so opening it is retried until it exists.
    // The assignment inside the condition keeps the opened event for the call to kur below.
    ASSERT_TRUE(sinama::bekle(
        [&] { return (olay = sistem::AdliOlay::ac(klasor.yol.string(), std::string(HOST_KAPAN_OLAYI))).has_value(); },
        30s, [&] { return "no event in " + klasor.yol.string(); }));
    EXPECT_EQ(f.wait_for(300ms), std::future_status::timeout);  // nobody asked to quit yet
    EXPECT_TRUE(olay->kur());
    // Has to be an assertion that stops the test: get would block for good on a result that never
    // comes.
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(f.get(), 0);
    // Joined here on success, which leaves the detaching guard nothing to do.
    t.join();
}

TEST(KomutSatiri, PasswordValuesAreWipedFromTheArgumentMemory) {
    std::string kelimeler[] = {"norvu-connect", "baglan", "--sifre", "gizli şifre", "--kalici-sifre-belirle", "cok-gizli",
                               "--sifre", "ikinci"};
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, as argv does into the process memory, so the
    // wipe can be seen in kelimeler afterwards.
    for (auto& k : kelimeler) argv.push_back(k.data());
    komut_satiri_sifrelerini_sil(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(std::string(argv[1]), "baglan");
    EXPECT_EQ(std::string(argv[2]), "--sifre");
    // Compared with a string of zero bytes of full length: the whole value is overwritten, where a
    // check through the char pointer would pass after the first byte.
    EXPECT_EQ(kelimeler[3], std::string(kelimeler[3].size(), '\0'));
    EXPECT_EQ(kelimeler[5], std::string(kelimeler[5].size(), '\0'));
    EXPECT_EQ(std::string(argv[7]), "ikinci");  // only the value that counts is a password

    // "baglan --sifre x": the first --sifre is the target, its value the password.
    std::string b[] = {"p", "baglan", "--sifre", "x"};
    std::vector<char*> v2{b[0].data(), b[1].data(), b[2].data(), b[3].data()};
    komut_satiri_sifrelerini_sil(4, v2.data());
    EXPECT_EQ(b[3], std::string(1, '\0'));
    // A password option as the last word has no value to wipe.
    std::string c[] = {"p", "host", "--kalici-sifre-belirle"};
    std::vector<char*> v3{c[0].data(), c[1].data(), c[2].data()};
    komut_satiri_sifrelerini_sil(3, v3.data());
    EXPECT_EQ(c[2], "--kalici-sifre-belirle");
}

}  // namespace
