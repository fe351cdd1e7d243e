// Splits a byte stream into lines at LF (a CR right before it goes too), with a length cap.
#pragma once

#include <string>
#include <string_view>

#include "boru/mesajlar.hpp"

namespace uygulama::boru {

class SatirOkuyucu {
public:
    SatirOkuyucu() = default;
    explicit SatirOkuyucu(std::size_t sinir) : sinir_(sinir) {}

    // Hands every complete line to `satir`; `asti` turns true when a line grows past the cap
    // (the connection then ends: nothing later can be matched up again).
    template <class F>
    void ekle(std::string_view veri, F&& satir, bool& asti) {
        for (char c : veri) {
            if (c == '\n') {
                if (!birikim_.empty() && birikim_.back() == '\r') birikim_.pop_back();
                satir(std::move(birikim_));
                birikim_.clear();
            } else if (birikim_.size() >= sinir_) {
                asti = true;
                return;
            } else {
                birikim_ += c;
            }
        }
    }

private:
    std::size_t sinir_ = AZAMI_SATIR;
    std::string birikim_;
};

}  // namespace uygulama::boru
