// A runtime on its own threads with a session endpoint on loopback, for tests that run a host
// side and a viewer side over real QUIC.
#pragma once

#include <future>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "tasima/tasima.hpp"

namespace cekirdek::test {

class QuicOrtami : public ::testing::Test {
protected:
    explicit QuicOrtami(int is_parcacigi = 2) : is_(io.get_executor()) {
        host_ucu = sunucu_yapilandirmasi(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
        adres = host_ucu.yerel_adres();
        for (int i = 0; i < is_parcacigi; ++i) calisanlar.emplace_back([this] { io.run(); });
    }
    ~QuicOrtami() override {
        // Endpoints close before the runtime goes, so that no connection outlives it.
        std::promise<void> kapandi;
        asio::post(io, [&] {
            host_ucu.kapat();
            host_ucu = QuicUcu();
            kapandi.set_value();
        });
        kapandi.get_future().wait();
        is_.reset();
        io.stop();
        for (auto& t : calisanlar) t.join();
    }

    // Runs a task on the runtime and waits for its result.
    template <class T>
    T bekle(asio::awaitable<T> a, std::chrono::seconds sinir = std::chrono::seconds(30)) {
        auto f = asio::co_spawn(io, std::move(a), asio::use_future);
        if (f.wait_for(sinir) != std::future_status::ready) {
            ADD_FAILURE() << "did not finish";
            throw std::runtime_error("zaman aşımı");
        }
        return f.get();
    }

    // A connection from a fresh client endpoint: (host side, viewer side).
    std::pair<QuicBaglantisi, QuicBaglantisi> baglanti_cifti() {
        auto kabul = asio::co_spawn(io, host_ucu.kabul(), asio::use_future);
        QuicBaglantisi izleyici = bekle([](asio::ip::udp::endpoint a) -> asio::awaitable<QuicBaglantisi> {
            QuicUcu uc = oturum_istemci_ucu(co_await asio::this_coro::executor);
            co_return co_await quic_baglan(uc, a);
        }(adres));
        // A pair past the handshake: both ends trust each other.
        QuicBaglantisi host = kabul.get();
        host.alma_sinirlarini_ac();
        izleyici.alma_sinirlarini_ac();
        return {host, izleyici};
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> is_;
    std::vector<std::thread> calisanlar;
    QuicUcu host_ucu;
    asio::ip::udp::endpoint adres;
};

}  // namespace cekirdek::test
