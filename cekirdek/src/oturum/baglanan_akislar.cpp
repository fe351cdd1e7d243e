// The viewer session's tasks: incoming streams and datagrams, and the senders of the window's
// messages, input, uploads and round trip.
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "oturum/baglanan.hpp"

namespace cekirdek {

// ---------------------------------------------------------------- incoming units

asio::awaitable<void> baglanan_akislari_kabul(QuicBaglantisi baglanti, KanalGonderici<GelenBirim> birimler,
                                              std::shared_ptr<OturumOrtagi> o) {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
        QuicAkisi akis;
        try {
            akis = co_await baglanti.tek_yonlu_kabul();
        } catch (const std::exception&) {
            co_return;
        }
        asio::co_spawn(ex, baglanan_akis_gorevi(std::move(akis), birimler, o), asio::detached);
    }
}

asio::awaitable<void> baglanan_akis_gorevi(QuicAkisi akis, KanalGonderici<GelenBirim> birimler,
                                           std::shared_ptr<OturumOrtagi> o) {
    std::uint8_t tur = 0;
    try {
        if (co_await akis.oku(std::span<std::uint8_t>(&tur, 1)) == 0) co_return;
    } catch (const std::exception&) {
        co_return;
    }
    if (tur == std::uint8_t(AkisTuru::Dosya)) {
        // A file may take long; it holds no place in the unit channel meanwhile.
        birimler.birak();
        co_await dosya_al(std::move(akis), std::move(o));
        co_return;
    }
    if (tur != std::uint8_t(AkisTuru::Video) && tur != std::uint8_t(AkisTuru::Karo)) co_return;
    AkisBirimi b;
    try {
        // The buffer grows as the payload arrives: an announced length costs nothing up front.
        b = co_await birim_oku(akis);
    } catch (const std::exception&) {
        co_return;
    }
    GelenBirim birim;
    birim.veri = std::move(b.yuk);
    birim.baslik = b.baslik;
    birim.kaynak = KAYNAK_AKIS;
    birim.karo = tur == std::uint8_t(AkisTuru::Karo);
    co_await birimler.gonder(std::move(birim));
}

std::optional<GelenBirim> datagram_birimi(std::span<const std::uint8_t> d) {
    const bool karo = d.size() >= 2 && d[0] == 0xFF && d[1] == 0xFF;
    if (karo) d = d.subspan(2);
    std::optional<DatagramBirimi> c = datagram_coz(d);
    if (!c) return std::nullopt;
    GelenBirim b;
    b.veri.assign(c->yuk.begin(), c->yuk.end());
    b.baslik = c->baslik;
    b.kaynak = KAYNAK_DATAGRAM;
    b.karo = karo;
    return b;
}

asio::awaitable<void> datagram_pompasi(QuicBaglantisi baglanti, KanalGonderici<GelenBirim> birimler) {
    for (;;) {
        Baytlar d;
        try {
            d = co_await baglanti.datagram_al();
        } catch (const std::exception&) {
            co_return;
        }
        std::optional<GelenBirim> b = datagram_birimi(d);
        // A unit the loop no longer takes is dropped; only a failed read ends the pump.
        if (b) co_await birimler.gonder(std::move(*b));
    }
}

// ---------------------------------------------------------------- dispatcher and senders

PanoOgesi pano_ogesi(const PanoVerisi& v) {
    if (auto* m = std::get_if<PanoMetni>(&v)) return Metin{m->metin};
    return Resim{std::get<PanoResmi>(v).bayt};
}

asio::awaitable<void> baglanan_gonderici(KanalAlici<OturumMesaji> giden, std::shared_ptr<MesajYazici> yazici,
                                         std::shared_ptr<Istenenler> istenenler) {
    // A request too large for one frame (a download of very many paths) loses only itself.
    while (std::optional<OturumMesaji> m = co_await giden.al()) {
        // Noted first: the answer may come before the write returns.
        if (istenenler) istek_kaydet(*istenenler, *m);
        if (!co_await sigarsa_yaz(*yazici, *m, "pencere")) co_return;
    }
}

asio::awaitable<void> baglanan_akis_ac(QuicBaglantisi baglanti, KanalAlici<GirdiOlayi> girdi) {
    QuicAkisi akis;
    try {
        akis = co_await baglanti.tek_yonlu_ac();
        akis.oncelik_ata(GIRDI_ONCELIGI);
        const std::uint8_t tur = std::uint8_t(AkisTuru::Girdi);
        co_await akis.yaz(std::span<const std::uint8_t>(&tur, 1));
    } catch (const std::exception&) {
        co_return;
    }
    while (std::optional<GirdiOlayi> olay = co_await girdi.al()) {
        const Baytlar govde = kodla(*olay);
        try {
            co_await cerceve_yaz(akis, std::span<const std::uint8_t>(govde));
        } catch (const std::exception&) {
            co_return;
        }
    }
}

asio::awaitable<void> baglanan_secilenleri_gonder(std::shared_ptr<SinirsizKanal<YuklemeIstegi>> secimler,
                                                  std::shared_ptr<OturumOrtagi> o) {
    while (std::optional<YuklemeIstegi> istek = co_await secimler->al())
        co_await secilenleri_gonder(o, std::move(istek->dosyalar), std::move(istek->klasor), false);
}

std::uint32_t rtt_milisaniye(std::chrono::nanoseconds rtt) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count();
    if (ms <= 0) return 0;
    constexpr auto azami = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint64_t>(ms) > azami ? azami : static_cast<std::uint32_t>(ms);
}

asio::awaitable<void> baglanan_zamanlayici(QuicBaglantisi baglanti, std::shared_ptr<std::atomic<std::uint32_t>> hucre) {
    using namespace std::chrono_literals;
    while (!baglanti.kapanis()) {
        hucre->store(rtt_milisaniye(baglanti.rtt()));
        // Wakes at the close as well, so that the task does not outlive the connection by 500 ms.
        if (co_await sureyle(baglanti.kapanis_bekle(), 500ms)) co_return;
    }
}

}  // namespace cekirdek
