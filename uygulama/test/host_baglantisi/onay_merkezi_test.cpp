/*
 * Checks the broker that asks the people at the host whether a viewer may connect. A request goes
 * out to the subscribed listeners with an id, the first answer for that id goes back to the asker,
 * and an asker who gives up causes a second event that withdraws it. The first group of tests
 * calls the broker directly; the second attaches it to a real host endpoint through its hook and
 * looks at what a connecting viewer is told.
 */
#include "host_baglantisi/onay_merkezi.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "uygulama/test/destek/calisma.hpp"
#include "uygulama/test/destek/izleyici_istemcisi.hpp"
#include "goruntu/masaustu.hpp"
#include "goruntu/yakalama.hpp"

using namespace uygulama;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view RET = "Bilgisayardaki kullanıcı bağlantıyı reddetti";
constexpr std::string_view YANITSIZ = "Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)";

class Onay : public ::testing::Test {
protected:
    TestCalismasi c;
    std::shared_ptr<OnayMerkezi> m = std::make_shared<OnayMerkezi>(c.ex());

    // A closed request and one still open after 5 s both come out as nullopt, so a test that
    // expects nullopt does not tell them apart.
    std::optional<bool> cevap(const cekirdek::OnayAlicisi& a) { return c.bekle(cekirdek::sureyle(a->al(), 5s)).value_or(std::nullopt); }
    std::optional<OnayOlayi> olay(cekirdek::YayinAlicisi<OnayOlayi>& a) {
        auto o = c.bekle(cekirdek::sureyle(a.al(), 5s));
        if (!o || !o->deger) return std::nullopt;
        return o->deger;
    }
};

TEST_F(Onay, WithNoListenerTheRequestIsClosedAtOnceAndUsesNoId) {
    auto a = onay_sor(m, "Destek", 123456789);
    EXPECT_EQ(cevap(a), std::nullopt);
    // No id is spent and no entry is left behind, so the next request that reaches a listener
    // still starts at 1.
    EXPECT_EQ(m->son_kimlik.load(), 0u);
    EXPECT_TRUE(m->bekleyenler.kopya().empty());
}

TEST_F(Onay, TheFirstAnswerOfAListenerReachesTheAskerAndIdsCountFromOne) {
    // The listener count is set by hand next to the subscription; the test above leaves both out
    // and gets its request closed.
    m->dinleyici_sayisi = 2;
    auto abone = onay_kanalina_abone_ol(*m);
    const std::pair<bool, std::uint64_t> ornekler[] = {{true, 1}, {false, 2}};
    for (auto [izin, kimlik] : ornekler) {
        auto a = onay_sor(m, "Destek", 123456789);
        auto o = olay(abone);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kimlik, kimlik);
        EXPECT_EQ(o->ad, "Destek");
        EXPECT_EQ(o->numara, 123456789u);
        EXPECT_FALSE(o->geri_cekme());
        onay_yanitla(*m, kimlik, izin);
        // The opposite answer on purpose: if the later one won, the check below would see the
        // wrong value.
        onay_yanitla(*m, kimlik, !izin);  // a second listener is too late
        EXPECT_EQ(cevap(a), izin);
    }
    onay_yanitla(*m, 99, true);  // never issued: nothing happens
}

TEST_F(Onay, ARequestWhoseAskerGaveUpIsWithdrawnFromEveryListener) {
    m->dinleyici_sayisi = 1;
    auto abone = onay_kanalina_abone_ol(*m);
    // Dropping the receiver is how an asker gives up. It goes at once here, so the request and its
    // withdrawal are both on their way when the listener starts to read.
    onay_sor(m, "Destek", 123456789).reset();
    auto istek = olay(abone);
    ASSERT_TRUE(istek);
    auto geri = olay(abone);
    ASSERT_TRUE(geri);
    EXPECT_TRUE(geri->geri_cekme());
    // The withdrawal repeats the id but carries no name, so a listener has to find the prompt to
    // close by the id.
    EXPECT_EQ(geri->kimlik, istek->kimlik);
    EXPECT_EQ(geri->ad, "");
    EXPECT_TRUE(m->bekleyenler.kopya().empty());
    onay_yanitla(*m, istek->kimlik, true);  // withdrawn: ignored
}

