// The process's runtime: its threads run it until it goes.
#pragma once

#include <pthread.h>

#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace uygulama {

// Two, whatever the machine: a session's network work is a few short handlers per update, and
// every further thread only adds hand-offs between threads (measured: eight threads cost the
// viewer twice the CPU of two). Two, not one, so that a handler that waits stops nothing else.
inline constexpr unsigned CALISMA_ISCISI = 2;
// The console host's: its sessions wait only on the blocking pool, and with a second thread
// every update's handlers pass between the two (a third of the host's CPU in the runtime went
// to those wake-ups and to the endpoint's lock).
inline constexpr unsigned HOST_CALISMA_ISCISI = 1;
// The viewer's (window and console): its file work and its known-key writes wait only on the
// blocking pool, the decoder's work is short, and nothing on the runtime waits for the window
// thread; a second thread only passed each update's handlers between the two.
inline constexpr unsigned IZLEYICI_CALISMA_ISCISI = 1;

struct CalismaOrtami {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is{io.get_executor()};
    std::vector<std::thread> isciler;

    explicit CalismaOrtami(unsigned is_parcacigi = CALISMA_ISCISI) {
        for (unsigned i = 0; i < is_parcacigi; ++i) isciler.emplace_back([this] {
            pthread_setname_np(pthread_self(), "calisma");  // by name in profiles and /proc
            io.run();
        });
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
