// The service itself: once at start the handover, then one host process (`host --hizmet`, as
// root) kept running in the session shown on the console, replaced when that session changes and
// started again with a growing delay when it ends; Ctrl+Alt+Del requests of the host are served.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hizmet/hizmet.hpp"

namespace uygulama {

// A host that ends so again within this time of the last immediate restart gets the back-off.
inline constexpr std::chrono::seconds HEMEN_BASLATMA_ARALIGI{10};
// Whether a host that ended with this wait status starts again at once; `son_hemen` is when that
// was last done.
bool hemen_yeniden_baslar(int durum, const std::optional<std::chrono::steady_clock::time_point>& son_hemen,
                          std::chrono::steady_clock::time_point simdi);

// The pause before the next start after the n-th consecutive end of the host (n >= 1):
// 4, 8, 16, 32, then 60 seconds.
std::chrono::seconds yeniden_baslatma_gecikmesi(std::uint32_t n);
// The count of ends is cleared once a host has run 120 s past the time it was allowed to start.
bool sayac_temizlenir(std::chrono::steady_clock::time_point izin, std::chrono::steady_clock::time_point simdi);

// The service main: folder, "hizmet başladı (0.1.0)", the handover, the events, then the loop
// until `dur` is set; a running host is then killed and "hizmet durdu" logged.
void hizmet_ana(const std::atomic<bool>& dur);

// `hizmet` as a service: only as root and started by a service manager (NORVU_HIZMET_YONETICISI
// set), else "Hizmet olarak başlatılamadı (hizmet yöneticisinden çalışmalı): {}". The service
// gets a home of its own below its folder, so its data and sealing key are its own; SIGTERM and
// SIGINT stop it.
void hizmet_olarak_calis();
// True for the words that run the service (`hizmet` without kur, kaldir, yenile or durum).
bool hizmet_kelimeleri_mi(const std::vector<std::string>& a);
// The service's environment, set before anything reads the data folder (the migration too):
// started by a manager as root, HOME becomes "<service folder>/profil" and the variables that
// would point elsewhere go. Does nothing otherwise.
void hizmet_ortamini_kur();

}  // namespace uygulama
