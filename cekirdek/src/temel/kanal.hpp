// A bounded channel with sender and receiver handles: the channel ends for the senders once
// every receiver handle has gone, and for the receivers once every sender handle has gone.
// Tasks await on either side; a plain thread (a window loop) sends without waiting and takes
// with or without blocking. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "temel/eszaman.hpp"

namespace cekirdek {

namespace kanal_ic {

template <class T>
struct Durum {
    Durum(asio::any_io_executor ex, std::size_t k) : kapasite(k), veri_var(ex), yer_var(std::move(ex)) {}

    std::mutex kilit;
    std::deque<T> kuyruk;
    const std::size_t kapasite;
    std::size_t gondericiler = 0;
    std::size_t alicilar = 0;
    // Wake-ups keep one permit, so each woken waiter passes the wake-up on when the state it
    // saw may concern another waiter too.
    Bildirim veri_var;
    Bildirim yer_var;
    std::condition_variable is_parcacigi;  // receivers that block a thread

    void gonderen_birakti() {
        bool son;
        {
            std::lock_guard l(kilit);
            son = --gondericiler == 0;
        }
        if (son) {
            veri_var.bildir();
            is_parcacigi.notify_all();
        }
    }
    void alan_birakti() {
        bool son;
        {
            std::lock_guard l(kilit);
            son = --alicilar == 0;
            // Nobody will take them.
            if (son) kuyruk.clear();
        }
        if (son) yer_var.bildir();
    }
};

// What both kinds of handle share: the channel's state and this side's count of handles.
template <class T, bool GONDEREN>
class Tutamak {
public:
    Tutamak() = default;
    explicit Tutamak(std::shared_ptr<Durum<T>> d) : d_(std::move(d)) { katil(); }
    Tutamak(const Tutamak& o) : d_(o.d_) { katil(); }
    Tutamak(Tutamak&& o) noexcept : d_(std::move(o.d_)) {}
    Tutamak& operator=(Tutamak o) noexcept {
        birak();
        d_ = std::move(o.d_);
        return *this;
    }
    ~Tutamak() { birak(); }

    // This handle lets go of the channel, as its destructor does.
    void birak() {
        if (auto d = std::exchange(d_, nullptr)) {
            if constexpr (GONDEREN) d->gonderen_birakti();
            else d->alan_birakti();
        }
    }
    bool gecerli() const { return d_ != nullptr; }

protected:
    std::shared_ptr<Durum<T>> d_;

private:
    void katil() {
        if (!d_) return;
        std::lock_guard l(d_->kilit);
        if constexpr (GONDEREN) ++d_->gondericiler;
        else ++d_->alicilar;
    }
};

}  // namespace kanal_ic

template <class T>
class KanalGonderici : public kanal_ic::Tutamak<T, true> {
    using Taban = kanal_ic::Tutamak<T, true>;
    using Taban::d_;

public:
    using Taban::Taban;

    // Never waits: false (and the value dropped) when the channel is full or no receiver is left.
    bool dene(T v) { return sigarsa_koy(v); }
    // Waits while the channel is full; false (value dropped) once no receiver is left.
    asio::awaitable<bool> gonder(T v) {
        if (!d_) co_return false;
        for (;;) {
            bool bitti = false, koydu = false, yer_kaldi = false;
            {
                std::lock_guard l(d_->kilit);
                if (d_->alicilar == 0) {
                    bitti = true;
                } else if (d_->kuyruk.size() < d_->kapasite) {
                    d_->kuyruk.push_back(std::move(v));
                    koydu = true;
                    yer_kaldi = d_->kuyruk.size() < d_->kapasite;
                }
            }
            if (bitti) {
                d_->yer_var.bildir();
                co_return false;
            }
            if (koydu) {
                d_->veri_var.bildir();
                d_->is_parcacigi.notify_one();
                if (yer_kaldi) d_->yer_var.bildir();
                co_return true;
            }
            co_await d_->yer_var.bekle();
        }
    }
    // Like dene, but `v` is moved from only when it went in.
    bool sigarsa_koy(T& v) {
        if (!d_) return false;
        {
            std::lock_guard l(d_->kilit);
            if (d_->alicilar == 0 || d_->kuyruk.size() >= d_->kapasite) return false;
            d_->kuyruk.push_back(std::move(v));
        }
        d_->veri_var.bildir();
        d_->is_parcacigi.notify_one();
        return true;
    }
    // Until a value would fit; false once no receiver is left. Puts nothing in, so a wait that
    // is stopped loses nothing; a sole sender then finds the room still there.
    asio::awaitable<bool> yer_bekle() {
        if (!d_) co_return false;
        for (;;) {
            bool bitti = false, yer = false;
            {
                std::lock_guard l(d_->kilit);
                bitti = d_->alicilar == 0;
                yer = d_->kuyruk.size() < d_->kapasite;
            }
            if (bitti || yer) {
                // The room or the end concerns the other waiting senders too.
                d_->yer_var.bildir();
                co_return !bitti;
            }
            co_await d_->yer_var.bekle();
        }
    }
    // Whether a value would fit now.
    bool yer_var() const {
        if (!d_) return false;
        std::lock_guard l(d_->kilit);
        return d_->alicilar > 0 && d_->kuyruk.size() < d_->kapasite;
    }
    bool alici_var() const {
        if (!d_) return false;
        std::lock_guard l(d_->kilit);
        return d_->alicilar > 0;
    }
};

template <class T>
class KanalAlici : public kanal_ic::Tutamak<T, false> {
    using Taban = kanal_ic::Tutamak<T, false>;
    using Taban::d_;

public:
    using Taban::Taban;

