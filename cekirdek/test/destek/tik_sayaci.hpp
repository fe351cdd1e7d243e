// A timer task that counts ticks on a runtime, and a wait from another thread for a few more:
// a job that holds up the runtime's only thread sees none arrive.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace cekirdek::test {

class TikSayaci {
public:
    template <class Ex>
    explicit TikSayaci(Ex ex) {
        auto tik = tik_;
        asio::co_spawn(
            ex,
            [tik]() -> asio::awaitable<void> {
                asio::steady_timer t(co_await asio::this_coro::executor);
                for (;;) {
                    t.expires_after(std::chrono::milliseconds(1));
                    co_await t.async_wait(asio::use_awaitable);
                    ++*tik;
                }
            },
            asio::detached);
    }
    // True once `n` more ticks came, waiting at most 2 s.
    bool ilerledi_mi(int n = 3) const {
        const int bas = tik_->load();
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (tik_->load() < bas + n) {
            if (std::chrono::steady_clock::now() > son) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::shared_ptr<std::atomic<int>> tik_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace cekirdek::test
