// Runs an io_context only until a spawned coroutine has finished (other tasks on it, such as a
// responder that never ends, do not keep the test waiting).
#pragma once

#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace cekirdek::test {

template <class T>
T bitene_kadar(asio::io_context& io, std::future<T>& f, std::chrono::milliseconds sinir = std::chrono::seconds(60)) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= son) throw std::runtime_error("zaman aşımı");
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    io.restart();
    return f.get();
}

// Runs a task on `io` in this thread until it has finished; its result.
template <class T>
T calistir(asio::io_context& io, asio::awaitable<T> a, std::chrono::milliseconds sinir = std::chrono::seconds(60)) {
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    return bitene_kadar(io, f, sinir);
}

}  // namespace cekirdek::test
