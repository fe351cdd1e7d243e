// The connection driver on real loopback UDP: stream credit, priorities, idle time and the
// receive limits of an untrusted peer.
#include "tasima/tasima.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "temel/eszaman.hpp"
#include "temel/hata.hpp"
#include "mesaj/mesaj.hpp"
#include "cekirdek/test/destek/quic_cifti.hpp"

using namespace cekirdek;
using namespace cekirdek::test::quic;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(Tasima, StreamCreditIsExtendedAsStreamsClose) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        constexpr int N = 250;  // more than the 100 streams the peer allows at once
        int toplam = 0;
        auto okuyucu = [&]() -> asio::awaitable<void> {
            for (int k = 0; k < N; ++k) {
                QuicAkisi a = co_await c.sunucu.tek_yonlu_kabul();
                toplam += std::stoi(metin(co_await a.sona_kadar_oku(100)));
            }
        };
        auto yazici = [&]() -> asio::awaitable<void> {
            for (int k = 0; k < N; ++k) {
                QuicAkisi a = co_await c.istemci.tek_yonlu_ac();
                co_await a.yaz(sp(std::to_string(k)));
                a.bitir();
            }
        };
        co_await (okuyucu() && yazici());
        EXPECT_EQ(toplam, N * (N - 1) / 2);
    });
}

TEST(Tasima, HigherPriorityStreamOvertakesQueuedBulk) {
    // One thread: both writes are queued before the first packet goes.
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        Baytlar buyuk = rastgele_bayt(4 << 20, 2);
        Baytlar acil = rastgele_bayt(64 << 10, 3);  // within one stream window, so flow control never holds it

        QuicAkisi dosya = co_await c.istemci.tek_yonlu_ac();
        dosya.oncelik_ata(DOSYA_ONCELIGI);
        co_await dosya.yaz(buyuk);  // queued first, and all of it fits the send window
        dosya.bitir();
        QuicAkisi girdi = co_await c.istemci.tek_yonlu_ac();
        girdi.oncelik_ata(GIRDI_ONCELIGI);
        EXPECT_EQ(girdi.oncelik(), GIRDI_ONCELIGI);
        co_await girdi.yaz(acil);
        girdi.bitir();

        // The receiver reads both; the sender sees the urgent stream acknowledged while most of
        // the bulk is still on its way.
        auto oku = [&]() -> asio::awaitable<void> {
            QuicAkisi a = co_await c.sunucu.tek_yonlu_kabul();
            co_await a.sona_kadar_oku(8 << 20);
        };
        auto gonderen = [&]() -> asio::awaitable<void> {
            co_await girdi.bitis_bekle();
            EXPECT_GT(dosya.onaysiz_bayt(), buyuk.size() / 2);
            co_await dosya.bitis_bekle();
            EXPECT_EQ(dosya.onaysiz_bayt(), 0u);
        };
        co_await (oku() && oku() && gonderen());
    }, 1);
}

TEST(Tasima, SilentConnectionStaysOpenAndVanishedPeerTimesOut) {
    TasimaAyarlari kisa = tasima_ayarlari();
    kisa.bosta_zaman_asimi = 1000ms;
    kisa.canli_tutma = 200ms;
    // The client runs on its own io_context, which stops to make the peer vanish.
    asio::io_context istemci_io;
    auto is_kalici = asio::make_work_guard(istemci_io);
    std::thread istemci_ipligi([&] { istemci_io.run(); });
    QuicUcu iu = istemci(istemci_io.get_executor(), OTURUM_ALPN, kisa);
    kos([&](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex, OTURUM_ALPN, kisa);
        QuicBaglantisi sb, ib;
        auto kabul = [&]() -> asio::awaitable<void> { sb = co_await s.kabul(); };
        auto baglanti = [&]() -> asio::awaitable<void> {
            ib = co_await asio::co_spawn(istemci_io, quic_baglan(iu, geri_dongu(s)), asio::use_awaitable);
        };
        co_await (kabul() && baglanti());
        co_await uyu(2500ms);  // 2.5 idle timeouts with nothing sent by either application
        EXPECT_FALSE(sb.kapanis());
        EXPECT_FALSE(ib.kapanis());

        istemci_io.stop();
        auto once = std::chrono::steady_clock::now();
        KapanisBilgisi k = co_await sb.kapanis_bekle();
        auto gecen = std::chrono::steady_clock::now() - once;
        EXPECT_EQ(k.tur, KapanisBilgisi::Tur::zaman_asimi);
        EXPECT_GE(gecen, 700ms);  // keep-alives came until the stop
    });
    istemci_ipligi.join();
    istemci_io.restart();
    istemci_io.poll();
}

