// SPAKE2 in its symmetric form over the Ed25519 group, and the key confirmations that bind a
// shared key to one TLS connection.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "temel/ikili.hpp"

namespace cekirdek {

// 'S' followed by a compressed Ed25519 point.
inline constexpr std::size_t PAKE_MESAJ_BOYU = 33;
inline constexpr std::uint8_t PAKE_YAN_BAYTI = 0x53;
using PakeMesaji = std::array<std::uint8_t, PAKE_MESAJ_BOYU>;

// One side of one exchange: a fresh secret x, the message T = x*G + w*S (w from the password).
// Finishing does not change the state, so one state can be finished against several peer messages.
// Secrets are wiped when the state is dropped.
class SpakeDurumu {
public:
    // Draws the secret from 64 bytes of the OS random source.
    explicit SpakeDurumu(std::string_view sifre);
    // The same with a given 64-byte secret (reduced modulo the group order); for tests.
    SpakeDurumu(std::string_view sifre, std::span<const std::uint8_t, 64> gizli_tohum);
    SpakeDurumu(const SpakeDurumu&) = default;
    SpakeDurumu& operator=(const SpakeDurumu&) = default;
    ~SpakeDurumu();

    const PakeMesaji& mesaj() const { return mesaj_; }

    // The 32-byte shared key, or none when the peer message is not 33 bytes, has another side
    // byte, is not a point of the prime-order group, or leads to the identity.
    std::optional<Anahtar32> bitir(std::span<const std::uint8_t> karsi) const;

private:
    void kur(std::string_view sifre, std::span<const std::uint8_t, 64> gizli_tohum);

    Anahtar32 x_{};       // secret scalar
    Anahtar32 wS_{};      // w*S, the password's blinding
    Anahtar32 sifre_ozeti_{};
    PakeMesaji mesaj_{};
};

// Every state finished with the one peer message, in order.
std::vector<std::optional<Anahtar32>> spake_hepsini_bitir(std::span<const SpakeDurumu> durumlar,
                                                           std::span<const std::uint8_t> karsi);

// SHA-256 over the confirmation label, the role text, K and the exporter value, in this order.
Anahtar32 onay_ozeti(std::string_view rol, const Anahtar32& anahtar, const Anahtar32& disa_aktarim);

// Compares all 32 bytes, with no early exit.
bool sabit_zamanli_esit(const Anahtar32& a, const Anahtar32& b);

// The viewer's confirmation for each key, 32 zero bytes for each failed finish.
std::vector<Anahtar32> onaylari_hesapla(std::span<const std::optional<Anahtar32>> anahtarlar,
                                        const Anahtar32& disa_aktarim);

}  // namespace cekirdek
