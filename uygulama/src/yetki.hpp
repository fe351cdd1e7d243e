// Administrator rights: whether this process has them, and running a program with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace uygulama {

// True when the effective user is root.
bool yonetici_mi();
// Runs the program with the arguments as root and waits for it without a time limit; gives its exit
// code (1 when it cannot be read). Already root: started directly. Otherwise through pkexec, with
// the caller's data and key locations handed over, since pkexec clears the environment. The
// arguments travel as a vector, never through a shell. Throws Hata: "Yönetici izni verilmedi" when
// the user refuses, the system error text when the program cannot be started, or a clear text when
// the system has no elevation tool.
std::uint32_t yonetici_olarak_calistir(const std::filesystem::path& program, const std::vector<std::string>& argumanlar);
// The same for the running executable.
std::uint32_t kendini_yonetici_calistir(const std::vector<std::string>& argumanlar);

}  // namespace uygulama
