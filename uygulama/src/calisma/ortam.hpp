// The process's multi-thread runtime: 2 to 8 threads (one per core) run it until it goes.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace uygulama {

struct CalismaOrtami {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
    std::vector<std::thread> isciler;

    CalismaOrtami() {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        for (unsigned i = 0; i < n; ++i) isciler.emplace_back([this] { io.run(); });
    }
    CalismaOrtami(const CalismaOrtami&) = delete;
    CalismaOrtami& operator=(const CalismaOrtami&) = delete;
    ~CalismaOrtami() {
        is.reset();
        io.stop();
        for (auto& t : isciler) t.join();
    }
};

}  // namespace uygulama
