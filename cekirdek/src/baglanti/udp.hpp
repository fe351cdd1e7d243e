// UDP receive with a deadline, shared by the discovery, rendezvous and relay loops.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>
#include <asio/error_code.hpp>
#include <asio/ip/udp.hpp>

namespace cekirdek {

using Saat = std::chrono::steady_clock;

struct UdpAlim {
    bool zaman_doldu = false;  // the deadline came first; nothing was received
    asio::error_code hata;     // a receive error (only when zaman_doldu is false)
    std::size_t boyut = 0;     // bytes received into the buffer
};

// Waits for one datagram until `son`; a deadline already passed still polls once.
asio::awaitable<UdpAlim> udp_al_sureli(asio::ip::udp::socket& soket, std::span<std::uint8_t> tampon,
                                       asio::ip::udp::endpoint& kimden, Saat::time_point son);

// Sends and ignores any failure (the protocols here resend or give up on their own clocks).
asio::awaitable<void> udp_gonder_sessiz(asio::ip::udp::socket& soket, std::span<const std::uint8_t> veri,
                                        const asio::ip::udp::endpoint& kime);

}  // namespace cekirdek
