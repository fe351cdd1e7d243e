// Small asynchronous primitives shared by every module; one implementation each.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

namespace cekirdek {

// A wake-up that keeps one permit: a notify with no waiter is kept for the next wait,
// further notifies before that wait are merged into it. Safe from any thread.
class Bildirim {
public:
    explicit Bildirim(asio::any_io_executor ex) : kanal_(std::move(ex), 1) {}

    void bildir() { kanal_.try_send(asio::error_code{}, 0); }
    asio::awaitable<void> bekle() { co_await kanal_.async_receive(asio::use_awaitable); }

private:
    // A lone error_code signature trips an ambiguity in Asio 1.22's channel traits.
    asio::experimental::concurrent_channel<void(asio::error_code, int)> kanal_;
};

// An asynchronous mutex: waiters queue in order, a cancelled wait takes nothing. Hold it
// across suspension points (e.g. around one whole frame on a shared stream). Safe from any thread.
class AsenkronKilit {
public:
    explicit AsenkronKilit(asio::any_io_executor ex) : jeton_(std::move(ex), 1) { jeton_.try_send(asio::error_code{}, 0); }

    // Releases the lock when it goes.
    class Tutucu {
    public:
        Tutucu(Tutucu&& o) noexcept : k_(std::exchange(o.k_, nullptr)) {}
        Tutucu& operator=(Tutucu&& o) noexcept {
            if (this != &o) birak(), k_ = std::exchange(o.k_, nullptr);
            return *this;
        }
        ~Tutucu() { birak(); }
        void birak() {
            if (k_) k_->jeton_.try_send(asio::error_code{}, 0), k_ = nullptr;
        }

    private:
        friend class AsenkronKilit;
        explicit Tutucu(AsenkronKilit* k) : k_(k) {}
        AsenkronKilit* k_;
    };

    asio::awaitable<Tutucu> kilitle() {
        co_await jeton_.async_receive(asio::use_awaitable);
        co_return Tutucu(this);
    }

private:
    // The lock is free while its one token sits in the channel.
    asio::experimental::concurrent_channel<void(asio::error_code, int)> jeton_;
};

}  // namespace cekirdek
