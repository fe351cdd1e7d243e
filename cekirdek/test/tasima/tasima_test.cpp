// QUIC transport on real loopback UDP: handshake and TLS, streams, priorities, datagrams,
// close, idle handling, endpoint roles and many connections.
#include "tasima/tasima.hpp"
#include "tasima/ic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "temel/eszaman.hpp"
#include "temel/hata.hpp"
#include "mesaj/mesaj.hpp"
#include "cekirdek/test/destek/yarim_acik_arayan.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using asio::ip::udp;

namespace {

// Runs a test coroutine on an io_context served by two threads (or one); fails the test when
// it throws or does not finish in time.
template <class F>
void kos(F f, int iplik = 2, std::chrono::seconds sinir = 30s) {
    asio::io_context io;
    std::exception_ptr hata;
    std::atomic<bool> bitti = false;
    asio::co_spawn(io, f(io.get_executor()), [&](std::exception_ptr e) {
        hata = e;
        bitti = true;
        io.stop();
    });
    asio::steady_timer bekci(io, sinir);
    bekci.async_wait([&](const asio::error_code& ec) {
        if (!ec) io.stop();
    });
    std::thread ikinci([&] {
        if (iplik > 1) io.run();
    });
    io.run();
    ikinci.join();
    ASSERT_TRUE(bitti) << "süre doldu";
    if (hata) {
        try {
            std::rethrow_exception(hata);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
}

udp::endpoint geri_dongu(const QuicUcu& u) { return {asio::ip::make_address("127.0.0.1"), u.yerel_adres().port()}; }

QuicUcu sunucu(asio::any_io_executor ex, std::string_view alpn = OTURUM_ALPN,
               std::optional<TasimaAyarlari> ayar = std::nullopt) {
    auto y = sunucu_yapilandir(alpn);
    if (ayar) y.ayarlar = *ayar;
    return sunucu_ucu(ex, {asio::ip::make_address("127.0.0.1"), 0}, std::move(y));
}

QuicUcu istemci(asio::any_io_executor ex, std::string_view alpn = OTURUM_ALPN,
                std::optional<TasimaAyarlari> ayar = std::nullopt) {
    auto u = uc_olustur(ex, alpn);
    if (ayar) {
        auto y = istemci_yapilandir(alpn);
        y.ayarlar = *ayar;
        u.istemci_yapilandirmasi_ata(std::move(y));
    }
    return u;
}

// The sockets of this process that a program it starts would inherit.
std::set<int> devredilen_soketler() {
    std::set<int> s;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto hedef = std::filesystem::read_symlink(e.path(), ec);
        const int fd = std::atoi(e.path().filename().c_str());
        if (!ec && hedef.string().starts_with("socket:") && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) s.insert(fd);
    }
    return s;
}

struct Cift {
    QuicBaglantisi istemci, sunucu;
};

asio::awaitable<Cift> baglan(QuicUcu& s, QuicUcu& i) {
    Cift c;
    auto kabul = [&]() -> asio::awaitable<void> { c.sunucu = co_await s.kabul(); };
    auto baglanti = [&]() -> asio::awaitable<void> { c.istemci = co_await quic_baglan(i, geri_dongu(s)); };
    co_await (kabul() && baglanti());
    co_return c;
}

Baytlar rastgele_bayt(std::size_t n, unsigned tohum) {
    std::mt19937 r(tohum);
    Baytlar b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(r());
    return b;
}

std::span<const std::uint8_t> sp(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string metin(const Baytlar& b) { return std::string(b.begin(), b.end()); }

asio::awaitable<void> uyu(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(Tasima, DefaultSettingsHoldTheTransportTable) {
    TasimaAyarlari a = tasima_ayarlari();
    EXPECT_EQ(a.bosta_zaman_asimi, 15'000ms);
    EXPECT_EQ(a.canli_tutma, 2s);
    EXPECT_EQ(a.cift_yonlu_akis_siniri, 100u);
    EXPECT_EQ(a.tek_yonlu_akis_siniri, 100u);
    EXPECT_EQ(a.akis_alma_penceresi, 1'250'000u);
    EXPECT_EQ(a.baglanti_alma_penceresi, (1ULL << 62) - 1);
    EXPECT_EQ(a.gonderme_penceresi, 10'000'000u);
    EXPECT_EQ(a.datagram_alma_tamponu, 1'250'000u);
    EXPECT_EQ(a.datagram_gonderme_tamponu, 1'048'576u);
    EXPECT_EQ(a.ilk_rtt, 333ms);
    EXPECT_EQ(sunucu_yapilandir(OTURUM_ALPN).ayarlar.bosta_zaman_asimi, 15'000ms);
    EXPECT_EQ(istemci_yapilandir(OTURUM_ALPN).ayarlar.canli_tutma, 2s);
}

// The QUIC library's allocator: malloc below 1 KB, a pool of size classes (part pages, whole
// pages, reused with their later pages given back) up to 256 KB, malloc again above. Each size
// is taken twice, so that the second block is a reused one: zeroed when asked, its bytes kept
// through a realloc to every other size, and nothing counted once all is freed.
TEST(Tasima, LibraryAllocatorZeroesReusedBlocksAndKeepsBytesThroughRealloc) {
    const ngtcp2_mem& m = tasima_ic::KUTUPHANE_BELLEGI;
    const std::size_t boylar[] = {100, 1000, 1100, 4080, 4096, 8216, 12184, 70000, 262000, 300000};
    const std::uint64_t bas = kutuphane_bellegi();
    auto sifir_mi = [](const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
    };
    for (std::size_t n : boylar) {
        for (int tur = 0; tur < 2; ++tur) {
            auto* p = static_cast<unsigned char*>(m.calloc(1, n, m.user_data));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(sifir_mi(p, n)) << n << " bytes, round " << tur;
            std::memset(p, 0xA5, n);  // dirty, every page of it, for the next round
            m.free(p, m.user_data);
        }
    }
    for (std::size_t n : boylar) {
        for (std::size_t y : boylar) {
            auto* p = static_cast<unsigned char*>(m.malloc(n, m.user_data));
            ASSERT_NE(p, nullptr);
            for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + n);
            auto* q = static_cast<unsigned char*>(m.realloc(p, y, m.user_data));
            ASSERT_NE(q, nullptr);
            bool ayni = true;
            for (std::size_t i = 0; i < std::min(n, y); ++i) ayni = ayni && q[i] == static_cast<unsigned char>(i * 7 + n);
            EXPECT_TRUE(ayni) << n << " -> " << y;
            std::memset(q, 1, y);  // the whole new size is usable
            m.free(q, m.user_data);
        }
    }
    EXPECT_EQ(kutuphane_bellegi(), bas);
    EXPECT_EQ(m.realloc(m.malloc(5000, m.user_data), 0, m.user_data), nullptr);
    EXPECT_EQ(kutuphane_bellegi(), bas);
}

// Freed blocks keep their pages while their class has only a few free ones, so that the next
// connections reuse them without faults; once thousands of connections are gone at once, the
// pages of what lies beyond those few go back to the system.
TEST(Tasima, LibraryAllocatorGivesBackThePagesOfManyFreedBlocks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes every block";
#endif
    auto yerlesik_kb = [] {
        std::ifstream f("/proc/self/statm");
        long toplam = 0, yerlesik = 0;
        f >> toplam >> yerlesik;
        return yerlesik * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    const ngtcp2_mem& m = tasima_ic::KUTUPHANE_BELLEGI;
    constexpr std::size_t FAZLA = 3000, N = tasima_ic::HAVUZDA_SICAK_BLOK + FAZLA, BOY = 12000;  // three pages each
    std::vector<void*> bloklar;
    for (std::size_t i = 0; i < N; ++i) {
        void* p = m.malloc(BOY, m.user_data);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, BOY);
        bloklar.push_back(p);
    }
    const long dolu = yerlesik_kb();
    for (void* p : bloklar) m.free(p, m.user_data);
    const long bos = yerlesik_kb();
    // Those beyond the ones kept give back two of their three pages each: about 23 MB.
    EXPECT_GT(dolu - bos, long(FAZLA * 8 * 3 / 4)) << "KB resident with the blocks: " << dolu << ", after: " << bos;
    // Taken again, they are whole and zero when asked.
    for (void*& p : bloklar) {
        p = m.calloc(1, BOY, m.user_data);
        auto* b = static_cast<unsigned char*>(p);
        ASSERT_TRUE(std::all_of(b, b + BOY, [](unsigned char c) { return c == 0; }));
    }
    for (void* p : bloklar) m.free(p, m.user_data);
}

// A program the process starts (a terminal, a browser) never holds an endpoint's port.
TEST(Tasima, EndpointSocketsAreCloseOnExec) {
    const auto once = devredilen_soketler();
    asio::io_context io;
    auto s = sunucu(io.get_executor());
    auto i = istemci(io.get_executor());
    auto sonra = devredilen_soketler();
    for (int fd : once) sonra.erase(fd);
    EXPECT_TRUE(sonra.empty()) << sonra.size() << " endpoint socket(s) without close-on-exec";
}

TEST(Tasima, EveryServerConfigurationHasItsOwnCertificate) {
    Baytlar a = sunucu_sertifikasi(sunucu_yapilandir(OTURUM_ALPN));
    Baytlar b = sunucu_sertifikasi(sunucu_yapilandir(OTURUM_ALPN));
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // The DNS name travels in the certificate.
    std::string der = metin(a);
    EXPECT_NE(der.find("brimvale"), std::string::npos);
}

TEST(Tasima, HandshakeWithEachAlpnGivesEqualExporterPerConnection) {
    // Also with a server that lets each TLS session go after the handshake: what it kept must
    // answer as the session did, and the connection carry on without it.
    // And with a server that asks every caller to prove its address first (a Retry): the client
    // then checks the ids the server names in its transport parameters, or it aborts.
    for (std::string_view alpn : {OTURUM_ALPN, SINYAL_ALPN})
        for (bool birak : {false, true})
            for (bool retry : {false, true}) {
            SCOPED_TRACE(std::string(alpn) + (birak ? " tls bırakılıyor" : "") + (retry ? " retry" : ""));
            kos([alpn, birak, retry](asio::any_io_executor ex) -> asio::awaitable<void> {
                auto y = sunucu_yapilandir(alpn);
                y.ayarlar.tls_el_sikismadan_sonra_birak = birak;
                if (retry) y.ayarlar.dogrulama_esigi = 0;
                Baytlar sertifika = sunucu_sertifikasi(y);
                auto s = sunucu_ucu(ex, {asio::ip::make_address("127.0.0.1"), 0}, std::move(y));
                auto i = istemci(ex, alpn);
                Cift c1 = co_await baglan(s, i);
                Cift c2 = co_await baglan(s, i);
                EXPECT_EQ(c1.istemci.alpn(), alpn);
                EXPECT_EQ(c1.sunucu.alpn(), alpn);
                EXPECT_EQ(c1.istemci.karsi_sertifika(), sertifika);
                EXPECT_TRUE(c1.sunucu.karsi_sertifika().empty());
                EXPECT_EQ(tls_disa_aktar(c1.istemci), tls_disa_aktar(c1.sunucu));
                EXPECT_EQ(tls_disa_aktar(c2.istemci), tls_disa_aktar(c2.sunucu));
                EXPECT_NE(tls_disa_aktar(c1.istemci), tls_disa_aktar(c2.istemci));
                EXPECT_EQ(c1.sunucu.uzak_adres().address(), asio::ip::make_address("127.0.0.1"));
                EXPECT_GT(c1.istemci.rtt().count(), 0);
                QuicAkisi soru = co_await c1.istemci.cift_yonlu_ac();
                co_await deger_yaz(soru, std::string("soru"));
                QuicAkisi karsi = co_await c1.sunucu.cift_yonlu_kabul();
                EXPECT_EQ(co_await deger_oku<std::string>(karsi), "soru");
                co_await deger_yaz(karsi, std::string("cevap"));
                EXPECT_EQ(co_await deger_oku<std::string>(soru), "cevap");
                EXPECT_EQ(tls_disa_aktar(c1.istemci), tls_disa_aktar(c1.sunucu));
            });
        }
}

TEST(Tasima, AlpnMismatchIsRefused) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex, OTURUM_ALPN);
        auto i = istemci(ex, SINYAL_ALPN);
        bool reddedildi = false;
        try {
            co_await quic_baglan(i, geri_dongu(s));
        } catch (const Hata& h) {
            reddedildi = true;
            EXPECT_NE(h.metin().find("TLS"), std::string::npos) << h.metin();
        }
        EXPECT_TRUE(reddedildi);
        // The refused attempt left the server usable.
        auto j = istemci(ex, OTURUM_ALPN);
        Cift c = co_await baglan(s, j);
        EXPECT_EQ(c.sunucu.alpn(), OTURUM_ALPN);
    });
}

TEST(Tasima, StreamsBothWaysCarryFramesAndFin) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        // Each side opens one stream of each kind; the other side accepts and answers.
        for (auto [acan, kabul_eden] : {std::pair{&c.istemci, &c.sunucu}, std::pair{&c.sunucu, &c.istemci}}) {
            QuicAkisi cift = co_await acan->cift_yonlu_ac();
            co_await deger_yaz(cift, std::string("soru"));
            cift.bitir();
            QuicAkisi karsi = co_await kabul_eden->cift_yonlu_kabul();
            EXPECT_EQ(karsi.kimlik(), cift.kimlik());
            EXPECT_EQ(co_await deger_oku<std::string>(karsi), "soru");
            std::uint8_t b[1];
            EXPECT_EQ(co_await karsi.oku(b), 0u);  // FIN after the frame
            co_await deger_yaz(karsi, std::string("cevap"));
            karsi.bitir();
            EXPECT_EQ(co_await deger_oku<std::string>(cift), "cevap");
            EXPECT_EQ(co_await cift.oku(b), 0u);

            QuicAkisi tek = co_await acan->tek_yonlu_ac();
            co_await tek.yaz(sp("tek yönlü"));
            tek.bitir();
            QuicAkisi gelen = co_await kabul_eden->tek_yonlu_kabul();
            EXPECT_EQ(metin(co_await gelen.sona_kadar_oku(1000)), "tek yönlü");
            co_await tek.bitis_bekle();
        }
    });
}

