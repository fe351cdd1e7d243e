// The unit that per-source limits count callers by.
#pragma once

#include <algorithm>

#include <asio/ip/address.hpp>

namespace cekirdek {

// An IPv4 address that came mapped into IPv6 in its own form, so that the two compare equal.
inline asio::ip::address esas_adres(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

// An IPv4 address (also one that came mapped into IPv6) stands for itself; an IPv6 address for
// its /64, as one site is given a /64 and its addresses are all alike to an attacker.
inline asio::ip::address adres_grubu(const asio::ip::address& a) {
    const asio::ip::address e = esas_adres(a);
    if (e.is_v4()) return e;
    asio::ip::address_v6::bytes_type b = e.to_v6().to_bytes();
    std::fill(b.begin() + 8, b.end(), 0);
    return asio::ip::address_v6(b);
}

}  // namespace cekirdek
