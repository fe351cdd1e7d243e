#include "eszaman.hpp"

#include <asio/thread_pool.hpp>

namespace cekirdek {

asio::awaitable<void> iptal_edilebilir(asio::awaitable<void> is, std::shared_ptr<Bildirim> iptal) {
    using namespace asio::experimental::awaitable_operators;
    co_await (std::move(is) || iptal->bekle());
}

asio::any_io_executor engelli_havuz() {
    // Never destroyed: detached jobs may still run while static objects go at exit.
    static auto* havuz = new asio::thread_pool(4);
    return havuz->get_executor();
}

}  // namespace cekirdek
