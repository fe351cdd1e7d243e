// The process's multi-thread runtime: 2 to 8 threads (one per CPU it may run on) run it until it goes.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

#include <sched.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace uygulama {

// The CPUs the calling thread may run on: a process started under taskset or a cgroup's cpuset
// gets no more workers than it has CPUs to run them.
inline unsigned kullanilabilir_islemci() {
    cpu_set_t k;
    CPU_ZERO(&k);
    if (::sched_getaffinity(0, sizeof k, &k) == 0 && CPU_COUNT(&k) > 0) return unsigned(CPU_COUNT(&k));
    return std::thread::hardware_concurrency();
}

struct CalismaOrtami {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
    std::vector<std::thread> isciler;

    CalismaOrtami() {
        const unsigned n = std::clamp(kullanilabilir_islemci(), 2u, 8u);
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
