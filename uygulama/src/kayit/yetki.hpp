// Administrator rights: whether this process has them, and running a program with them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace uygulama {

// True when the effective user is root.
bool yonetici_mi();
// Runs the program with the arguments as root and waits for it without a time limit; gives its exit
// code (1 when it cannot be read). Already root: started directly. Otherwise through pkexec (or the
// absolute path in NORVU_PKEXEC), with the caller's data and key locations handed over, since
// pkexec clears the environment. The arguments travel as a vector, never through a shell. Throws Hata: "Yönetici izni verilmedi" when
// the user refuses, the system error text when the program cannot be started, or a clear text when
// the system has no elevation tool.
// Further variables the program gets through pkexec (name, value); a direct start inherits ours.
using OrtamDegiskenleri = std::vector<std::pair<std::string, std::string>>;
std::uint32_t yonetici_olarak_calistir(const std::filesystem::path& program, const std::vector<std::string>& argumanlar,
                                       const OrtamDegiskenleri& ek_ortam = {});
// The same for the running executable.
std::uint32_t kendini_yonetici_calistir(const std::vector<std::string>& argumanlar, const OrtamDegiskenleri& ek_ortam = {});

// Exit codes of pkexec: the authentication dialog was dismissed, or authorisation failed.
inline constexpr std::uint32_t PKEXEC_IPTAL = 126;
inline constexpr std::uint32_t PKEXEC_YETKISIZ = 127;

// A program started with administrator rights and not waited for.
struct YukseltilmisSurec {
    pid_t pid = -1;
    // Started through pkexec: its exit code 126 means the user refused, 127 that it could not
    // authorise; otherwise the program itself was started.
    bool yukseltici = false;
};
// Starts the program as yonetici_olarak_calistir does, without waiting; the caller reaps it.
// Throws what yonetici_olarak_calistir throws before the program runs.
YukseltilmisSurec yonetici_olarak_baslat(const std::filesystem::path& program, const std::vector<std::string>& argumanlar,
                                         const OrtamDegiskenleri& ek_ortam = {});

}  // namespace uygulama
