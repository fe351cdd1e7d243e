// TLS over QUIC on real loopback UDP: the transport's settings, certificates, ALPN and the
// exporter.
#include "tasima/tasima.hpp"

#include <gtest/gtest.h>

#include "temel/hata.hpp"
#include "mesaj/mesaj.hpp"
#include "cekirdek/test/destek/quic_cifti.hpp"

using namespace cekirdek;
using namespace cekirdek::test::quic;
using namespace std::chrono_literals;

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
