/*
 * Drives the host's registration loop against a QUIC signalling server in the same process, and
 * checks the backoff and number rules it uses on their own. baslat starts both the server's accept
 * loop and the registration loop on the thread of c; an accepted connection goes through karsila,
 * which checks and counts the registration and then hands the stream to the behaviour the test
 * chose. Results come back through shared cells (the status, the number, the announcements, the
 * waits that gave way), which the test thread polls. Timings, stages and behaviour have to be set
 * before baslat, because the loop works from a copy of the settings.
 */
#include "host/kayit_istemcisi.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "uygulama/test/destek/calisma.hpp"
#include "mesaj/mesaj.hpp"
#include "baglanti/sinyal.hpp"
#include "kayit/veri.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

using namespace uygulama;
using namespace std::chrono_literals;
using asio::ip::udp;
using cekirdek::SinyalMesaji;
namespace s = cekirdek::sinyal;

namespace {

TEST(KayitBeklemesi, DoublesToTheCapAndStartsOverAfterARegisteredPeriod) {
    KayitSureleri su;
    std::chrono::milliseconds g = su.ilk_bekleme;
    std::vector<long> beklemeler;
    // The wait handed back as sonraki feeds the next step. From 3000 ms it goes to 6000 and 12000;
    // doubling again would give 24000, which the cap cuts to 15000, and there it stays.
    for (int i = 0; i < 5; ++i) {
        auto a = bekleme_adimi(g, false, su);
        beklemeler.push_back(static_cast<long>(a.bekleme.count()));
        g = a.sonraki;
    }
    EXPECT_EQ(beklemeler, (std::vector<long>{3000, 6000, 12000, 15000, 15000}));
    // g stands at 15000 ms here, but a period that was registered discards it: the wait is the
    // first one again, and the next is its double.
    auto a = bekleme_adimi(g, true, su);
    EXPECT_EQ(a.bekleme, 3000ms);
    EXPECT_EQ(a.sonraki, 6000ms);
}

TEST(KayitBeklemesi, TheRandomFactorStaysInItsRange) {
    // The factor is random, so many draws are checked. The range is half open: 0.8 may occur, 1.2
    // may not.
    for (int i = 0; i < 1000; ++i) {
        double c = bekleme_carpani();
        ASSERT_GE(c, 0.8);
        ASSERT_LT(c, 1.2);
    }
}

TEST(KayitNumarasi, OnlyNineDigitNumbersCanBeAssigned) {
    // Both ends of the range belong to it; one below and one above already fall out.
    EXPECT_TRUE(atanabilir_numara(100'000'000));
    EXPECT_TRUE(atanabilir_numara(999'999'999));
    EXPECT_FALSE(atanabilir_numara(99'999'999));
    EXPECT_FALSE(atanabilir_numara(1'000'000'000));
    EXPECT_FALSE(atanabilir_numara(0));
}

// A signalling server in this process whose answer to a registration each test chooses.
using Davranis = std::function<asio::awaitable<void>(cekirdek::QuicBaglantisi, cekirdek::QuicAkisi)>;

class Kayit : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        b->ad = "Muhasebe";
        b->kimlik = cekirdek::imza_anahtari_uret();
        // A valid number that differs from the 555444333 the test servers assign, so a test can
        // tell whether the cell was overwritten.
        b->numara->store(111222333);
        // Port 0 lets the system pick a free one; baslat reads the real port back from the
        // endpoint.
        sunucu = cekirdek::sunucu_ucu(c.ex(), {asio::ip::address_v4::loopback(), 0},
                                      cekirdek::sunucu_yapilandir(cekirdek::SINYAL_ALPN));
        // Much shorter than the default waits, which start at 3 s, so that several attempts fit
        // into the polling windows of the tests.
        a.sureler = {2000ms, 2000ms, 100ms, 400ms};
        a.numara_dosyasi = veri_klasoru() / "numara.txt";
        // Stands in for the real relay accept: it records who was announced and then occupies its
        // slot. It runs on the thread of c, hence the locked cells.
        a.aktarici_kabulu = [this](udp::endpoint r, std::uint64_t t, std::shared_ptr<cekirdek::HostBaglami>,
                                   std::shared_ptr<cekirdek::AktariciBeklemesi> bekleme) -> asio::awaitable<void> {
            using namespace asio::experimental::awaitable_operators;
            // Set before the announcement is recorded. The slot test sends its next token once
            // duyurular has grown, so by then this wait already shows its stage.
            bekleme->asama = asama(t);
            duyurular.ile([&](auto& v) { v.emplace_back(r, t); });
            // Held, as a relay join waits for its viewer, until it is told to give way.
            asio::steady_timer bekle(co_await asio::this_coro::executor, 30s);
            // The operand that finishes first cancels the other, and the index names the winner.
            // Index 1 means the wait was told to give way; running out after 30 s gives 0 and is
            // not recorded.
            auto sonuc = co_await (bekle.async_wait(asio::use_awaitable) || bekleme->vazgec.bekle());
            if (sonuc.index() == 1) vazgecenler.ile([&](auto& v) { v.push_back(t); });
        };
    }
    // The loop is stopped and waited for before the server closes, so it does not start another
    // attempt while the fixture is being taken down. Both checks cover a test that never called
    // baslat, where dur is null and dongu has no state.
    void TearDown() override {
        if (dur) dur->bildir();
        if (dongu.valid()) dongu.wait_for(5s);
        sunucu.kapat();
        VeriOrtami::TearDown();
    }

    void baslat(Davranis d, std::optional<udp::endpoint> adres = std::nullopt) {
        asio::co_spawn(c.io, dinle(std::move(d)), asio::detached);
        udp::endpoint hedef = adres.value_or(sunucu.yerel_adres());
        dur = std::make_shared<cekirdek::Bildirim>(c.ex());
        // Everything the coroutine needs comes in as a parameter and none of it as a capture:
        // parameters are kept in the coroutine frame, while this closure is gone as soon as baslat
        // returns.
        auto is = [](std::string s, std::shared_ptr<cekirdek::HostBaglami> b, auto internet, KayitAyarlari a,
                     std::shared_ptr<cekirdek::Bildirim> dur) -> asio::awaitable<void> {
            using namespace asio::experimental::awaitable_operators;
            // The registration loop is written to go on retrying; dur finishing first cancels it,
            // and that makes dongu ready for TearDown.
            co_await (sunucu_kaydi_dongusu(std::move(s), b, internet, std::move(a)) || dur->bekle());
        };
        dongu = asio::co_spawn(c.io, is(hedef.address().to_string() + ":" + std::to_string(hedef.port()), b, internet, a, dur),
                               asio::use_future);
    }

    // Accepts until kabul throws, as it does once the endpoint is closed, and treats that as the
    // normal end.
    asio::awaitable<void> dinle(Davranis d) {
        for (;;) {
            cekirdek::QuicBaglantisi baglanti;
            try {
                baglanti = co_await sunucu.kabul();
            } catch (const std::exception&) {
                co_return;
            }
            // A coroutine of its own for the connection, so that a host that registers again is
            // accepted while an earlier behaviour is still waiting.
            asio::co_spawn(co_await asio::this_coro::executor, karsila(baglanti, d), asio::detached);
        }
    }
    // d is taken by value on purpose: the behaviours are lambdas whose captures the running
    // coroutine still reads, and this frame keeps them alive until it ends.
    asio::awaitable<void> karsila(cekirdek::QuicBaglantisi baglanti, Davranis d) {
        try {
            cekirdek::QuicAkisi akis = co_await baglanti.cift_yonlu_kabul();
            SinyalMesaji m = co_await cekirdek::sinyal_oku(akis);
            auto* k = std::get_if<s::Kayit>(&m);
            // The signature is checked together with a value taken from this very TLS connection.
            // A registration that fails here is not counted, but the behaviour runs all the same,
            // so a wrong one shows up in the counter and not in the server's answer.
            if (k && cekirdek::kayit_dogrula(*k, cekirdek::tls_disa_aktar(baglanti)) && k->ad == "Muhasebe" &&
                k->acik == b->kimlik.acik && k->surum == "0.1.0")
                ++gecerli_kayitlar;
            co_await d(baglanti, akis);
        } catch (const std::exception&) {
        }
    }

    // Waits until the status holds `metin` (at most 10 s); the status as it was then.
    InternetDurumu durum_bekle(const std::string& metin) {
        for (int i = 0; i < 200; ++i) {
            auto d = internet->kopya();
            if (d.metin == metin) return d;
            std::this_thread::sleep_for(50ms);
        }
        // Running out of time is no failure here; the caller compares the text and so reports the
        // status that was there instead.
        return internet->kopya();
    }

    std::shared_ptr<cekirdek::HostBaglami> b = std::make_shared<cekirdek::HostBaglami>();
    std::shared_ptr<cekirdek::Kilitli<InternetDurumu>> internet = std::make_shared<cekirdek::Kilitli<InternetDurumu>>();
    // baslat passes a copy to the loop, so a change made after that call has no effect.
    KayitAyarlari a;
    cekirdek::QuicUcu sunucu;
    std::shared_ptr<cekirdek::Bildirim> dur;
    std::future<void> dongu;
    std::atomic<int> gecerli_kayitlar{0};
    cekirdek::Kilitli<std::vector<std::pair<udp::endpoint, std::uint64_t>>> duyurular;
    cekirdek::Kilitli<std::vector<std::uint64_t>> vazgecenler;
    // How far the viewer of each announced token got.
    std::function<int(std::uint64_t)> asama = [](std::uint64_t) { return cekirdek::AktariciBeklemesi::kimse; };
    // Last: its thread is joined before the rest goes.
    TestCalismasi c;
};

// Sends the messages in order, then keeps the connection until the peer ends it.
Davranis gonder(std::vector<SinyalMesaji> mesajlar) {
    // The list is copied into the closure, which outlives this call. An empty list gives a server
    // that takes the registration and never answers, as the silent case needs.
    return [mesajlar](cekirdek::QuicBaglantisi baglanti, cekirdek::QuicAkisi akis) -> asio::awaitable<void> {
        for (const auto& m : mesajlar) co_await cekirdek::sinyal_yaz(akis, m);
        co_await baglanti.kapanis_bekle();
    };
}

TEST_F(Kayit, AnAssignedNumberGoesToTheCellAndTheFileAndTheHostIsReachable) {
    baslat(gonder({s::Kayitli{555444333, 7171}}));
    // The number and the file are read right after this wait, so the loop has to store both before
    // it shows the status.
    auto d = durum_bekle("İnternetten bağlanılabilir");
    EXPECT_TRUE(d.kayitli);
    EXPECT_EQ(b->numara->load(), 555444333u);
    EXPECT_EQ(oku(veri() / "numara.txt"), "555444333");
    // The server keeps the connection open, so there was no reason to register a second time.
    EXPECT_EQ(gecerli_kayitlar.load(), 1);
}

TEST_F(Kayit, ANumberOutsideNineDigitsIsIgnored) {
    // 42 is not assignable, yet the registration itself stands: the status turns to reachable
    // while the old number stays and no file is written.
    baslat(gonder({s::Kayitli{42, 7171}}));
    EXPECT_TRUE(durum_bekle("İnternetten bağlanılabilir").kayitli);
    EXPECT_EQ(b->numara->load(), 111222333u);
    EXPECT_FALSE(var_mi(veri() / "numara.txt"));
}

// A failed attempt: what the server does and the status text it leaves.
struct Basarisizlik {
    std::string ad;
    // A factory and not the behaviour itself, so the coroutine function is built when the test
    // runs and not while the parameter table is set up.
    std::function<Davranis()> davranis;
    std::string metin;
};

class KayitBasarisiz : public Kayit, public ::testing::WithParamInterface<Basarisizlik> {};

TEST_P(KayitBasarisiz, ShowsInTheStatusAndTheHostTriesAgain) {
    // Limits how long the silent server is waited for; the other two cases answer before it
    // matters.
    a.sureler.yanit = 300ms;
    baslat(GetParam().davranis());
    auto d = durum_bekle(GetParam().metin);
    EXPECT_EQ(d.metin, GetParam().metin);
    EXPECT_FALSE(d.kayitli);
    // A second valid registration proves the retry, since the first one was counted before the
    // failure.
    for (int i = 0; i < 100 && gecerli_kayitlar.load() < 2; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_GE(gecerli_kayitlar.load(), 2);
}

// A well-formed message, but not one that answers a registration.
SinyalMesaji tuhaf_yanit() { return s::Bul{7}; }

// The expected text of the second case comes from the same error function the host side offers, so
// rewording that error does not break the test. The name field becomes the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(
    Durumlar, KayitBasarisiz,
    ::testing::Values(
        Basarisizlik{"Hata", [] { return gonder({s::Hata{"kayıt imzası doğrulanamadı"}}); },
                     "İnternet bağlantısı yok (kayıt imzası doğrulanamadı)"},
        Basarisizlik{"Beklenmeyen", [] { return gonder({tuhaf_yanit()}); },
                     "İnternet bağlantısı yok (" + cekirdek::beklenmeyen_yanit(tuhaf_yanit()).zincir().front() + ")"},
        Basarisizlik{"Sessiz", [] { return gonder({}); }, "İnternet bağlantısı yok (sunucu yanıt vermedi)"}),
    [](const auto& i) { return i.param.ad; });

TEST_F(Kayit, AnUnreachableServerIsReportedAfterTheConnectLimit) {
    // Lowered before baslat, so the attempt gives up after 300 ms instead of the fixture's limit.
    a.sureler.baglanma = 300ms;
    udp::socket bos(c.io, udp::endpoint(asio::ip::address_v4::loopback(), 0));  // takes the datagrams, answers none
    baslat(gonder({}), bos.local_endpoint());
    EXPECT_EQ(durum_bekle("İnternet bağlantısı yok (sunucuya ulaşılamadı)").metin,
              "İnternet bağlantısı yok (sunucuya ulaşılamadı)");
}

TEST_F(Kayit, ALostRegistrationIsRenewed) {
    baslat([](cekirdek::QuicBaglantisi baglanti, cekirdek::QuicAkisi akis) -> asio::awaitable<void> {
        const SinyalMesaji k = s::Kayitli{555444333, 7171};
        co_await cekirdek::sinyal_yaz(akis, k);
        asio::steady_timer t(co_await asio::this_coro::executor, 200ms);
        co_await t.async_wait(asio::use_awaitable);
        baglanti.kapat(0, "");
    });
    // Three registrations mean the connection was lost and renewed twice, so the loop does not
    // stop after a single renewal.
    for (int i = 0; i < 200 && gecerli_kayitlar.load() < 3; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_GE(gecerli_kayitlar.load(), 3);
}

TEST_F(Kayit, EveryAnnouncedViewerStartsARelayAcceptInOrder) {
    // Sixteen announcements fill the relay slots exactly, so none has to give way and vazgecenler
    // must stay empty.
    std::vector<SinyalMesaji> m{s::Kayitli{555444333, 7171}};
    for (std::uint64_t t = 1; t <= 16; ++t) m.push_back(s::Gelen{t});
    m.push_back(s::Durumlar{{true}});  // ignored
    baslat(gonder(m));
    durum_bekle("İnternetten bağlanılabilir");
    for (int i = 0; i < 100 && duyurular.kopya().size() < 16; ++i) std::this_thread::sleep_for(50ms);
    auto v = duyurular.kopya();
    ASSERT_EQ(v.size(), 16u);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The relay address joins two sources: the host part is the server's own address, the port
        // is the 7171 sent with the assigned number.
        EXPECT_EQ(v[i].first, udp::endpoint(asio::ip::address_v4::loopback(), 7171));
        EXPECT_EQ(v[i].second, i + 1);
    }
    EXPECT_TRUE(vazgecenler.kopya().empty());
    EXPECT_TRUE(internet->kopya().kayitli);
}

// With all 16 slots taken, each new announcement takes the slot of the oldest wait no viewer
// reached, then of the oldest whose viewer joined the relay but has not connected; a wait that
// serves a connection keeps its slot and the announcement is dropped.
TEST_F(Kayit, WhenTheRelaySlotsAreFullTheOldestWaitNobodyJoinedGivesWay) {
    // Tokens 1 to 4 and those from 17 on count as connected, 5 as joined, and 6 to 16 as reached
    // by nobody. So 17 to 27 push out 6 to 16 one by one, 28 then takes the slot of 5, and 29
    // finds nothing left to push out.
    asama = [](std::uint64_t t) {
        using B = cekirdek::AktariciBeklemesi;
        if (t <= 4 || t >= 17) return int(B::baglanti_geldi);
        return int(t == 5 ? B::izleyici_katildi : B::kimse);
    };
    // One announcement at a time, each once the one before has started, so that the stages are set.
    baslat([this](cekirdek::QuicBaglantisi baglanti, cekirdek::QuicAkisi akis) -> asio::awaitable<void> {
        const SinyalMesaji k = s::Kayitli{555444333, 7171};
        co_await cekirdek::sinyal_yaz(akis, k);
        asio::steady_timer t(co_await asio::this_coro::executor);
        for (std::uint64_t b = 1; b <= 29; ++b) {
            const SinyalMesaji g = s::Gelen{b};
            co_await cekirdek::sinyal_yaz(akis, g);
            // Waits up to 2 s (400 times 5 ms) for the token just sent to start. The bound stops
            // at 28 because 29 is dropped and would never raise the count.
            for (int i = 0; i < 400 && duyurular.kopya().size() < std::min<std::uint64_t>(b, 28); ++i) {
                t.expires_after(5ms);
                co_await t.async_wait(asio::use_awaitable);
            }
        }
        co_await baglanti.kapanis_bekle();
    });
    for (int i = 0; i < 200 && vazgecenler.kopya().size() < 12; ++i) std::this_thread::sleep_for(20ms);
    // Leaves time for a wrong extra start or a thirteenth wait giving way to show itself before
    // the lists are compared.
    std::this_thread::sleep_for(200ms);
    std::vector<std::uint64_t> baslayan;
    for (const auto& d : duyurular.kopya()) baslayan.push_back(d.second);
    std::vector<std::uint64_t> beklenen(28);
    std::iota(beklenen.begin(), beklenen.end(), 1);
    EXPECT_EQ(baslayan, beklenen) << "29 finds every slot serving a connection";
    EXPECT_EQ(vazgecenler.kopya(), (std::vector<std::uint64_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 5}));
}

}  // namespace
