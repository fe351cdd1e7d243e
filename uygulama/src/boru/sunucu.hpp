// The local channel's server in the service-started host: a Unix stream socket per session in
// the service's runtime folder, open to everyone, admission decided per connection by the peer's
// credentials (the session's login user, or root); a task per admitted connection.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "boru/mesajlar.hpp"
#include "host/host.hpp"
#include "temel/eszaman.hpp"
#include "temel/yayin.hpp"

namespace uygulama::boru {

// "<runtime folder>/NorvuConnect-{oturum}" and its lock "NorvuConnect-{oturum}.lock".
// The runtime folder of the channels and events: made 0755 when missing; it must be root's own
// folder, written by nobody else. Throws Hata.
void kanal_klasoru_hazirla(const std::filesystem::path& klasor);
std::filesystem::path kanal_yolu(std::uint32_t oturum);
std::filesystem::path kanal_kilidi_yolu(std::uint32_t oturum);

// The user closed the tray: the tray keeper leaves it closed until the next session connects.
std::atomic<bool>& tepsi_kapatma_istendi();

// The host's state and signals the server hands every connection.
struct SunucuBaglami {
    HostBaglantisi host;
    std::shared_ptr<cekirdek::Bildirim> kesme;   // wakes the running session's end
    cekirdek::Yayinci<cekirdek::HostBildirimi> olaylar;
    // Ends the process after a settings save (the service restarts the host with them).
    std::function<void()> ayar_sonrasi_cikis;
};

// Serves until the process ends; a failure to open writes "yerel kanal açılamadı: {}" to
// standard error and returns.
asio::awaitable<void> boru_sunucusu(std::shared_ptr<SunucuBaglami> b);

// The answer to one request (`Tamam`, `Hata` or `Bilgi`).
Sunucudan istemci_istegini_isle(SunucuBaglami& b, const Istemciden& istek, bool yonetici_istemci);
// The current snapshot.
Durum durum_olustur(const HostBaglantisi& h);
// Bytes done cut to a whole MiB.
inline std::uint64_t mib_kes(std::uint64_t n) { return n & ~std::uint64_t{0xFFFFF}; }

// The clipboard as this process sees it, for `PanoTani`.
std::string pano_tanisi();

}  // namespace uygulama::boru
