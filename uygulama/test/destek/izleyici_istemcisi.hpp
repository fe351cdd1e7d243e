// A small viewer for tests: connects over QUIC, runs the viewer's handshake, reads the host's
// answer (BaglantiYaniti) and, after an acceptance, the rest of it up to CtrlAltDelDurumu, then
// closes.
#pragma once

#include <array>
#include <optional>
#include <vector>
#include <string>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "oturum/oturum.hpp"

struct IzleyiciSonucu {
    std::optional<cekirdek::ElSikismaSonucu> el_sikisma;
    std::optional<cekirdek::BaglantiYaniti> yanit;
    std::optional<std::uint32_t> onay_bekleme;  // the seconds of OnayBeklemesi, when it came
    std::string hata;
};

inline cekirdek::BaglananElSikismaGirdisi izleyici_girdisi(std::string sifre) {
    cekirdek::BaglananElSikismaGirdisi g;
    g.gorunen_ad = "Destek";
    g.klavye_duzeni = "en-us";
    g.kimlik_anahtari = std::make_shared<const cekirdek::ImzaAnahtari>(cekirdek::imza_anahtari_uret());
    g.girilen_sifre = std::move(sifre);
    return g;
}

// Over `uc` when given (a rendezvous socket), else a new client endpoint. After an acceptance the
// input events go on an input stream, finished and acknowledged before the close. With
// `kapanana_dek` an accepted viewer stays until the host ends the session (its `hata` then says how).
inline asio::awaitable<IzleyiciSonucu> izleyici_baglan(asio::ip::udp::endpoint adres, cekirdek::BaglananElSikismaGirdisi g,
                                                       std::optional<cekirdek::QuicUcu> uc = std::nullopt,
                                                       std::vector<cekirdek::GirdiOlayi> girdiler = {},
                                                       bool kapanana_dek = false) {
    IzleyiciSonucu s;
    cekirdek::QuicBaglantisi b;
    try {
        // Not one conditional expression: g++ 12 destroys a temporary of a statement with co_await twice.
        auto ex = co_await asio::this_coro::executor;
        cekirdek::QuicUcu u;
        if (uc) u = *uc;
        else u = cekirdek::oturum_istemci_ucu(ex);
        b = co_await cekirdek::quic_baglan(u, adres);
        cekirdek::QuicAkisi akis = co_await b.cift_yonlu_ac();
        const cekirdek::Anahtar32 disa = cekirdek::tls_disa_aktar(b);
        s.el_sikisma = co_await cekirdek::baglanan_el_sikisma(akis, akis, g, disa);
        for (;;) {
            cekirdek::OturumMesaji m = co_await cekirdek::mesaj_oku(akis);
            if (auto* o = std::get_if<cekirdek::OnayBeklemesi>(&m)) s.onay_bekleme = o->saniye;
            if (auto* y = std::get_if<cekirdek::BaglantiYaniti>(&m)) {
                s.yanit = *y;
                if (!y->kabul) break;
                b.alma_sinirlarini_ac();  // as the viewer does once accepted
            }
            if (std::holds_alternative<cekirdek::CtrlAltDelDurumu>(m) && !kapanana_dek) break;
        }
        if (s.yanit && s.yanit->kabul && !girdiler.empty()) {
            cekirdek::QuicAkisi girdi = co_await b.tek_yonlu_ac();
            const std::array<std::uint8_t, 1> tur{0};
            co_await girdi.yaz(tur);
            for (const auto& o : girdiler) co_await cekirdek::deger_yaz(girdi, o);
            girdi.bitir();
            co_await girdi.bitis_bekle();
        }
    } catch (const std::exception& e) {
        s.hata = e.what();
    }
    if (b.gecerli()) {
        b.kapat(0, "bitti");
        // The close goes out from the endpoint's socket; a moment for it before both go.
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
        co_await t.async_wait(asio::use_awaitable);
    }
    co_return s;
}
