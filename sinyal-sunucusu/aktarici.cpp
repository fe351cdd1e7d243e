#include "sinyal-sunucusu/aktarici.hpp"

#include <asio/buffer.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include "baglanti/sinyal.hpp"

namespace sinyal_sunucusu {

using asio::ip::udp;

bool AktariciDurumu::belirtec_ekle(std::uint64_t belirtec, Saat::time_point simdi) {
    Cift c;
    c.olusturma = c.son_trafik = simdi;
    return ciftler_.try_emplace(belirtec, c).second;
}

std::size_t AktariciDurumu::eslesmis_sayisi() const {
    std::size_t n = 0;
    for (const auto& [b, c] : ciftler_) n += c.eslesti;
    return n;
}

void AktariciDurumu::kaynak_unut(const std::optional<udp::endpoint>& a) {
    if (a) kaynaklar_.erase(*a);
}

void AktariciDurumu::isle(std::span<const std::uint8_t> d, const udp::endpoint& kimden, Saat::time_point simdi,
                          const Gonderici& gonder) {
    if (auto k = cekirdek::katilma_coz(d)) {
        // Unknown tokens get no answer, so the relay cannot be used to reflect traffic.
        auto it = ciftler_.find(k->belirtec);
        if (it == ciftler_.end() || !katilma_siniri_.izin(kimden.address(), simdi)) return;
        Cift& c = it->second;
        auto& taraf = k->host ? c.host : c.izleyici;
        if (taraf != kimden) {
            if (c.eslesti) return;  // a paired side does not move
            // Before pairing a later join replaces the recorded address (NAT rebinding).
            kaynak_unut(taraf);
            if (kaynaklar_.count(kimden)) return;  // this socket already speaks for another pair or side
            taraf = kimden;
            kaynaklar_[kimden] = {k->belirtec, k->host};
        }
        c.son_trafik = simdi;
        auto onay = cekirdek::aktarici_onayi(k->belirtec);
        gonder(onay, kimden);
        if (!c.host || !c.izleyici) return;
        const auto& karsi = k->host ? *c.izleyici : *c.host;
        if (!c.eslesti) {
            c.eslesti = true;
            // Each side learns the other's address once; later only when it asks again.
            auto ha = cekirdek::aday_adresi(k->belirtec, *c.izleyici);
            auto ia = cekirdek::aday_adresi(k->belirtec, *c.host);
            gonder(ha, *c.host);
            gonder(ia, *c.izleyici);
        } else {
            auto a = cekirdek::aday_adresi(k->belirtec, karsi);
            gonder(a, kimden);
        }
        return;
    }
    auto it = kaynaklar_.find(kimden);
    if (it == kaynaklar_.end()) return;
    auto c = ciftler_.find(it->second.first);
    if (c == ciftler_.end() || !c->second.eslesti) return;
    c->second.son_trafik = simdi;
    gonder(d, it->second.second ? *c->second.izleyici : *c->second.host);
}

void AktariciDurumu::temizle(Saat::time_point simdi) {
    for (auto it = ciftler_.begin(); it != ciftler_.end();) {
        const Cift& c = it->second;
        bool bitti = c.eslesti ? simdi - c.son_trafik >= ayarlar_.bosta_suresi
                               : simdi - c.olusturma >= ayarlar_.eslesmeme_suresi;
        if (bitti) {
            kaynak_unut(c.host);
            kaynak_unut(c.izleyici);
            it = ciftler_.erase(it);
        } else {
            ++it;
        }
    }
    katilma_siniri_.temizle(simdi);
}

Aktarici::Aktarici(const udp::endpoint& adres, AktariciAyarlari a) : soket_(io_), temizlik_(io_), durum_(a) {
    soket_.open(adres.protocol());
    if (adres.address().is_v6()) soket_.set_option(asio::ip::v6_only(false));
    soket_.bind(adres);
    soket_.non_blocking(true);
    yerel_ = soket_.local_endpoint();
    // A full socket buffer drops the datagram, as the network would.
    gonder_ = [this](std::span<const std::uint8_t> d, const udp::endpoint& kime) {
        asio::error_code ec;
        soket_.send_to(asio::buffer(d.data(), d.size()), kime, 0, ec);
    };
    al();
    temizlik_kur();
    is_parcacigi_ = std::thread([this] { io_.run(); });
}

Aktarici::~Aktarici() {
    io_.stop();
    if (is_parcacigi_.joinable()) is_parcacigi_.join();
}

bool Aktarici::belirtec_ekle(std::uint64_t belirtec) {
    std::lock_guard k(kilit_);
    return durum_.belirtec_ekle(belirtec, Saat::now());
}

void Aktarici::al() {
    soket_.async_receive_from(asio::buffer(tampon_), kimden_, [this](asio::error_code ec, std::size_t n) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            std::lock_guard k(kilit_);
            durum_.isle(std::span<const std::uint8_t>(tampon_.data(), n), kimden_, Saat::now(), gonder_);
        }
        al();
    });
}

void Aktarici::temizlik_kur() {
    temizlik_.expires_after(std::chrono::seconds(1));
    temizlik_.async_wait([this](asio::error_code ec) {
        if (ec) return;
        {
            std::lock_guard k(kilit_);
            durum_.temizle(Saat::now());
        }
        temizlik_kur();
    });
}

}  // namespace sinyal_sunucusu
