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
// the data folder (`veri`, else this user's) to the service, writes the menu entry and the unit
// and starts the service; a service already there is stopped first and keeps its identity.
// Throws Hata ("Hizmet kurulumu yönetici yetkisi ister" without root).
void hizmeti_kur(const std::optional<std::filesystem::path>& veri);
// Stops the service and removes its unit and "devir.bin". Throws Hata ("Hizmeti kaldırmak
// yönetici yetkisi ister" without root; also when no service is installed).
void hizmeti_kaldir();
// Everything but the data and the logs: the service, running copies of the installed program, the
// menu entry and the program itself. Without root it runs itself through the elevation tool and
// waits: "Kaldırma tamamlanamadı (kod {})" when that copy fails.
void tamamen_kaldir();

// What the install hands over from `veri` (else this user's data folder). A folder of someone
// other than the user who asked for this elevated run (PKEXEC_UID, SUDO_UID, else the real user)
// gives none: root never unseals another user's identity or password.
std::optional<Devir> kurulum_devri(const std::optional<std::filesystem::path>& veri, bool guncelleme);

// SIGKILL to every other process whose image is `program`.
void kurulu_surecleri_sonlandir(const std::filesystem::path& program);
// The menu entry for the installed program.
std::string kisayol_metni(const std::filesystem::path& program);
// A path as one argument of a desktop entry's Exec= value (quoted and escaped by its rules).
// Throws Hata for a path with control characters, which that value cannot carry.
std::string exec_kelimesi(std::string_view yol);

}  // namespace uygulama
