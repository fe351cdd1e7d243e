// Runs an io_context only until a spawned coroutine has finished (other tasks on it, such as a
// responder that never ends, do not keep the test waiting).
#pragma once

#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/io_context.hpp>

namespace cekirdek::test {

template <class T>
T bitene_kadar(asio::io_context& io, std::future<T>& f, std::chrono::milliseconds sinir = std::chrono::seconds(10)) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= son) throw std::runtime_error("zaman aşımı");
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    io.restart();
    return f.get();
}

}  // namespace cekirdek::test