TEST(Tasima, ResetAndStopReachThePeerWithTheirCodes) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);

        QuicAkisi giden = co_await c.istemci.tek_yonlu_ac();
        co_await giden.yaz(sp("yarım"));
        giden.sifirla(7);
        QuicAkisi gelen = co_await c.sunucu.tek_yonlu_kabul();
        std::string hata;
        try {
            co_await gelen.sona_kadar_oku(1 << 20);
        } catch (const Hata& h) {
            hata = h.metin();
        }
        EXPECT_EQ(hata, "akış sıfırlandı (kod 7)");

        QuicAkisi durdurulan = co_await c.istemci.tek_yonlu_ac();
        co_await durdurulan.yaz(sp("x"));
        QuicAkisi karsi = co_await c.sunucu.tek_yonlu_kabul();
        karsi.durdur(5);
        hata.clear();
        Baytlar parca(64 * 1024);
        try {
            for (int n = 0; n < 1000; ++n) co_await durdurulan.yaz(parca);
        } catch (const Hata& h) {
            hata = h.metin();
        }
        // The code is known once the stream has closed, which may come after the failing write.
        EXPECT_EQ(hata.rfind("akış durduruldu", 0), 0u) << hata;
    });
}

// A write round's packets go in one system call: in their order, each once, the rest kept for
// the socket from the first it refused, and a packet it rejects for good lost alone.
TEST(Tasima, BatchedSendsKeepTheOrderAndStopAtAFullSocket) {
    struct Yanit {
        int sonuc;  // what the call returns
        int hata;   // errno with -1
    };
    struct Durum {
        const char* ad;
        std::size_t sayi;
        std::vector<Yanit> yanitlar;
        std::size_t biten;
        std::vector<std::size_t> baslar;  // where each call started
    };
    const std::vector<Durum> durumlar = {
        {"all at once", 5, {{5, 0}}, 5, {0}},
        {"taken in parts", 5, {{3, 0}, {2, 0}}, 5, {0, 3}},
        {"full socket after two", 5, {{2, 0}, {-1, EAGAIN}}, 2, {0, 2}},
        {"full at once", 4, {{-1, EWOULDBLOCK}}, 0, {0}},
        {"no buffers counts as full", 3, {{1, 0}, {-1, ENOBUFS}}, 1, {0, 1}},
        {"a rejected packet is lost alone", 4, {{1, 0}, {-1, EMSGSIZE}, {2, 0}}, 4, {0, 1, 2}},
        {"nothing to send", 0, {}, 0, {}},
    };
    for (const Durum& d : durumlar) {
        std::size_t cagri = 0;
        std::vector<std::size_t> baslar;
        const std::size_t biten = tasima_ic::sirayla_gonder(d.sayi, [&](std::size_t bas, std::size_t adet) {
            EXPECT_EQ(bas + adet, d.sayi) << d.ad << ": every call offers all that is left";
            baslar.push_back(bas);
            if (cagri >= d.yanitlar.size()) {
                ADD_FAILURE() << d.ad << ": a call more than expected";
                return int(adet);
            }
            const Yanit y = d.yanitlar[cagri++];
            if (y.sonuc < 0) errno = y.hata;
            return y.sonuc;
        });
        EXPECT_EQ(biten, d.biten) << d.ad;
        EXPECT_EQ(baslar, d.baslar) << d.ad;
    }
}

