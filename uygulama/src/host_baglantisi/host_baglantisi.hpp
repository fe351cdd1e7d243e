// host_baglantisi/: the running host as the ones who show and steer it see it (the main window,
// the tray, the local channel's two ends): its handle and its approval broker.
//
// The handle of a running host: the same shape whether the host runs in this process or is a
// mirror of the service-side host kept by the local channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "baglanti/kesif.hpp"
#include "calisma/gorev.hpp"
#include "dosya/dosya.hpp"
#include "host_baglantisi/onay_merkezi.hpp"
#include "oturum/oturum.hpp"
#include "tasima/tasima.hpp"
#include "temel/eszaman.hpp"

namespace uygulama {

namespace boru {
struct BoruIstemcisi;
}

// The host's reachability through the server, as the status views show it.
struct InternetDurumu {
    bool kayitli = false;
    std::optional<std::string> metin;
    bool operator==(const InternetDurumu&) const = default;
};
inline constexpr std::string_view SUNUCUYA_BAGLANILIYOR = "Sunucuya bağlanılıyor…";
inline constexpr std::string_view INTERNETTEN_BAGLANILABILIR = "İnternetten bağlanılabilir";

// The connected viewer.
struct BagliIzleyici {
    std::string ad;
    std::uint32_t numara = 0;
    bool operator==(const BagliIzleyici&) const = default;
};

// The running host: the context its sessions share, its endpoint, and the stop notifications of
// its LAN responder and registration.
struct HostCalismasi {
    std::shared_ptr<cekirdek::HostBaglami> baglam;
    cekirdek::QuicUcu uc;
    // The acceptor, the LAN responder and the registration: stopped and waited for before the
    // runtime goes, as their clean-up runs on it.
    std::vector<Gorev> gorevler;
};

// The handle through which the caller shows and changes the running host. Plain values are
// copies taken at start; the shared cells are the ones the sessions and tasks use.
struct HostBaglantisi {
    std::string ad;             // computer name
    std::string guvenlik_kodu;  // fingerprint of the identity's public key
    std::shared_ptr<cekirdek::Kilitli<std::string>> gecici;
    std::shared_ptr<cekirdek::Kilitli<std::optional<std::string>>> kalici;
    std::shared_ptr<std::atomic<std::uint32_t>> numara;
    std::shared_ptr<cekirdek::Kilitli<InternetDurumu>> internet;
    std::shared_ptr<cekirdek::TakmaAdHucresi> takma;
    std::shared_ptr<cekirdek::Kilitli<std::optional<BagliIzleyici>>> bagli;
    std::shared_ptr<cekirdek::AktarimIlerlemesi> aktarim;
    std::shared_ptr<OnayMerkezi> onay_merkezi;
    // Whether the host answers LAN scans; a pipe mirror follows the host's settings in it.
    std::shared_ptr<std::atomic<bool>> yerel_ag = std::make_shared<std::atomic<bool>>(true);
    std::uint32_t ilk_numara = 0;
    std::uint16_t port = 0;  // the port the endpoint bound
    bool yonetici = false;
    bool sinama = false;
    std::optional<std::string> ip;  // local address
    // The running context and tasks (stopped by host_durdur).
    std::shared_ptr<HostCalismasi> calisma;
    // Present only in a mirror of the service-side host: where requests go and answers come.
    std::shared_ptr<boru::BoruIstemcisi> boru_istemcisi;
};

// A copy whose shared cells are further references to the same objects.
inline HostBaglantisi host_tutamagi_kopyala(const HostBaglantisi& h) { return h; }

}  // namespace uygulama
