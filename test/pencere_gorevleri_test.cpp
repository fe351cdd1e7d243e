// The main window's background tasks on loopback: the online poll against a real signalling
// server with a registered host (also through a relay that swallows one chunk's connection), the
// poll of a server that never answers, and the LAN scan against a responder socket of the test.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <mutex>
#include <set>
#include <thread>

#include "arayuz/gorev.hpp"
#include "arayuz/mod.hpp"
#include "sistem/test/destek/bekle.hpp"
#include "test/destek/host_afisi.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uygulama;
using namespace uygulama::arayuz;
using asio::ip::udp;

const std::string NORVU = NORVU_CONNECT;

// A UDP relay in front of the server: every client address it sees (one QUIC endpoint, so one
// chunk of the poll) gets a socket of its own towards the server, and the datagrams of the
// clients numbered in `yutulacak` (from 0, in order of arrival) are swallowed both ways.
class SecmeliAktarici {
public:
    SecmeliAktarici(udp::endpoint sunucu, std::set<int> yutulacak)
        : sunucu_(sunucu), yutulacak_(std::move(yutulacak)), on_(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        al();
        is_ = std::thread([this] { io_.run(); });
    }
    ~SecmeliAktarici() {
        io_.stop();
        is_.join();
    }
    udp::endpoint adres() const { return on_.local_endpoint(); }
    int istemci_sayisi() {
        std::lock_guard l(kilit_);
        return int(istemciler_.size());
    }

private:
    struct Istemci {
        int sira;
        udp::endpoint adres;
        udp::socket arka;
        std::array<char, 2048> tampon{};
    };
    void al() {
        on_.async_receive_from(asio::buffer(tampon_), kimden_, [this](std::error_code e, std::size_t n) {
            if (e) return;
            std::shared_ptr<Istemci> c;
            {
                std::lock_guard l(kilit_);
                auto& yer = istemciler_[kimden_];
                if (!yer) {
                    yer = std::make_shared<Istemci>(Istemci{int(istemciler_.size()) - 1, kimden_,
                                                            udp::socket(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0))});
                    geri(yer);
                }
                c = yer;
            }
            std::error_code e2;
            if (!yutulacak_.count(c->sira)) c->arka.send_to(asio::buffer(tampon_.data(), n), sunucu_, 0, e2);
            al();
        });
    }
    void geri(std::shared_ptr<Istemci> c) {
        c->arka.async_receive(asio::buffer(c->tampon), [this, c](std::error_code e, std::size_t n) {
            if (e) return;
            std::error_code e2;
            if (!yutulacak_.count(c->sira)) on_.send_to(asio::buffer(c->tampon.data(), n), c->adres, 0, e2);
            geri(c);
        });
    }

    udp::endpoint sunucu_;
    std::set<int> yutulacak_;
    asio::io_context io_;
    udp::socket on_;
    std::array<char, 2048> tampon_{};
    udp::endpoint kimden_;
    std::mutex kilit_;
    std::map<udp::endpoint, std::shared_ptr<Istemci>> istemciler_;
    std::thread is_;
};

class PencereGorevleri : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ayarla("NORVU_SUNUCU", std::nullopt);
        baglam = std::make_shared<Baglam>();
    }
    void pencere(std::optional<std::string> sunucu) {
        HostSecenekleri s;
        s.sunucu = std::move(sunucu);
        p = std::make_unique<AnaPencere>(ana_pencere_temel(baglam, s));
    }
    void TearDown() override {
        p.reset();
        host.reset();
        sunucu.reset();
        VeriOrtami::TearDown();
    }
    // A signalling server on loopback with a console host registered at it; the host's banner.
    std::optional<test_surec::Afis> kayitli_host() {
        sunucu = std::make_unique<test_surec::SinyalSunucusu>(kok / "sinyal-numaralar.txt");
        if (sunucu->sinyal.port() == 0) return std::nullopt;
        host = std::make_unique<test_surec::Surec>(
            std::vector<std::string>{NORVU, "host", "--sentetik", "--port", "0", "--sunucu",
                                     "127.0.0.1:" + std::to_string(sunucu->sinyal.port())},
            test_surec::Ortam{{"LOCALAPPDATA", (kok / "host").string()}});
        auto a = test_surec::afis_oku(*host);
        if (!a || !sunucu->surec.bekle(std::regex(".*kayıt: " + cekirdek::numara_bicimle(a->numara) + ".*")))
            return std::nullopt;
        return a;
    }
    // The events of type T that arrive within `sure`.
    template <class T>
    std::vector<T> topla(std::chrono::milliseconds sure, std::size_t en_cok = 1000) {
        std::vector<T> r;
        sinama::bekle(
            [&] {
                while (auto o = p->olay_gonderici->hemen_al())
                    if (auto* v = std::get_if<T>(&*o)) r.push_back(std::move(*v));
                return r.size() >= en_cok;
            },
            sure, {}, 10ms);
        return r;
    }
    std::shared_ptr<Baglam> baglam;
    std::unique_ptr<AnaPencere> p;
    std::unique_ptr<test_surec::SinyalSunucusu> sunucu;
    std::unique_ptr<test_surec::Surec> host;
};

