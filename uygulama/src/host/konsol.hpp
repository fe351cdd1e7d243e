// The console side of the `host` command: the banner, the status loop that turns host events
// into console lines, and the quit waiter of a service-started host.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "temel/eszaman.hpp"
#include "calisma/secenekler.hpp"
#include "hizmet/hizmet.hpp"
#include "host/host.hpp"
#include "oturum/oturum.hpp"
#include "temel/yayin.hpp"

namespace uygulama {

inline constexpr std::size_t HOST_YAYIN_KAPASITESI = 16;

// The banner lines; without the password line for a service-started host, whose output goes to a log.
std::string host_afisi(const HostBaglantisi& h, bool hizmet);

// Ends the process with the code (the console host never returns from its roles' ends).
using Sonlandirici = std::function<void(int)>;
// Flushes the standard streams and ends the process at once.
void sureci_bitir(int kod);

// Reads every host event until the channel closes: forwards a copy on the broadcast, keeps the
// connected viewer, and prints the event's line (no password with `hizmet`).
asio::awaitable<void> host_durum_dongusu(std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> kanal,
                                         cekirdek::Yayinci<cekirdek::HostBildirimi> yayin,
                                         std::shared_ptr<cekirdek::Kilitli<std::optional<BagliIzleyici>>> bagli,
                                         bool hizmet, std::ostream& cikti, Sonlandirici sonlandir = sureci_bitir);

// Waits for the service's quit event (made in `klasor` and retried every 2 s while it cannot
// be), raises the quit signal of the sessions, then ends the process with exit code 0 after
// 500 ms; returns only when `sonlandir` does.
void host_kapan_bekleyicisi(std::string klasor, Sonlandirici sonlandir = sureci_bitir);

// The `host` command after its one-shot actions: start-up, banner and status loop.
void host_komutu(const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