TEST(Tasima, OneMegabyteUnitStreamArrivesIntact) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        Baytlar veri = rastgele_bayt(1 << 20, 1);
        QuicAkisi a = co_await c.sunucu.tek_yonlu_ac();
        co_await a.yaz(veri);
        a.bitir();
        QuicAkisi b = co_await c.istemci.tek_yonlu_kabul();
        EXPECT_EQ(co_await b.sona_kadar_oku(2 << 20), veri);
    });
}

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

// A long session opens a unit stream 30 times a second; once read and let go, nothing of ours
// stays behind for it (the QUIC library keeps its own record of each, counted apart). One
// thread, so the main heap sees every allocation.
TEST(Tasima, ReadStreamsOfThePeerLeaveNothingOfOursBehind) {
    auto yigin = [] {
        const auto m = mallinfo2();
        // The library's larger blocks live in the transport's own page pool, not on this heap.
        return std::int64_t(m.uordblks + m.hblkhd + kutuphane_havuz_bellegi());
    };
    if (yigin() == 0) GTEST_SKIP() << "this allocator reports no heap figures";
    kos(
        [&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto s = sunucu(ex);
            auto i = istemci(ex);
            Cift c = co_await baglan(s, i);
            auto akislar = [&](int n) -> asio::awaitable<void> {
                auto gonder = [&]() -> asio::awaitable<void> {
                    const Baytlar b(2000, 7);
                    for (int k = 0; k < n; ++k) {
                        QuicAkisi a = co_await c.sunucu.tek_yonlu_ac();
                        co_await a.yaz(b);
                        a.bitir();
                    }
                };
                auto al = [&]() -> asio::awaitable<void> {
                    for (int k = 0; k < n; ++k) {
                        QuicAkisi a = co_await c.istemci.tek_yonlu_kabul();
                        co_await a.sona_kadar_oku(1 << 20);
                    }
                };
                co_await (gonder() && al());
            };
            co_await akislar(2000);  // tables, caches and the heap reach their size
            const std::int64_t y0 = yigin(), k0 = std::int64_t(kutuphane_bellegi());
            constexpr int N = 3000;
            co_await akislar(N);
            const double bizim = double((yigin() - y0) - (std::int64_t(kutuphane_bellegi()) - k0)) / N;
            EXPECT_LT(bizim, 16.0) << "bytes per stream";
            c.istemci.kapat(0, "bitti");
        },
        1);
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

TEST(Tasima, DatagramsBothWaysWithinTheCurrentLimit) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        for (auto [gonderen, alan] : {std::pair{&c.istemci, &c.sunucu}, std::pair{&c.sunucu, &c.istemci}}) {
            std::size_t az = gonderen->azami_datagram();
            EXPECT_GE(az, 1100u);
            EXPECT_LE(az, 1452u);
            Baytlar d = rastgele_bayt(az, 4);
            gonderen->datagram_gonder(d);
            EXPECT_EQ(co_await alan->datagram_al(), d);
            Baytlar fazla(az + 1);
            EXPECT_THROW(gonderen->datagram_gonder(fazla), Hata);
        }
    });
}

