// Turning unattended access on and off: `hizmet kur [--veri DIR]`, `hizmet kaldir` and the full
// uninstall `kaldir`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kayit/kayitlar.hpp"

namespace uygulama {

// Copies this program to the install path, protects the service folder, hands the identity of
// the data folder (`veri`, else this user's) to the service, writes the menu entry and the unit,
// starts the service and waits until the new program answers on the channel of the session on
// the console (or, with no session, runs). A service already there keeps its identity; it is
// stopped only once the copy is made (beside the target, put in place by one rename), and any
// failure after that puts the old program and unit back and starts the old service again:
// "Hizmet kurulamadı; önceki sürüm yeniden başlatıldı: {}". A first install that fails leaves
// nothing of itself. No other process is ended. Throws Hata ("Hizmet kurulumu yönetici yetkisi
// ister" without root).
void hizmeti_kur(const std::optional<std::filesystem::path>& veri);
// Stops the service and removes its unit and "devir.bin", then what its ended hosts left in the
// channel folder (sockets, locks, events). Throws Hata ("Hizmeti kaldırmak yönetici yetkisi
// ister" without root; also when no service is installed).
void hizmeti_kaldir();
// Everything but the data and the logs: the service, running copies of the installed program, the
// menu entry and the program itself. Without root it runs itself through the elevation tool and
// waits: "Kaldırma tamamlanamadı (kod {})" when that copy fails.
void tamamen_kaldir();

// What the install hands over from `veri` (else this user's data folder). A folder of someone
// other than the user who asked for this elevated run (PKEXEC_UID, SUDO_UID, else the real user)
// gives none: root never unseals another user's identity or password.
std::optional<Devir> kurulum_devri(const std::optional<std::filesystem::path>& veri, bool guncelleme);

// SIGKILL to every process whose image is `program`, but this one and those that started it.
void kurulu_surecleri_sonlandir(const std::filesystem::path& program);
// The menu entry for the installed program.
std::string kisayol_metni(const std::filesystem::path& program);
// A path as one argument of a desktop entry's Exec= value (quoted and escaped by its rules).
// Throws Hata for a path with control characters, which that value cannot carry.
std::string exec_kelimesi(std::string_view yol);

}  // namespace uygulama