TEST_F(PencereGorevleri, OnlinePollAsksInChunksOfAThousand) {
    const auto a = kayitli_host();
    ASSERT_TRUE(a);
    pencere("127.0.0.1:" + std::to_string(sunucu->sinyal.port()));
    std::vector<std::uint32_t> numaralar;
    for (std::uint32_t i = 0; i < 2500; ++i) numaralar.push_back(i == 1500 ? a->numara : 100'000'000 + i);
    p->yoklanacak_numaralar->ata(numaralar);
    cevrimici_yoklayici_baslat(*p, {8000ms, 8000ms, 60s, 1000});
    const auto l = topla<CevrimiciListesi>(120s, 3);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].durumlar.size(), 1000u);
    EXPECT_EQ(l[1].durumlar.size(), 1000u);
    EXPECT_EQ(l[2].durumlar.size(), 500u);
    EXPECT_EQ(l[0].durumlar.count(a->numara), 0u);
    EXPECT_TRUE(l[1].durumlar.at(a->numara));
    EXPECT_FALSE(l[1].durumlar.at(100'000'000 + 1499));
    EXPECT_FALSE(l[2].durumlar.at(100'000'000 + 2499));
}

TEST_F(PencereGorevleri, AFailedMiddleChunkLeavesTheOthersAndIsAskedAgainNextCycle) {
    const auto a = kayitli_host();
    ASSERT_TRUE(a);
    // Cycle one's second chunk never reaches the server; cycle two goes through whole.
    SecmeliAktarici aktarici(sunucu->sinyal, {1});
    pencere("127.0.0.1:" + std::to_string(aktarici.adres().port()));
    std::vector<std::uint32_t> numaralar;
    for (std::uint32_t i = 0; i < 2500; ++i) numaralar.push_back(100'000'000 + i);
    numaralar[10] = numaralar[2200] = a->numara;  // online in the first and the last chunk
    p->yoklanacak_numaralar->ata(numaralar);
    // What earlier cycles left: a middle-chunk number seen online, a number no longer asked.
    const std::uint32_t orta = 100'001'500, sorulmayan = 999'999'999;
    p->cevrimici[orta] = true;
    p->cevrimici[sorulmayan] = true;
    auto durum = [&](std::uint32_t n) {
        KayitIcerik k;
        k.adres = std::to_string(n);
        return cevrimici_durumu(*p, k);
    };
    // The chunk that never arrives takes its connection's whole time, so that is short; still
    // long for a busy machine's handshakes.
    cevrimici_yoklayici_baslat(*p, {5000ms, 8000ms, 1500ms, 1000});

    // Cycle one answers twice, cycle two three times; they come in the order they were sent.
    const auto gelen = topla<CevrimiciListesi>(120s, 5);
    ASSERT_GE(gelen.size(), 5u);
    const std::vector<CevrimiciListesi> ilk(gelen.begin(), gelen.begin() + 2), ikinci(gelen.begin() + 2, gelen.begin() + 5);
    EXPECT_EQ(ilk[0].durumlar.size(), 1000u);
    EXPECT_EQ(ilk[1].durumlar.size(), 500u);
    EXPECT_EQ(ilk[0].durumlar.count(orta), 0u);
    EXPECT_EQ(ilk[1].durumlar.count(orta), 0u);
    for (const auto& l : ilk) olay_uygula(*p, l);
    EXPECT_EQ(p->cevrimici.size(), 1499u + 2u);  // the other chunks' answers, and what was there
    EXPECT_EQ(durum(a->numara), 1);
    EXPECT_EQ(durum(100'000'011), 0);
    EXPECT_EQ(durum(100'002'499), 0);
    EXPECT_EQ(durum(orta), 1);            // the failed chunk changed nothing
    EXPECT_EQ(durum(100'001'000), 2);     // nor made anything up
    EXPECT_EQ(durum(sorulmayan), 1);

    EXPECT_EQ(ikinci[0].durumlar.size(), 1000u);
    EXPECT_EQ(ikinci[1].durumlar.size(), 1000u);
    EXPECT_EQ(ikinci[2].durumlar.size(), 500u);
    for (const auto& l : ikinci) olay_uygula(*p, l);
    EXPECT_EQ(p->cevrimici.size(), 2499u + 1u);  // the number asked twice counts once
    EXPECT_EQ(durum(orta), 0);
    EXPECT_EQ(durum(100'001'000), 0);
    EXPECT_EQ(durum(a->numara), 1);
    EXPECT_EQ(durum(sorulmayan), 1);
    EXPECT_GE(aktarici.istemci_sayisi(), 6);
}

