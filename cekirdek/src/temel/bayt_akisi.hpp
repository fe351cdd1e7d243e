// What the frame operations need of a byte stream, and an in-memory stream pair for tests
// and for code that talks to itself.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "temel/eszaman.hpp"

namespace cekirdek {

// oku: waits for data, copies up to b.size() bytes, returns how many; 0 means the stream ended.
// Errors of the stream (reset, lost connection) are thrown unchanged.
template <class S>
concept OkunurAkis = requires(S& s, std::span<std::uint8_t> b) {
    { s.oku(b) } -> std::same_as<asio::awaitable<std::size_t>>;
};

// yaz: completes when every byte was taken by the stream.
template <class S>
concept YazilirAkis = requires(S& s, std::span<const std::uint8_t> b) {
    { s.yaz(b) } -> std::same_as<asio::awaitable<void>>;
};

// One end of an in-memory byte pipe; what one end writes the other reads.
class BellekAkisi {
public:
    asio::awaitable<std::size_t> oku(std::span<std::uint8_t> b);
    asio::awaitable<void> yaz(std::span<const std::uint8_t> b);
    // Ends the direction that this end writes (the reader then sees the end after the data).
    void bitir();

private:
    struct Yon {
        explicit Yon(asio::any_io_executor ex) : hazir(std::move(ex)) {}
        std::mutex kilit;
        std::deque<std::uint8_t> veri;
        bool bitti = false;
        Bildirim hazir;
    };
    BellekAkisi(std::shared_ptr<Yon> gelen, std::shared_ptr<Yon> giden)
        : gelen_(std::move(gelen)), giden_(std::move(giden)) {}
    friend std::pair<BellekAkisi, BellekAkisi> bellek_akis_cifti(asio::any_io_executor ex);

    std::shared_ptr<Yon> gelen_;
    std::shared_ptr<Yon> giden_;
};

std::pair<BellekAkisi, BellekAkisi> bellek_akis_cifti(asio::any_io_executor ex);

}  // namespace cekirdek
