// An io_context run by a thread of its own for a test, and a way to wait for one coroutine.
#pragma once

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

struct TestCalismasi {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
    std::thread isci{[this] { io.run(); }};

    ~TestCalismasi() {
        is.reset();
        io.stop();
        isci.join();
    }
    asio::any_io_executor ex() { return io.get_executor(); }

    // Runs the coroutine on the context and waits at most `sinir` for its result.
    template <class T>
    T bekle(asio::awaitable<T> a, std::chrono::milliseconds sinir = std::chrono::seconds(60)) {
        auto f = asio::co_spawn(io, std::move(a), asio::use_future);
        if (f.wait_for(sinir) != std::future_status::ready) throw std::runtime_error("zaman aşımı");
        return f.get();
    }
};
