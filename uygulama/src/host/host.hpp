// host/: the host process: start-up, console, registration, elevated restart.
//
// Host start-up: everything a host needs (identity, number, alias, settings, passwords, screen
// source, input sink), the session endpoint, and the three long-running tasks (acceptor, LAN
// responder, signalling registration).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "dosya/dosya.hpp"
#include "temel/eszaman.hpp"
#include "calisma/gorev.hpp"
#include "calisma/numara.hpp"
#include "calisma/secenekler.hpp"
#include "host/kayit_istemcisi.hpp"
#include "host_baglantisi/host_baglantisi.hpp"
#include "kayit/kayitlar.hpp"
#include "baglanti/kesif.hpp"
#include "oturum/oturum.hpp"
#include "tasima/tasima.hpp"

namespace uygulama {

struct HostSecenekleri {
    // Host name or address with an optional port; none: no registration.
    std::optional<std::string> sunucu;
    std::uint16_t port = VARSAYILAN_HOST_PORTU;
    bool sinama = false;    // input is printed, not applied
    bool sentetik = false;  // the synthetic screen instead of capture
    bool pano = true;       // clipboard and file transfer allowed by the command line
    bool arayuz = false;    // the host runs inside the main window's process
    bool hizmet = false;    // the host the service started
};

// The options of the `host` word.
HostSecenekleri host_secenekleri(const Argumanlar& a);

// Starts a host on `ex` and returns once its endpoint is open and its tasks run. The executor
// must be running on other threads: this blocks while the endpoint opens. Fails only when the
// identity cannot be loaded, the screen source cannot be made, `baglanmadan_once` throws or the
// endpoint cannot be opened. `baglanmadan_once` runs once identity, screen source and input sink
// are set up, before the endpoint is opened: a successor takes over there.
HostBaglantisi host_ana(asio::any_io_executor ex, const HostSecenekleri& secenekler, const std::optional<Devam>& devam,
                        std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> olaylar,
                        std::shared_ptr<cekirdek::Bildirim> kesme_istegi,
                        const std::function<void()>& baglanmadan_once = {});
// Closes the endpoint (and with it every session) and stops the LAN responder and the registration.
void host_durdur(HostBaglantisi& h);
// Blocks a thread outside the host's runtime until the tasks host_durdur stopped have ended;
// false when one still runs after `sinir`.
bool host_bitisini_bekle(const HostBaglantisi& h, std::chrono::milliseconds sinir);

// The session endpoint on 0.0.0.0 and `port`. With a takeover record the same port is retried
// every 250 ms for about 10 s (the previous host may still hold it); otherwise a taken port
// (not 0) is reported on standard error and a system-chosen one is opened.
asio::awaitable<cekirdek::QuicUcu> host_uc_noktasi_ac(std::uint16_t port, bool devam);

// The stored number, else the one derived from "kimlik.bin"; none when the identity cannot load.
std::optional<std::uint32_t> kendi_numaram();

}  // namespace uygulama
