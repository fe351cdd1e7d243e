#include "temel/ozet.hpp"

#include <gnutls/crypto.h>

#include "temel/hata.hpp"

namespace cekirdek {

// GnuTLS's hash runs on the CPU's SHA extensions where present: several times libsodium's
// portable code, which would otherwise bound a transfer on a fast link.
Sha256::Sha256() {
    gnutls_hash_hd_t h;
    if (gnutls_hash_init(&h, GNUTLS_DIG_SHA256) < 0) olumcul("SHA-256 başlatılamadı");
    h_ = h;
}
Sha256::~Sha256() {
    if (h_) gnutls_hash_deinit(static_cast<gnutls_hash_hd_t>(h_), nullptr);
}
void Sha256::ekle(std::span<const std::uint8_t> b) {
    if (!b.empty()) gnutls_hash(static_cast<gnutls_hash_hd_t>(h_), b.data(), b.size());
}
std::array<std::uint8_t, 32> Sha256::bitir() {
    std::array<std::uint8_t, 32> o{};
    gnutls_hash_output(static_cast<gnutls_hash_hd_t>(h_), o.data());  // also resets the state
    return o;
}
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> b) {
    Sha256 h;
    h.ekle(b);
    return h.bitir();
}
}  // namespace cekirdek