TEST(Tasima, ApplicationCloseCodeAndReasonReachThePeer) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        QuicAkisi a = co_await c.istemci.cift_yonlu_ac();
        co_await a.yaz(sp("x"));
        // A read that waits when the close arrives fails with the close reason.
        std::string okuma_hatasi;
        auto bekleyen = [&]() -> asio::awaitable<void> {
            std::uint8_t b[8];
            try {
                co_await a.oku(b);
            } catch (const Hata& h) {
                okuma_hatasi = h.metin();
            }
        };
        auto kapatan = [&]() -> asio::awaitable<void> {
            QuicAkisi karsi = co_await c.sunucu.cift_yonlu_kabul();
            c.sunucu.kapat(1, "kesildi");
        };
        co_await (bekleyen() && kapatan());
        KapanisBilgisi k = co_await c.istemci.kapanis_bekle();
        EXPECT_EQ(k.tur, KapanisBilgisi::Tur::uygulama);
        EXPECT_TRUE(k.uzaktan);
        EXPECT_EQ(k.kod, 1u);
        EXPECT_EQ(k.neden, "kesildi");
        EXPECT_EQ(okuma_hatasi, k.metin());
        EXPECT_NE(k.metin().find("kesildi"), std::string::npos);
        auto yerel = c.sunucu.kapanis();
        EXPECT_TRUE(yerel && !yerel->uzaktan);
        if (!yerel) co_return;
        EXPECT_EQ(yerel->neden, "kesildi");
        EXPECT_THROW(co_await c.istemci.tek_yonlu_ac(), Hata);
    });
}