// The host session asks through the broker's hook; what the viewer is told.
class OnayliHost : public Onay {
protected:
    OnayliHost() {
        b->ad = "Muhasebe";
        b->kimlik = cekirdek::imza_anahtari_uret();
        b->numara->store(cekirdek::numara_hesapla(b->kimlik.acik));
        // baglan offers this same password, so the decision of the user is what accepts or refuses
        // the viewer.
        b->gecici_sifre->ata("gecici7");
        b->son_yenileme->ata(std::chrono::steady_clock::now());
        b->sureler.ret_sonrasi = 500ms;
        // The link between the two halves: the host session knows only this hook and asks the
        // broker through it.
        b->onay_kancasi = onay_sor_kapanisi(m);
        b->ekran_kaynagi = std::make_shared<cekirdek::Kilitli<std::shared_ptr<cekirdek::EkranKaynagi>>>();
        b->ekran_kaynagi->ata(cekirdek::sentetik_kaynak_yeni(1, 320, 240));
        b->girdi_hedefi = std::make_shared<cekirdek::Kilitli<std::shared_ptr<cekirdek::GirdiHedefi>>>();
        b->girdi_hedefi->ata(cekirdek::sinama_girdi_hedefi_yeni());
        uc = cekirdek::sunucu_yapilandirmasi(c.ex(), {asio::ip::address_v4::loopback(), 0});
        dinleme = asio::co_spawn(c.io, cekirdek::uc_nokta_dinle(uc, b), asio::use_future);
    }
    ~OnayliHost() override {
        // Closed on the thread that runs the endpoint, through a copy of the handle. The wait that
        // follows matters because b and uc are destroyed before c, whose thread could otherwise
        // still be using them.
        asio::post(c.io, [u = uc]() mutable { u.kapat(); });
        dinleme.wait_for(5s);
    }
    // A listener that answers the next request with `izin`.
    void yanitlayici(bool izin) {
        m->dinleyici_sayisi = 1;
        // The subscription is made while the closure is built, before any viewer connects, so the
        // request cannot be missed. co_spawn keeps the closure, and with it the captures, until
        // the coroutine ends.
        asio::co_spawn(
            c.io,
            [m = m, izin, a = onay_kanalina_abone_ol(*m)]() mutable -> asio::awaitable<void> {
                auto o = co_await a.al();
                if (o.deger) onay_yanitla(*m, o.deger->kimlik, izin);
            },
            asio::detached);
    }
    IzleyiciSonucu baglan() { return c.bekle(izleyici_baglan(uc.yerel_adres(), izleyici_girdisi("gecici7"))); }

    std::shared_ptr<cekirdek::HostBaglami> b = std::make_shared<cekirdek::HostBaglami>();
    cekirdek::QuicUcu uc;
    std::future<void> dinleme;
};

TEST_F(OnayliHost, AllowedConnectionIsAccepted) {
    yanitlayici(true);
    auto s = baglan();
    ASSERT_TRUE(s.yanit) << s.hata;
    // The viewer is told how many seconds it may have to wait for the answer before the answer
    // itself arrives.
    EXPECT_EQ(s.onay_bekleme, 30u);
    EXPECT_TRUE(s.yanit->kabul);
}

TEST_F(OnayliHost, RefusedConnectionGetsTheRefusalText) {
    yanitlayici(false);
    auto s = baglan();
    ASSERT_TRUE(s.yanit) << s.hata;
    EXPECT_FALSE(s.yanit->kabul);
    EXPECT_EQ(s.yanit->neden, std::string(RET));
}

// Refused at once: the 32 s of a listener that never answers would exceed the wait of baglan().
TEST_F(OnayliHost, WithNobodyToAskTheViewerIsRefusedAtOnce) {
    // yanitlayici was not called, so the broker has no listener and closes the request; the viewer
    // gets the text for no answer and not the one for a refusal.
    auto s = baglan();
    ASSERT_TRUE(s.yanit) << s.hata;
    EXPECT_FALSE(s.yanit->kabul);
    EXPECT_EQ(s.yanit->neden, std::string(YANITSIZ));
}

}  // namespace
