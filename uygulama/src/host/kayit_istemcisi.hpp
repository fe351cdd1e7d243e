// The host's registration with the signalling server: one QUIC connection kept open, the
// identity proved on it, the assigned number stored, announced viewers met through the relay,
// and a growing, randomised delay between attempts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "temel/eszaman.hpp"
#include "host_baglantisi/host_baglantisi.hpp"
#include "oturum/oturum.hpp"

namespace uygulama {

// "İnternet bağlantısı yok ({})" with the failure text.
std::string internet_yok_metni(std::string_view neden);

struct KayitSureleri {
    std::chrono::milliseconds baglanma{8000};
    // For the answer to the registration: keep-alives would hold a silent server's connection
    // open for ever.
    std::chrono::milliseconds yanit{8000};
    std::chrono::milliseconds ilk_bekleme{3000};
    std::chrono::milliseconds azami_bekleme{15000};
};

// The task started for one announced viewer: relay address, token, host context, and its standing
// in the relay-accept slots (it ends at once when told to give way).
using AktariciKabulu = std::function<asio::awaitable<void>(asio::ip::udp::endpoint, std::uint64_t,
                                                           std::shared_ptr<cekirdek::HostBaglami>,
                                                           std::shared_ptr<cekirdek::AktariciBeklemesi>)>;

struct KayitAyarlari {
    KayitSureleri sureler;
    // Where an assigned number is written; none: the number stays in memory only.
    std::optional<std::filesystem::path> numara_dosyasi;
    // A server can announce viewers without end; each costs a socket and a task. When all are
    // taken, a wait no viewer reached gives way to the newest announcement.
    std::size_t azami_aktarici = 16;
    // Empty: cekirdek::aktarici_bekle.
    AktariciKabulu aktarici_kabulu;
};

// One step of the retry delay: the wait before the next attempt (before the random factor) and
// the delay after it. A registered period starts again from the first delay.
struct BeklemeAdimi {
    std::chrono::milliseconds bekleme;
    std::chrono::milliseconds sonraki;
};
BeklemeAdimi bekleme_adimi(std::chrono::milliseconds gecikme, bool kayitliydi, const KayitSureleri& s);
// A factor drawn uniformly from [0.8, 1.2) by this thread's generator.
double bekleme_carpani();

// Numbers a server may assign: nine digits without a leading zero.
bool atanabilir_numara(std::uint32_t n);

// Registers for as long as it runs (it never returns on its own; cancellation ends it).
asio::awaitable<void> sunucu_kaydi_dongusu(std::string sunucu, std::shared_ptr<cekirdek::HostBaglami> b,
                                           std::shared_ptr<cekirdek::Kilitli<InternetDurumu>> internet,
                                           KayitAyarlari a = {});

}  // namespace uygulama
