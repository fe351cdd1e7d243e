#include "eszaman.hpp"

#include <asio/thread_pool.hpp>

namespace cekirdek {

asio::any_io_executor engelli_havuz() {
    // Never destroyed: detached jobs may still run while static objects go at exit.
    static auto* havuz = new asio::thread_pool(4);
    return havuz->get_executor();
}

}  // namespace cekirdek
