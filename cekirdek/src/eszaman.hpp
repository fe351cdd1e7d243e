// Small asynchronous primitives shared by every module; one implementation each.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>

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

}  // namespace cekirdek