TEST(Tasima, DataSentBeforeTheCloseCanStillBeRead) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        QuicAkisi a = co_await c.istemci.cift_yonlu_ac();
        co_await deger_yaz(a, std::string("merhaba"));
        QuicAkisi karsi = co_await c.sunucu.cift_yonlu_kabul();
        co_await deger_yaz(karsi, std::string("mesgul"));
        karsi.bitir();
        co_await karsi.bitis_bekle();
        c.sunucu.kapat(0, "mesgul");
        co_await c.istemci.kapanis_bekle();
        EXPECT_EQ(co_await deger_oku<std::string>(a), "mesgul");
    });
}

TEST(Tasima, CancelledWaitsStopAndLeaveTheStreamUsable) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        QuicAkisi a = co_await c.istemci.cift_yonlu_ac();
        co_await a.yaz(sp("a"));
        QuicAkisi karsi = co_await c.sunucu.cift_yonlu_kabul();
        std::uint8_t b[1];
        EXPECT_EQ(co_await karsi.oku(b), 1u);
        // Each of these waits loses against a short timer.
        auto r1 = co_await (karsi.oku(b) || uyu(20ms));
        EXPECT_EQ(r1.index(), 1u);
        auto r2 = co_await (c.sunucu.datagram_al() || uyu(20ms));
        EXPECT_EQ(r2.index(), 1u);
        auto r3 = co_await (s.kabul() || uyu(20ms));
        EXPECT_EQ(r3.index(), 1u);
        auto r4 = co_await (c.sunucu.kapanis_bekle() || uyu(20ms));
        EXPECT_EQ(r4.index(), 1u);
        co_await a.yaz(sp("b"));
        EXPECT_EQ(co_await karsi.oku(b), 1u);
        EXPECT_EQ(b[0], 'b');
    });
}

TEST(Tasima, SharedWriterKeepsFramesWhole) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        QuicAkisi kontrol = co_await c.istemci.cift_yonlu_ac();
        AsenkronKilit yazici(ex);
        constexpr int GOREV = 4, CERCEVE = 50;
        auto gorev = [&](int g) -> asio::awaitable<void> {
            for (int k = 0; k < CERCEVE; ++k) {
                auto tut = co_await yazici.kilitle();
                co_await deger_yaz(kontrol, std::string(3000 + g, static_cast<char>('a' + g)));
            }
        };
        co_await (gorev(0) && gorev(1) && gorev(2) && gorev(3));
        kontrol.bitir();
        QuicAkisi karsi = co_await c.sunucu.cift_yonlu_kabul();
        int sayi[GOREV] = {};
        for (int k = 0; k < GOREV * CERCEVE; ++k) {
            std::string m = co_await deger_oku<std::string>(karsi);
            int g = m[0] - 'a';
            EXPECT_TRUE(g >= 0 && g < GOREV);
            if (g < 0 || g >= GOREV) co_return;
            EXPECT_EQ(m, std::string(3000 + g, static_cast<char>('a' + g)));
            ++sayi[g];
        }
        for (int g = 0; g < GOREV; ++g) EXPECT_EQ(sayi[g], CERCEVE);
    });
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

TEST(Tasima, CiftYonluUcRoles) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        udp::socket ss(ex, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        udp::socket is(ex, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        QuicUcu s = cift_yonlu_uc(std::move(ss), true);
        QuicUcu i = cift_yonlu_uc(std::move(is), false);
        Cift c = co_await baglan(s, i);
        EXPECT_EQ(c.sunucu.alpn(), OTURUM_ALPN);
        EXPECT_THROW(co_await quic_baglan(s, geri_dongu(i)), Hata);
        EXPECT_THROW(co_await i.kabul(), Hata);
    });
}

TEST(Tasima, TwentyConnectionsOnOneServerEndpoint) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        constexpr int N = 20;
        std::atomic<int> bitenler = 0;
        auto yankici = [&]() -> asio::awaitable<void> {
            QuicBaglantisi b = co_await s.kabul();
            QuicAkisi a = co_await b.cift_yonlu_kabul();
            std::string m = co_await deger_oku<std::string>(a);
            co_await deger_yaz(a, m + "!");
            a.bitir();
            co_await b.kapanis_bekle();
            ++bitenler;
        };
        for (int k = 0; k < N; ++k) asio::co_spawn(ex, yankici(), asio::detached);
        std::vector<QuicUcu> uclar;
        std::vector<QuicBaglantisi> baglantilar(N);  // one slot per task: the tasks run on two threads
        for (int k = 0; k < N; ++k) uclar.push_back(istemci(ex));
        auto tek = [&](int k) -> asio::awaitable<void> {
            QuicBaglantisi b = co_await quic_baglan(uclar[k], geri_dongu(s));
            QuicAkisi a = co_await b.cift_yonlu_ac();
            co_await deger_yaz(a, std::to_string(k));
            EXPECT_EQ(co_await deger_oku<std::string>(a), std::to_string(k) + "!");
            baglantilar[k] = b;
        };
        co_await (tek(0) && tek(1) && tek(2) && tek(3) && tek(4) && tek(5) && tek(6) && tek(7) && tek(8) && tek(9) &&
                  tek(10) && tek(11) && tek(12) && tek(13) && tek(14) && tek(15) && tek(16) && tek(17) && tek(18) &&
                  tek(19));
        for (auto& b : baglantilar) {
            EXPECT_TRUE(b.gecerli());
            if (b.gecerli()) b.kapat(0, "bitti");
        }
        // No task may outlive the test's io_context with a connection in hand.
        while (bitenler < N) co_await uyu(5ms);
    });
}

