// Whether some process still holds a file open: a logging process that has not yet written its
// last lines does.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <thread>

inline bool dosyayi_tutan_var(std::initializer_list<std::filesystem::path> dosyalar) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator("/proc", ec)) {
        std::error_code e2;
        for (const auto& f : fs::directory_iterator(g.path() / "fd", e2)) {
            std::error_code e3;
            const auto hedef = fs::read_symlink(f.path(), e3);
            if (e3) continue;
            for (const auto& d : dosyalar)
                if (hedef == d) return true;
        }
    }
    return false;
}

// Until nobody holds them, at most `sinir`.
inline void birakilmasini_bekle(std::initializer_list<std::filesystem::path> dosyalar,
                                std::chrono::milliseconds sinir = std::chrono::seconds(10)) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son && dosyayi_tutan_var(dosyalar))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
