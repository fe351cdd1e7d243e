#include "arayuz/gorev.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "pano/pano.hpp"
#include "dosya/dosya.hpp"
#include "kayit/veri.hpp"

namespace uygulama::arayuz {

namespace {

struct Gonderen {
    std::shared_ptr<OlayKanali> kanal;
    std::shared_ptr<Baglam> baglam;
    void operator()(ArayuzOlayi o) const { olay_gonder(*kanal, *baglam, std::move(o)); }
};

Gonderen gonderen(const AnaPencere& p) { return {p.olay_gonderici, p.baglam}; }

asio::awaitable<void> boru_pompasi(Gonderen g, std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> kanal) {
    for (;;) {
        auto b = co_await kanal->al();
        if (!b) co_return;
        if (std::holds_alternative<cekirdek::YetkiyleYeniden>(*b)) {
            // The elevated copy takes over the window; this one leaves it the screen and the port.
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(800));
            co_await t.async_wait(asio::use_awaitable);
            std::fflush(nullptr);
            ::_exit(0);
        }
        g(HostOlayi{std::move(*b)});
    }
}

asio::awaitable<void> onay_pompasi(Gonderen g, cekirdek::YayinAlicisi<OnayOlayi> abone) {
    for (;;) {
        auto o = co_await abone.al();
        if (o.bitti()) co_return;
        if (!o.deger) continue;  // fell behind: the missed ones are gone
        if (o.deger->geri_cekme()) g(OnayGeriCekildi{o.deger->kimlik});
        else g(OnayIstegi{o.deger->kimlik, o.deger->ad});
    }
}

void is_baslat(std::function<void()> is) {
    try {
        std::thread(std::move(is)).detach();
    } catch (const std::system_error&) {
        std::fputs("iş parçacığı başlatılamadı\n", stderr);
        std::abort();
    }
}

constexpr const char* HENUZ_YOK = "bu sürümde henüz yok";

}  // namespace

void boru_pompasi_baslat(AnaPencere& p, std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> kanal) {
    asio::co_spawn(p.calisma_ortami->io, boru_pompasi(gonderen(p), std::move(kanal)), asio::detached);
}

void onay_pompasi_baslat(AnaPencere& p, OnayMerkezi& merkez) {
    asio::co_spawn(p.calisma_ortami->io, onay_pompasi(gonderen(p), onay_kanalina_abone_ol(merkez)), asio::detached);
}

void defter_isi_yukle(AnaPencere& p) {
    is_baslat([g = gonderen(p), depo = p.defter_deposu] {
        try {
            DefterGorunumu v = depo->ile([](DefterDeposu& d) { return defteri_yenile(d); });
            g(DefterSonucu{std::move(v)});
        } catch (const std::exception& e) {
            g(DefterSonucu{std::string(e.what())});
        }
    });
}

void defter_isi_sifre(AnaPencere& p, const std::string&, const std::string&, const std::string&) {
    gonderen(p)(DefterSonucu{std::string("Şifre adres defterine kaydedilemedi: ") + HENUZ_YOK});
}
void defter_isi_kayit_sil(AnaPencere& p, const std::string&) {
    gonderen(p)(DefterSonucu{std::string("Kayıt silinemedi: ") + HENUZ_YOK});
}
void defter_isi_sube_sil(AnaPencere& p, const std::string&) {
    gonderen(p)(DefterSonucu{std::string("Şube silinemedi: ") + HENUZ_YOK});
}
void guncelleme_kur_isi(AnaPencere& p, const std::string&) {
    gonderen(p)(GuncellemeSonucu{false, std::string("Güncelleme kurulamadı: ") + HENUZ_YOK});
}
void ag_taramasi_baslat(AnaPencere& p) { gonderen(p)(AgSonucu{}); }
void cevrimici_yoklayici_baslat(AnaPencere&) {}
void gecici_sifre_boruya(AnaPencere&) {}

cekirdek::RgbaResim program_simgesi(std::uint32_t boy, bool bagli) {
    cekirdek::RgbaResim r{boy, boy, std::vector<std::uint8_t>(std::size_t(boy) * boy * 4)};
    const float b = float(boy), yaricap = b * 0.22f, kalinlik = b * 0.11f;
    // A rounded accent square with a white ring open to the right, like the mark's ")".
    for (std::uint32_t y = 0; y < boy; ++y) {
        for (std::uint32_t x = 0; x < boy; ++x) {
            const float fx = x + 0.5f, fy = y + 0.5f;
            const float dx = std::max({yaricap - fx, fx - (b - yaricap), 0.f});
            const float dy = std::max({yaricap - fy, fy - (b - yaricap), 0.f});
            const float kose = std::sqrt(dx * dx + dy * dy);
            const float kaplama = std::clamp(yaricap - kose + 0.5f, 0.f, 1.f);
            std::uint8_t* px = &r.pikseller[(std::size_t(y) * boy + x) * 4];
            const float mx = fx - b / 2, my = fy - b / 2;
            const float uzaklik = std::sqrt(mx * mx + my * my);
            const bool halka = std::fabs(uzaklik - b * 0.26f) < kalinlik / 2 && !(mx > 0 && std::fabs(my) < b * 0.12f);
            const bool rozet = bagli && (fx - b * 0.8f) * (fx - b * 0.8f) + (fy - b * 0.2f) * (fy - b * 0.2f) < b * b * 0.02f;
            std::uint8_t cr = 59, cg = 91, cb = 253;
            if (halka) cr = cg = cb = 255;
            if (rozet) cr = 201, cg = 40, cb = 28;
            px[0] = cr, px[1] = cg, px[2] = cb, px[3] = std::uint8_t(std::lround(kaplama * 255));
        }
    }
    return r;
}

void kendi_tepsisini_kur(AnaPencere& p) {
    std::filesystem::path png;
    try {
        png = cekirdek::kullanici_calisma_klasoru() / "norvu-vezarov-tepsi.png";
        const auto b = png_kodla(program_simgesi(32, false));
        if (!b) return;
        atomik_yaz(png, *b, 0600);
    } catch (const std::exception&) {
        return;
    }
    auto secimler = std::make_shared<cekirdek::Kilitli<std::vector<bool>>>();
    auto secim = [secimler, baglam = p.baglam](bool kapat) {
        return [secimler, baglam, kapat] {
            secimler->ile([&](auto& v) { v.push_back(kapat); });
            baglam->yeniden_ciz();
        };
    };
    auto simge = cekirdek::TepsiSimgesi::olustur("norvu-vezarov", "Norvu Vezarov", png,
                                                 {{"Norvu Vezarov'i aç", secim(false)}, {"Kapat", secim(true)}});
    if (!simge) return;
    p.kendi_tepsisi = KendiTepsisi{std::move(secimler), std::move(simge)};
}

bool tepsi_gorunur(const KendiTepsisi& t) { return t.simge && t.simge->gorunur(); }

}  // namespace uygulama::arayuz