TEST(Tasima, GarbageDatagramsDoNotDisturbLiveConnections) {
    kos([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto s = sunucu(ex);
        auto i = istemci(ex);
        Cift c = co_await baglan(s, i);
        QuicAkisi a = co_await c.istemci.cift_yonlu_ac();
        co_await a.yaz(sp("1"));
        QuicAkisi karsi = co_await c.sunucu.cift_yonlu_kabul();
        udp::socket cop(ex, udp::endpoint(udp::v4(), 0));
        std::mt19937 r(5);
        for (std::size_t boy : {0u, 1u, 5u, 40u, 1200u, 1500u}) {
            for (int tur = 0; tur < 3; ++tur) {
                Baytlar b = rastgele_bayt(boy, r());
                if (!b.empty()) b[0] = tur == 0 ? 0x40 : tur == 1 ? 0xC0 : b[0];  // short and long headers
                co_await cop.async_send_to(asio::buffer(b), geri_dongu(s), asio::use_awaitable);
                co_await cop.async_send_to(asio::buffer(b), geri_dongu(i), asio::use_awaitable);
            }
        }
        co_await a.yaz(sp("2"));
        a.bitir();
        EXPECT_EQ(metin(co_await karsi.sona_kadar_oku(10)), "12");
        EXPECT_FALSE(c.istemci.kapanis());
        EXPECT_FALSE(c.sunucu.kapanis());
    });
}

