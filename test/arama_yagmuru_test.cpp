// A host reached by its number while another address looks that number up as fast as the
// signalling server answers and never follows a lookup up at the relay: the server, the host and
// the viewer are real processes on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "baglanti/sinyal.hpp"
#include "mesaj/mesaj.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using asio::ip::udp;
using namespace std::chrono_literals;
using test_surec::Ortam;
using test_surec::Surec;
namespace s = cekirdek::sinyal;

const std::string NORVU = NORVU_CONNECT;

// Lookups of one number from 127.0.0.2 at a steady rate, on a thread of their own.
class AramaYagmuru {
public:
    AramaYagmuru(udp::endpoint sunucu, std::uint32_t numara, double saniyede) {
        udp::socket soket(io_, udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
        uc_ = cekirdek::uc_kur(std::move(soket), std::nullopt, cekirdek::istemci_yapilandir(cekirdek::SINYAL_ALPN));
        const auto aralik = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / saniyede));
        asio::co_spawn(io_, yagdir(sunucu, numara, aralik), asio::detached);
        is_ = std::thread([this] { io_.run(); });
    }
    ~AramaYagmuru() { durdur(); }
    void durdur() {
        if (!is_.joinable()) return;
        dur_ = true;
        is_.join();
    }
    int bulunan() const { return bulunan_; }
    int baska() const { return baska_; }

private:
    asio::awaitable<void> yagdir(udp::endpoint sunucu, std::uint32_t numara, std::chrono::steady_clock::duration aralik) {
        asio::steady_timer t(io_);
        auto sonraki = std::chrono::steady_clock::now();
        // Bounded: the test stops it after a few seconds, and it stops itself after 60 s.
        for (int i = 0; i < 60 * 20 && !dur_; ++i) {
            asio::co_spawn(io_, ara(sunucu, numara), asio::detached);
            sonraki += aralik;
            t.expires_at(sonraki);
            co_await t.async_wait(asio::use_awaitable);
        }
        // Lookups still under way may finish (each has its own 2 s limits), then the endpoint goes.
        for (int i = 0; i < 100 && suren_ > 0; ++i) {
            t.expires_after(50ms);
            co_await t.async_wait(asio::use_awaitable);
        }
        uc_.kapat();
    }
    asio::awaitable<void> ara(udp::endpoint sunucu, std::uint32_t numara) {
        ++suren_;
        struct Bitir {
            std::atomic<int>& n;
            ~Bitir() { --n; }
        } bitir{suren_};
        try {
            auto b = co_await cekirdek::sureyle(cekirdek::quic_baglan(uc_, sunucu), 2s);
            if (!b) co_return;
            auto akis = co_await b->cift_yonlu_ac();
            const cekirdek::SinyalMesaji bul = s::Bul{numara};
            co_await cekirdek::sinyal_yaz(akis, bul);
            auto yanit = co_await cekirdek::sureyle(cekirdek::sinyal_oku(akis), 2s);
            if (yanit && std::holds_alternative<s::Bulundu>(*yanit)) ++bulunan_;
            else ++baska_;
            b->kapat(0, "tamam");
        } catch (const std::exception&) {
            ++baska_;
        }
    }

    asio::io_context io_;
    cekirdek::QuicUcu uc_;
    std::atomic<bool> dur_{false};
    std::atomic<int> bulunan_{0}, baska_{0}, suren_{0};
    std::thread is_;
};

class AramaYagmuruAltinda : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("DISPLAY", std::nullopt);
        ayarla("NORVU_DELIK_YOK", std::nullopt);
        ayarla("NORVU_YEREL_YOK", "1");
    }
};

TEST_F(AramaYagmuruAltinda, AViewerStillReachesTheHostThroughTheServer) {
    test_surec::SinyalSunucusu sunucu(kok / "sinyal-numaralar.txt");
    ASSERT_NE(sunucu.sinyal.port(), 0) << sunucu.ilk;
    const std::string adres = "127.0.0.1:" + std::to_string(sunucu.sinyal.port());
    Surec host({NORVU, "host", "--sentetik", "--sinama", "--port", "0", "--sunucu", adres}, Ortam{});
    auto a = test_surec::afis_oku(host);
    ASSERT_TRUE(a);
    ASSERT_TRUE(sunucu.surec.bekle(std::regex(".*kayıt: " + cekirdek::numara_bicimle(a->numara) + ".*"), 20s));

    // Just below the server's 20 lookups a second per address, so every lookup is answered.
    AramaYagmuru yagmur(sunucu.sinyal, a->numara, 19);
    // Enough lookups to take every one of the host's 16 relay-accept slots.
    for (int i = 0; i < 200 && yagmur.bulunan() < 24; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GE(yagmur.bulunan(), 24);

    Surec sina({NORVU, "sina", std::to_string(a->numara), "--sunucu", adres, "--sifre", a->sifre, "--cikti",
                (kok / "son.ppm").string(), "--betik", "yok"},
               Ortam{{"LOCALAPPDATA", (kok / "izleyici").string()}});
    const std::string cikti = sina.tum_cikti(60s);
    const std::string hata = sina.tum_hata(5s);
    EXPECT_EQ(sina.bitis(), 0) << cikti << hata;
    EXPECT_NE(cikti.find("Son kare kaydedildi: "), std::string::npos) << cikti << hata;
    const int bulunan = yagmur.bulunan();
    yagmur.durdur();
    EXPECT_EQ(yagmur.baska(), 0) << "the server refused or dropped some of the lookups";
    EXPECT_GE(bulunan, 30);
}

}  // namespace