    // The next value; none once every sender has gone and nothing is left. A wait cancelled
    // while suspended takes nothing; never race it against a timer (the losing branch may have
    // taken a value already): use hazir_bekle with hemen_al for that.
    asio::awaitable<std::optional<T>> al() {
        if (!d_) co_return std::nullopt;
        for (;;) {
            bool bitti = false;
            if (auto v = al_ya_da_bitti(bitti)) co_return v;
            if (bitti) {
                d_->veri_var.bildir();
                co_return std::nullopt;
            }
            co_await d_->veri_var.bekle();
        }
    }
    // Until a value waits or every sender has gone. Takes nothing, so it may lose a race
    // against a timer without losing a value.
    asio::awaitable<void> hazir_bekle() {
        if (!d_) co_return;
        for (;;) {
            {
                std::lock_guard l(d_->kilit);
                if (!d_->kuyruk.empty() || d_->gondericiler == 0) break;
            }
            co_await d_->veri_var.bekle();
        }
        // Whoever takes the value may not be this waiter.
        d_->veri_var.bildir();
    }
    // The next value if one is waiting.
    std::optional<T> hemen_al() {
        bool bitti = false;
        return d_ ? al_ya_da_bitti(bitti) : std::nullopt;
    }
    // Blocks the calling thread for at most `sure`; for plain threads only, never in a task.
    std::optional<T> bekleyerek_al(std::chrono::milliseconds sure) {
        if (!d_) return std::nullopt;
        std::optional<T> v;
        {
            std::unique_lock l(d_->kilit);
            d_->is_parcacigi.wait_for(l, sure, [&] { return !d_->kuyruk.empty() || d_->gondericiler == 0; });
            if (d_->kuyruk.empty()) return std::nullopt;
            v = std::move(d_->kuyruk.front());
            d_->kuyruk.pop_front();
        }
        d_->yer_var.bildir();
        return v;
    }
    bool gonderici_var() const {
        if (!d_) return false;
        std::lock_guard l(d_->kilit);
        return d_->gondericiler > 0;
    }
private:
    std::optional<T> al_ya_da_bitti(bool& bitti) {
        std::optional<T> v;
        bool kaldi = false;
        {
            std::lock_guard l(d_->kilit);
            if (d_->kuyruk.empty()) {
                bitti = d_->gondericiler == 0;
                return std::nullopt;
            }
            v = std::move(d_->kuyruk.front());
            d_->kuyruk.pop_front();
            kaldi = !d_->kuyruk.empty();
        }
        d_->yer_var.bildir();
        if (kaldi) d_->veri_var.bildir();
        return v;
    }
};

// A channel for at most `kapasite` values and its first pair of handles.
template <class T>
std::pair<KanalGonderici<T>, KanalAlici<T>> sinirli_kanal(asio::any_io_executor ex, std::size_t kapasite) {
    auto d = std::make_shared<kanal_ic::Durum<T>>(std::move(ex), kapasite);
    return {KanalGonderici<T>(d), KanalAlici<T>(d)};
}

}  // namespace cekirdek
