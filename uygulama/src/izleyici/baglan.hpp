// izleyici/: the viewer processes: the window (baglan), the connection and attempt tasks,
// and the scripted console viewer (sina).
//
// The viewer process: one remote computer in a window of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "calisma/secenekler.hpp"
#include "goruntuleyici/olaylar.hpp"

namespace uygulama {

// Runs the window on this thread until it closes, then ends the session. Failures throw a Hata
// for "Hata: {}".
void baglan_calistir(const std::string& hedef, const std::string& sifre, const Argumanlar& a, GirisOrtami& o);

// The window's latency thread: reads the session's latency cell every `aralik` and posts a
// Gecikme when the value is new; ends when a post fails.
void gecikme_bildirici(std::shared_ptr<OlayVekili> vekil, std::shared_ptr<std::atomic<std::uint32_t>> gecikme,
                       std::chrono::milliseconds aralik = std::chrono::milliseconds(500));

}  // namespace uygulama