namespace {

// An endpoint closed by a thread of its own while its runtime threads take datagrams: the close
// and the receive wait never touch the socket at the same time.
TEST(Tasima, AnEndpointClosedFromAnotherThreadWhileDatagramsArrive) {
    std::mt19937 r(11);
    for (int tur = 0; tur < 400; ++tur) {
        asio::io_context io;
        auto is = asio::make_work_guard(io);
        std::thread a([&] { io.run(); }), b([&] { io.run(); });
        QuicUcu u = sunucu(io.get_executor());
        const udp::endpoint hedef = geri_dongu(u);
        std::atomic<bool> dur = false;
        std::thread yagmur([&] {
            asio::io_context yerel;
            udp::socket s(yerel, udp::endpoint(udp::v4(), 0));
            const Baytlar cop = rastgele_bayt(1200, 3);
            asio::error_code ec;
            while (!dur) s.send_to(asio::buffer(cop), hedef, 0, ec);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(r() % 800));
        u.kapat();
        u = QuicUcu();
        dur = true;
        yagmur.join();
        is.reset();
        io.stop();
        a.join();
        b.join();
    }
}

}  // namespace

TEST(Tasima, ServerEndpointsSharingAPortKeepEachConnectionOnTheOneThatTookIt) {
    // The ids an endpoint of a group makes name it, whatever the random bytes were.
    for (std::uint8_t boy : {2, 3, 4, 7, 8})
        for (std::uint8_t sira = 0; sira < boy; ++sira) {
            udp::socket s(asio::system_executor{});
            tasima_ic::Uc u(std::move(s));
            u.grup_sirasi = sira;
            u.grup_boyu = boy;
            for (int i = 0; i < 200; ++i) {
                std::uint8_t cid[tasima_ic::CID_UZUNLUGU];
                u.cid_uret(cid, sizeof cid);
                ASSERT_EQ(cid[0] % boy, sira) << int(boy) << " " << int(cid[0]);
            }
        }

    constexpr int UC = 4, N = 24;
    std::vector<std::unique_ptr<asio::io_context>> baglamlar;
    std::vector<std::thread> isler;
    std::atomic<int> kabuller[UC] = {};
    std::atomic<int> bitenler = 0;
    kos([&](asio::any_io_executor ex) -> asio::awaitable<void> {
        std::vector<asio::any_io_executor> yurutuculer{ex};
        for (int i = 1; i < UC; ++i) {
            baglamlar.push_back(std::make_unique<asio::io_context>(1));
            yurutuculer.push_back(baglamlar.back()->get_executor());
        }
        // Every caller is first sent a Retry: the id it names must bring its next Initial, with the
        // token only that endpoint can read, back to the endpoint that sent it.
        auto y = sunucu_yapilandir(OTURUM_ALPN);
        y.ayarlar.dogrulama_esigi = 0;
        auto uclar = sunucu_uclari(yurutuculer, {asio::ip::make_address("127.0.0.1"), 0}, y);
        EXPECT_EQ(uclar.size(), std::size_t(UC));
        const auto port = uclar[0].yerel_adres().port();
        for (auto& u : uclar) EXPECT_EQ(u.yerel_adres().port(), port);
        // The port is the group's alone: neither a lone endpoint nor a second group gets in.
        EXPECT_THROW(sunucu_ucu(ex, {asio::ip::make_address("127.0.0.1"), port}, sunucu_yapilandir(OTURUM_ALPN)), Hata);
        EXPECT_THROW(sunucu_uclari(yurutuculer, {asio::ip::make_address("127.0.0.1"), port}, sunucu_yapilandir(OTURUM_ALPN)),
                     Hata);

        // Each endpoint answers on its own thread with its place: a packet that reached another
        // one would not belong to any connection there, and the exchange would fail.
        auto yankici = [&](int i) -> asio::awaitable<void> {
            auto bu = co_await asio::this_coro::executor;
            for (;;) {
                QuicBaglantisi b;
                try {
                    b = co_await uclar[i].kabul();
                } catch (const Hata&) {
                    co_return;
                }
                ++kabuller[i];
                asio::co_spawn(
                    bu,
                    [&, i, b]() mutable -> asio::awaitable<void> {
                        try {
                            QuicAkisi a = co_await b.cift_yonlu_kabul();
                            for (int tur = 0; tur < 2; ++tur) {
                                std::string m = co_await deger_oku<std::string>(a);
                                co_await deger_yaz(a, m + "@" + std::to_string(i));
                            }
                            co_await b.kapanis_bekle();
                        } catch (const Hata&) {
                        }
                        ++bitenler;
                    },
                    asio::detached);
            }
        };
        for (int i = 0; i < UC; ++i) asio::co_spawn(yurutuculer[i], yankici(i), asio::detached);
        for (auto& b : baglamlar) isler.emplace_back([&b] { b->run(); });

        // Each client goes through a NAT of its own that moves it to a new port after the
        // first exchange: the system's spread by address would hand most of them to another
        // endpoint of the group, which knows nothing of the connection.
        struct Nat {
            explicit Nat(asio::any_io_executor ex) : ic(ex), dis{udp::socket(ex), udp::socket(ex)} {
                const udp::endpoint y(asio::ip::make_address("127.0.0.1"), 0);
                ic.open(udp::v4());
                ic.bind(y);
                for (auto& d : dis) d.open(udp::v4()), d.bind(y);
            }
            udp::socket ic;
            udp::socket dis[2];
            udp::endpoint istemci;
            int yeni = 0;  // which outer port carries the client's packets
        };
        auto nat_ic = [](Nat& n, udp::endpoint hedef) -> asio::awaitable<void> {
            std::array<std::uint8_t, 2048> t;
            for (;;) {
                std::size_t m = co_await n.ic.async_receive_from(asio::buffer(t), n.istemci, asio::use_awaitable);
                co_await n.dis[n.yeni].async_send_to(asio::buffer(t.data(), m), hedef, asio::use_awaitable);
            }
        };
        auto nat_dis = [](Nat& n, int i) -> asio::awaitable<void> {
            std::array<std::uint8_t, 2048> t;
            for (;;) {
                std::size_t m = co_await n.dis[i].async_receive(asio::buffer(t), asio::use_awaitable);
                co_await n.ic.async_send_to(asio::buffer(t.data(), m), n.istemci, asio::use_awaitable);
            }
        };
        std::vector<QuicUcu> istemciler;
        std::vector<std::unique_ptr<Nat>> natlar;
        for (int k = 0; k < N; ++k) {
            istemciler.push_back(istemci(ex));
            natlar.push_back(std::make_unique<Nat>(ex));
            auto& n = *natlar.back();
            asio::co_spawn(ex, nat_ic(n, geri_dongu(uclar[0])), asio::detached);
            for (int i = 0; i < 2; ++i) asio::co_spawn(ex, nat_dis(n, i), asio::detached);
        }
        std::atomic<int> tamam = 0;
        auto tek = [&](int k) -> asio::awaitable<void> {
            QuicBaglantisi b =
                co_await quic_baglan(istemciler[k], {asio::ip::make_address("127.0.0.1"), natlar[k]->ic.local_endpoint().port()});
            QuicAkisi a = co_await b.cift_yonlu_ac();
            std::string ilk;
            for (int tur = 0; tur < 2; ++tur) {
                co_await deger_yaz(a, std::to_string(k));
                std::string y = co_await deger_oku<std::string>(a);
                EXPECT_EQ(y.substr(0, y.find('@')), std::to_string(k));
                // The same endpoint answered from the new port.
                if (tur == 0) ilk = y;
                else EXPECT_EQ(y, ilk);
                natlar[k]->yeni = 1;
            }
            b.kapat(0, "bitti");
            ++tamam;
        };
        for (int k = 0; k < N; ++k) asio::co_spawn(ex, tek(k), asio::detached);
        for (int i = 0; i < 500 && (tamam < N || bitenler < N); ++i) co_await uyu(10ms);
        EXPECT_EQ(tamam.load(), N);
        EXPECT_EQ(bitenler.load(), N);
        int toplam = 0, kullanilan = 0;
        for (auto& k : kabuller) toplam += k, kullanilan += k > 0;
        EXPECT_EQ(toplam, N);
        // 24 connections over four endpoints: all on one would mean the kernel spread nothing.
        EXPECT_GE(kullanilan, 2);
        for (auto& u : uclar) u.kapat();
        for (auto& n : natlar) {
            asio::error_code ec;
            n->ic.close(ec);
            for (auto& d : n->dis) d.close(ec);
        }
        co_await uyu(10ms);
    }, 1);
    for (auto& b : baglamlar) b->stop();
    for (auto& t : isler) t.join();
}

namespace {

// A server endpoint on a thread of its own, for callers driven from the test's thread.
struct AyriSunucu {
    explicit AyriSunucu(TasimaAyarlari a) : is(io.get_executor()) {
        uc = sunucu(io.get_executor(), OTURUM_ALPN, a);
        t = std::thread([this] { io.run(); });
    }
    ~AyriSunucu() {
        uc.kapat();
        is.reset();
        io.stop();
        t.join();
    }
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is;
    QuicUcu uc;
    std::thread t;
};

std::vector<asio::ip::address> geri_dongu_adresleri(int ilk, int n) {
    std::vector<asio::ip::address> r;
    for (int i = 0; i < n; ++i) r.push_back(asio::ip::make_address("127.0.0." + std::to_string(ilk + i)));
    return r;
}

TasimaAyarlari kucuk_sinirlar() {
    TasimaAyarlari a = guvensiz_tasima_ayarlari();
    a.dogrulama_esigi = 4;
    a.yarim_acik_siniri = 24;
    a.adres_basina_yarim_acik = 8;
    return a;
}

}  // namespace

// Callers that never finish their handshakes: past the threshold a silent one gets a Retry and
// costs nothing; one that answers it is held, 8 from one address and 24 in all, the oldest giving
// way; and a real client still connects through all of it.
TEST(Tasima, HalfOpenCallersAreAskedForTheirAddressAndCappedPerAddressAndInAll) {
    AyriSunucu s(kucuk_sinirlar());
    const udp::endpoint hedef = geri_dongu(s.uc);
    // Sources 0-3 flood, 4 only shows when the server has handled what came before it: the
    // server reads one socket in order, so the answer to 4 comes after every earlier answer.
    test::YarimAcikArayan sessiz(geri_dongu_adresleri(2, 1), hedef, false);
    test::YarimAcikArayan yanitlayan(geri_dongu_adresleri(3, 5), hedef, true);
    auto islendi = [&] {
        yanitlayan.gonder(4);
        return yanitlayan.retry_yaniti(4, 10'000).has_value();
    };

    for (int i = 0; i < 50; ++i) sessiz.gonder();
    ASSERT_TRUE(islendi());
    EXPECT_EQ(s.uc.yarim_acik_sayisi(), 4u) << "only the threshold's worth without a proven address";

    // One address that answers every Retry.
    for (int i = 0; i < 30; ++i) yanitlayan.gonder(0);
    for (int i = 0; i < 30; ++i) {
        auto p = yanitlayan.retry_yaniti(0, 10'000);
        ASSERT_TRUE(p) << i;
        yanitlayan.ham_gonder(0, *p);
    }
    ASSERT_TRUE(islendi());
    // The silent ones are the oldest of all, but each address first gives way to itself.
    EXPECT_EQ(s.uc.yarim_acik_sayisi(), 4u + 8u);

    // Three more addresses: 24 in all.
    for (std::size_t k : {1, 2, 3})
        for (int i = 0; i < 10; ++i) yanitlayan.gonder(k);
    for (std::size_t k : {1, 2, 3})
        for (int i = 0; i < 10; ++i) {
            auto p = yanitlayan.retry_yaniti(k, 10'000);
            ASSERT_TRUE(p) << k << " " << i;
            yanitlayan.ham_gonder(k, *p);
        }
    ASSERT_TRUE(islendi());
    EXPECT_EQ(s.uc.yarim_acik_sayisi(), 24u);

    // A real caller from its own address goes through the Retry and completes its handshake.
    kos([&](asio::any_io_executor ex) -> asio::awaitable<void> {
        QuicUcu i = istemci(ex);
        QuicBaglantisi c = co_await quic_baglan(i, hedef);
        QuicBaglantisi karsi = co_await s.uc.kabul();
        QuicAkisi soru = co_await c.cift_yonlu_ac();
        co_await deger_yaz(soru, std::string("merhaba"));
        QuicAkisi gelen = co_await karsi.cift_yonlu_kabul();
        EXPECT_EQ(co_await deger_oku<std::string>(gelen), "merhaba");
        c.kapat(0, "");
    });
    EXPECT_LE(s.uc.yarim_acik_sayisi(), 24u);
}

// A token proves an address only where and while it was given: one sent from another address,
// one past its lifetime and one made up get neither a connection nor any answer.
TEST(Tasima, RetryTokensAreRefusedWhenForgedExpiredOrFromAnotherAddress) {
    TasimaAyarlari a = kucuk_sinirlar();
    a.dogrulama_esigi = 0;
    a.jeton_omru = 300ms;
    AyriSunucu s(a);
    // 0 and 1 share an address (another port is another address too), 2 is another address.
    std::vector<asio::ip::address> kaynaklar = geri_dongu_adresleri(2, 1);
    kaynaklar.push_back(kaynaklar[0]);
    kaynaklar.push_back(asio::ip::make_address("127.0.0.3"));
    test::YarimAcikArayan p(kaynaklar, geri_dongu(s.uc), true);
    // What the server makes of a packet shows in the answer to a later one from source 0.
    auto sonra_yanit_var = [&](std::size_t kaynak) {
        p.gonder(0);
        EXPECT_TRUE(p.retry_yaniti(0, 10'000));
        return p.yanit_geldi_mi(kaynak, 0);
    };

    // The token as it came, from its own socket: the server answers and holds the caller.
    p.gonder(0);
    auto dogru = p.retry_yaniti(0, 10'000);
    ASSERT_TRUE(dogru);
    p.ham_gonder(0, *dogru);
    EXPECT_TRUE(p.yanit_geldi_mi(0, 10'000));
    EXPECT_EQ(s.uc.yarim_acik_sayisi(), 1u);

    for (std::size_t baska : {1, 2}) {
        SCOPED_TRACE(baska);
        p.gonder(0);
        auto paket = p.retry_yaniti(0, 10'000);
        ASSERT_TRUE(paket);
        p.ham_gonder(baska, *paket);
        EXPECT_FALSE(sonra_yanit_var(baska));
        EXPECT_EQ(s.uc.yarim_acik_sayisi(), 1u);
    }

    Baytlar sahte(100);
    tasima_ic::rastgele(sahte.data(), sahte.size());
    sahte[0] = NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY;
    p.jetonla_gonder(1, test::YarimAcikArayan::rastgele_cid(), sahte);
    EXPECT_FALSE(sonra_yanit_var(1));

    // Past its lifetime: the wait is the token's age itself.
    p.gonder(1);
    auto eski = p.retry_yaniti(1, 10'000);
    ASSERT_TRUE(eski);
    std::this_thread::sleep_for(a.jeton_omru + 100ms);
    p.ham_gonder(1, *eski);
    EXPECT_FALSE(sonra_yanit_var(1));
    EXPECT_EQ(s.uc.yarim_acik_sayisi(), 1u);
}
