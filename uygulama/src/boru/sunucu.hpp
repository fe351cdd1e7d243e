// The local channel's server in the service-started host: a Unix stream socket per session in
// the service's runtime folder, open to everyone, admission decided per connection by the peer's
// credentials (the session's login user, or root); a task per admitted connection. No client
// costs the host more than a bounded share: at most 16 connections per user and 64 in all (a new
// one beyond is refused), a request read only once the answer to the last one is written, and a
// connection whose writes stall ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "boru/mesajlar.hpp"
#include "host_baglantisi/host_baglantisi.hpp"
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

// The one line a refused connection gets before it is closed.
inline constexpr std::string_view KANAL_REDDI =
    "Norvu Vezarov hizmeti bu bağlantıyı reddetti: kanalı yalnız ekrandaki oturumun kullanıcısı ve yönetici kullanabilir";
inline constexpr std::string_view KANAL_DOLU =
    "Norvu Vezarov hizmeti bu bağlantıyı reddetti: açık bağlantı sınırına gelindi; biraz sonra yeniden deneyin";

inline constexpr std::size_t KULLANICI_BASINA_BAGLANTI = 16;
inline constexpr std::size_t TOPLAM_BAGLANTI = 64;
// A write that has not gone within this ends its connection.
inline constexpr std::chrono::seconds YAZMA_SINIRI{5};

// The settings the snapshots carry, read again only when the file has changed (another file in
// its place, another size, modification or status-change time), so that a warning about the
// file comes once per change of it. Safe from any thread.
class AyarOnbellegi {
public:
    Ayarlar al();

private:
    struct Anahtar {
        bool var = false;
        dev_t aygit = 0;
        ino_t dugum = 0;
        off_t boyut = 0;
        std::int64_t degisme = 0, durum = 0;
        bool operator==(const Anahtar&) const = default;
    };
    std::mutex kilit_;
    std::optional<Anahtar> anahtar_;
    Ayarlar deger_;
};

// The host's state and signals the server hands every connection.
struct SunucuBaglami {
    HostBaglantisi host;
    std::shared_ptr<cekirdek::Bildirim> kesme;   // wakes the running session's end
    cekirdek::Yayinci<cekirdek::HostBildirimi> olaylar;
    // Ends the process after a settings save (the service restarts the host with them).
    std::function<void()> ayar_sonrasi_cikis;
    std::shared_ptr<AyarOnbellegi> ayarlar = std::make_shared<AyarOnbellegi>();
    // Wakes the service's tray watcher, so that a new user at the screen gets a tray at once.
    std::function<void()> tepsi_bekcisini_uyandir;
};

// Serves until the process ends; a failure to open writes "yerel kanal açılamadı: {}" to
// standard error and returns. A failed accept (out of descriptors, say) is said and tried again
// after a pause. When the session's user changes, the connections admitted for the old one close.
asio::awaitable<void> boru_sunucusu(std::shared_ptr<SunucuBaglami> b);

// The answer to one request (`Tamam`, `Hata` or `Bilgi`).
Sunucudan istemci_istegini_isle(SunucuBaglami& b, const Istemciden& istek, bool yonetici_istemci);
// The current snapshot.
Durum durum_olustur(const HostBaglantisi& h, AyarOnbellegi& ayarlar);
// Bytes done cut to a whole MiB.
inline std::uint64_t mib_kes(std::uint64_t n) { return n & ~std::uint64_t{0xFFFFF}; }

// The clipboard as this process sees it, for `PanoTani`.
std::string pano_tanisi();

}  // namespace uygulama::boru
