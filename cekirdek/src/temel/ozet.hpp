// SHA-256 of file data: incremental, and in one call.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cekirdek {

// Incremental SHA-256 (hardware-accelerated where the CPU has SHA extensions).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void ekle(std::span<const std::uint8_t> b);
    std::array<std::uint8_t, 32> bitir();

private:
    void* h_ = nullptr;
};
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> b);

}  // namespace cekirdek
