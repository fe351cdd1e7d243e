// Scoped worker threads for the image passes: each part runs on its own thread, joined before return.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hata.hpp"

namespace cekirdek {

// The number of processors of this machine, at least 1.
std::size_t islemci_sayisi();

// `istenen` when non-zero (tests inject it), else this machine's processor count.
inline std::size_t islemci_ya_da(std::size_t istenen) { return istenen != 0 ? istenen : islemci_sayisi(); }

// Runs is(0) .. is(parca - 1), each on its own thread (the last one on the caller's). A part that
// throws is a fatal error: the passes write disjoint outputs and cannot be left half done.
template <class F>
void paralel_calistir(std::size_t parca, F&& is) {
    auto koru = [&is](std::size_t i) {
        try {
            is(i);
        } catch (const std::exception& e) {
            olumcul(std::string("iş parçacığı başarısız: ") + e.what());
        }
    };
    if (parca <= 1) {
        if (parca == 1) koru(0);
        return;
    }
    std::vector<std::thread> isciler;
    isciler.reserve(parca - 1);
    try {
        for (std::size_t i = 0; i + 1 < parca; ++i) isciler.emplace_back(koru, i);
    } catch (const std::exception& e) {
        olumcul(std::string("iş parçacığı başlatılamadı: ") + e.what());
    }
    koru(parca - 1);
    for (auto& t : isciler) t.join();
}

}  // namespace cekirdek