TEST_F(PencereGorevleri, ASilentServerOrAnEmptyBookSendsNothing) {
    asio::io_context io;
    udp::socket sessiz(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    pencere("127.0.0.1:" + std::to_string(sessiz.local_endpoint().port()));
    p->yoklanacak_numaralar->ata({123456789, 987654321});
    cevrimici_yoklayici_baslat(*p, {300ms, 300ms, 60s, 1});
    EXPECT_TRUE(topla<CevrimiciListesi>(1500ms).empty());
    // With no numbers the server is not even asked.
    std::array<char, 64> b;
    sessiz.non_blocking(true);
    std::error_code e;
    while (sessiz.receive(asio::buffer(b), 0, e) > 0) {
    }
    pencere("127.0.0.1:" + std::to_string(sessiz.local_endpoint().port()));
    cevrimici_yoklayici_baslat(*p, {300ms, 300ms, 60s, 1000});
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sessiz.receive(asio::buffer(b), 0, e), 0u);
    EXPECT_EQ(e, asio::error::would_block);
}

TEST_F(PencereGorevleri, LanScanKeepsTheFirstReplyOfANumberSortedByNameWithoutItself) {
    asio::io_context io;
    udp::socket yanitlayici(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::atomic<int> yoklama{0};
    std::atomic<bool> dur{false};
    std::thread t([&] {
        std::array<char, 64> b;
        udp::endpoint kimden;
        yanitlayici.non_blocking(false);
        for (;;) {
            std::error_code e;
            const auto n = yanitlayici.receive_from(asio::buffer(b), kimden, 0, e);
            if (e || dur) return;
            if (std::string_view(b.data(), n) != "BVSK?*") continue;
            ++yoklama;
            for (const char* y : {"BVSK!2;7070;kasa-1", "BVSK!1;7071;SUNUCU-2", "BVSK!1;9;ikinci", "BVSK!3;7072;kendi",
                                  "bozuk", "BVSK!4;7073;\xff", "BVSK!+5;7074;kasa"})
                yanitlayici.send_to(asio::buffer(std::string_view(y)), kimden, 0, e);
        }
    });
    pencere(std::nullopt);
    p->kendi_numara = 3;
    ag_taramasi_baslat(*p, {yanitlayici.local_endpoint(), 3000ms, 200ms});
    auto r = topla<AgSonucu>(60s, 1);
    for (auto& fazla : topla<AgSonucu>(300ms)) r.push_back(std::move(fazla));  // exactly one
    dur = true;
    std::error_code e;
    yanitlayici.shutdown(udp::socket::shutdown_both, e);
    t.join();
    ASSERT_EQ(r.size(), 1u);
    const auto& l = r[0].liste;
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].ad, "SUNUCU-2");
    EXPECT_EQ(l[0].numara, 1u);
    EXPECT_EQ(l[0].adres, udp::endpoint(asio::ip::address_v4::loopback(), 7071));
    EXPECT_EQ(l[1].ad, "kasa");  // a name sorts after every name it begins
    EXPECT_EQ(l[2].ad, "kasa-1");
    EXPECT_GE(yoklama.load(), 1);

    // A probe that cannot be sent ends the scan at once, empty: long before its time is up.
    ag_taramasi_baslat(*p, {udp::endpoint(asio::ip::make_address("::1"), 7071), 120s, 200ms});
    const auto bos = topla<AgSonucu>(60s, 1);
    ASSERT_EQ(bos.size(), 1u);
    EXPECT_TRUE(bos[0].liste.empty());
}

}  // namespace
