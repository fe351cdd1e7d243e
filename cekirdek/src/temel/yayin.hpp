// A broadcast channel: every receiver gets each item sent after it subscribed. The channel keeps
// the last `kapasite` items; a receiver that falls further behind skips the oldest ones and is
// told how many it missed. Safe from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "temel/eszaman.hpp"

namespace cekirdek {

namespace yayin_ic {

template <class T>
struct Durum {
    Durum(asio::any_io_executor e, std::size_t k) : ex(std::move(e)), kapasite(std::max<std::size_t>(k, 1)) {}
    asio::any_io_executor ex;
    std::mutex kilit;
    const std::size_t kapasite;
    std::deque<T> halka;
    std::uint64_t ilk = 0;      // sequence number of halka.front()
    std::uint64_t sonraki = 0;  // sequence number of the next item
    std::size_t alici = 0;
    bool kapali = false;
    std::vector<std::weak_ptr<Bildirim>> uyandirilacaklar;

    // Under the lock: wakes every live receiver after the caller released it.
    std::vector<std::shared_ptr<Bildirim>> canli_alicilar() {
        std::vector<std::shared_ptr<Bildirim>> v;
        std::erase_if(uyandirilacaklar, [&](const std::weak_ptr<Bildirim>& w) {
            auto b = w.lock();
            if (!b) return true;
            v.push_back(std::move(b));
            return false;
        });
        return v;
    }
};

// Closes the channel when the last sender handle goes.
template <class T>
struct Gonderen {
    explicit Gonderen(std::shared_ptr<Durum<T>> durum) : d(std::move(durum)) {}
    Gonderen(const Gonderen&) = delete;
    Gonderen& operator=(const Gonderen&) = delete;
    std::shared_ptr<Durum<T>> d;
    ~Gonderen() {
        std::vector<std::shared_ptr<Bildirim>> v;
        {
            std::lock_guard k(d->kilit);
            d->kapali = true;
            v = d->canli_alicilar();
        }
        for (auto& b : v) b->bildir();
    }
};

}  // namespace yayin_ic

// What one receive gives: an item, or the number of items skipped (deger empty, kacirilan > 0),
// or the end (both empty: every sender is gone and everything was read).
template <class T>
struct YayinOgesi {
    std::optional<T> deger;
    std::uint64_t kacirilan = 0;
    bool bitti() const { return !deger && kacirilan == 0; }
};

template <class T>
class YayinAlicisi {
public:
    YayinAlicisi(YayinAlicisi&& o) noexcept = default;
    YayinAlicisi& operator=(YayinAlicisi&& o) noexcept {
        if (this != &o) {
            birak();
            d_ = std::move(o.d_);
            imlec_ = o.imlec_;
            uyanis_ = std::move(o.uyanis_);
        }
        return *this;
    }
    ~YayinAlicisi() { birak(); }

    asio::awaitable<YayinOgesi<T>> al() {
        for (;;) {
            YayinOgesi<T> o;
            bool hazir = false;
            {
                std::lock_guard k(d_->kilit);
                if (imlec_ < d_->ilk) {
                    o.kacirilan = d_->ilk - imlec_;
                    imlec_ = d_->ilk;
                    hazir = true;
                } else if (imlec_ < d_->sonraki) {
                    o.deger = d_->halka[static_cast<std::size_t>(imlec_ - d_->ilk)];
                    ++imlec_;
                    hazir = true;
                } else if (d_->kapali) {
                    hazir = true;
                }
            }
            if (hazir) co_return o;
            co_await uyanis_->bekle();
        }
    }

private:
    template <class>
    friend class Yayinci;
    YayinAlicisi(std::shared_ptr<yayin_ic::Durum<T>> d, std::uint64_t imlec, std::shared_ptr<Bildirim> u)
        : d_(std::move(d)), imlec_(imlec), uyanis_(std::move(u)) {}
    void birak() {
        if (!d_) return;
        std::lock_guard k(d_->kilit);
        --d_->alici;
        d_.reset();
    }

    std::shared_ptr<yayin_ic::Durum<T>> d_;
    std::uint64_t imlec_ = 0;
    std::shared_ptr<Bildirim> uyanis_;
};

// The sending handle; copies send into the same channel, which ends when the last copy goes.
template <class T>
class Yayinci {
public:
    Yayinci(asio::any_io_executor ex, std::size_t kapasite)
        : g_(std::make_shared<yayin_ic::Gonderen<T>>(std::make_shared<yayin_ic::Durum<T>>(std::move(ex), kapasite))) {}

    // Sends to every receiver; with none the item is dropped and the answer is false.
    bool gonder(T v) {
        auto& d = *g_->d;
        std::vector<std::shared_ptr<Bildirim>> uyandir;
        {
            std::lock_guard k(d.kilit);
            if (d.alici == 0) return false;
            d.halka.push_back(std::move(v));
            ++d.sonraki;
            if (d.halka.size() > d.kapasite) {
                d.halka.pop_front();
                ++d.ilk;
            }
            uyandir = d.canli_alicilar();
        }
        for (auto& b : uyandir) b->bildir();
        return true;
    }

    // A receiver of the items sent from now on.
    YayinAlicisi<T> abone_ol() {
        auto& d = *g_->d;
        auto u = std::make_shared<Bildirim>(d.ex);
        std::lock_guard k(d.kilit);
        ++d.alici;
        d.uyandirilacaklar.push_back(u);
        return YayinAlicisi<T>(g_->d, d.sonraki, std::move(u));
    }

    std::size_t alici_sayisi() const {
        std::lock_guard k(g_->d->kilit);
        return g_->d->alici;
    }

private:
    std::shared_ptr<yayin_ic::Gonderen<T>> g_;
};

}  // namespace cekirdek