TEST(Tasima, AnUntrustedPeerIsHeldToSmallReceiveLimitsUntilTheyAreLifted) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex, OTURUM_ALPN, guvensiz_tasima_ayarlari());
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        const Baytlar veri = rastgele_bayt(1 << 20, 5);

        // Streams nobody reads yet take at most the small window between them, a fifth stream
        // of a kind waits, and tiny datagrams hold no more than their bookkeeping allows.
        std::vector<QuicAkisi> akislar;
        for (std::uint64_t k = 0; k < GUVENSIZ_AKIS_SINIRI; ++k) akislar.push_back(co_await c.istemci.tek_yonlu_ac());
        for (auto& a : akislar)
            asio::co_spawn(ex, [](QuicAkisi a, const Baytlar* v) -> asio::awaitable<void> {
                co_await a.yaz(*v);
                a.bitir();
            }(a, &veri), asio::detached);
        const Baytlar kucuk{7};
        for (int k = 0; k < 5000; ++k) c.istemci.datagram_gonder(kucuk);
        std::optional<QuicAkisi> besinci = co_await sureyle(c.istemci.tek_yonlu_ac(), 300ms);
        EXPECT_FALSE(besinci) << "a fifth stream opened before the limits were lifted";
        std::uint64_t onaysiz = 0;
        for (auto& a : akislar) onaysiz += a.onaysiz_bayt();
        EXPECT_GE(onaysiz, akislar.size() * veri.size() - GUVENSIZ_ALMA_SINIRI);
        std::size_t datagramlar = 0;
        while (co_await sureyle(c.sunucu.datagram_al(), 50ms)) ++datagramlar;
        EXPECT_GT(datagramlar, 0u);
        EXPECT_LE(datagramlar * 32, GUVENSIZ_ALMA_SINIRI) << "each queued datagram costs an allocation";

        // Lifted: every byte arrives, and the peer may open the full number of streams.
        c.sunucu.alma_sinirlarini_ac();
        for (std::size_t k = 0; k < akislar.size(); ++k) {
            QuicAkisi a = co_await c.sunucu.tek_yonlu_kabul();
            EXPECT_EQ(co_await a.sona_kadar_oku(2 << 20), veri);
        }
        akislar.clear();
        for (std::uint64_t k = 0; k < tasima_ayarlari().tek_yonlu_akis_siniri; ++k) {
            std::optional<QuicAkisi> a = co_await sureyle(c.istemci.tek_yonlu_ac(), 2s);
            if (!a) throw Hata("stream " + std::to_string(k) + " did not open");
            co_await a->yaz(std::span(veri).first(100'000));
            akislar.push_back(*a);
        }
        std::uint64_t kalan = 0;
        for (auto& a : akislar) kalan += a.onaysiz_bayt();
        for (int k = 0; k < 200 && kalan > 0; ++k) {
            co_await uyu(10ms);
            kalan = 0;
            for (auto& a : akislar) kalan += a.onaysiz_bayt();
        }
        EXPECT_EQ(kalan, 0u) << "10 MB unread on 100 streams: the window is unlimited now";
    });
}
