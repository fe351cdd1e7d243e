// The rate controller of a host session: lowers the rate on queueing delay, raises it after clean runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "temel/ikili.hpp"

namespace cekirdek {

using Sure = std::chrono::nanoseconds;

// The target of one frame.
struct Hedef {
    std::uint32_t kbit = 0;
    std::uint8_t fps = 0;
    float olcek = 1.0f;
    ALANLAR(Hedef, kbit, fps, olcek)
};

// Rates in kbit/s. Lives under the lock of the session's send state; has no lock of its own.
struct HizDenetleyici {
    std::uint32_t en_az = 0;
    std::uint32_t en_cok = 0;
    std::uint32_t simdiki = 0;
    std::optional<Sure> en_kucuk_rtt;
    std::optional<Sure> en_kucuk_kuyruk;  // windowed minimum of the queueing delay
    std::uint32_t pencere_sayaci = 0;     // samples since the minimum queueing delay was replaced
    std::deque<bool> tikanma_gecmisi;     // last six samples, true = congested
    std::uint32_t temiz_seri = 0;
};

// Starts at min(max(en_az, en_cok / 4), 1500). en_az > en_cok is fatal.
HizDenetleyici hiz_denetleyici_yeni(std::uint32_t en_az, std::uint32_t en_cok);
// Seeds the minimum RTT; a link under 40 ms starts at least at min(en_cok, 3000).
HizDenetleyici rtt_bildir(HizDenetleyici d, Sure rtt);
// One delivered (or lost: 0 bytes, delivery = the timeout) unit.
void hiz_ornegi_isle(HizDenetleyici& d, std::uint64_t bayt, Sure teslim, Sure rtt);
// Time to send `bayt` bytes at `kbit` kbit/s (a rate of 0 counts as 1), to the nearest nanosecond.
Sure iletim_suresi(std::uint64_t bayt, std::uint32_t kbit);
// max(3 x rtt + 600 ms, 1 s): after this plus its transmission time a unit in flight is lost.
Sure zaman_asimi_hesapla(Sure rtt);
Hedef hedef_hesapla(std::uint32_t kbit);

}  // namespace cekirdek
