// Registered hosts and the persistent key -> number map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temel/ikili.hpp"

namespace sinyal_sunucusu {

// Keeps each key's number stable across restarts in a small text file ("<hex key> <number>" a line).
class NumaraDefteri {
public:
    // Reads the file if there is one; an empty path keeps everything in memory only.
    explicit NumaraDefteri(std::filesystem::path dosya);

    // The key's number: the one it had, else the number derived from it, else (when another key
    // owns that) a free random 9-digit number. A new assignment is written to the file at once.
    std::uint32_t numara_ata(const cekirdek::Anahtar32& acik);
    std::size_t boyut() const;

private:
    void yaz() const;
    mutable std::mutex kilit_;
    std::filesystem::path dosya_;
    std::map<cekirdek::Anahtar32, std::uint32_t> numaralar_;
    std::map<std::uint32_t, cekirdek::Anahtar32> sahipler_;
};

// A live registration: who it is and how to reach its connection.
struct KayitliHost {
    cekirdek::Anahtar32 acik{};
    std::string ad;
    // Announces a viewer's token to the host; false when its connection is gone.
    std::function<bool(std::uint64_t)> gelen_bildir;
    // Ends the registration's connection (it was replaced by a newer one).
    std::function<void()> kapat;
    std::uint64_t kimlik = 0;  // which registration of this number it is
};

// The online hosts by number. Thread-safe.
class KayitTablosu {
public:
    // Puts `h` under `numara`; an older registration of the number is closed and replaced.
    void kaydet(std::uint32_t numara, KayitliHost h);
    // Removes the registration only if it is still the one with `kimlik`.
    void sil(std::uint32_t numara, std::uint64_t kimlik);
    std::optional<KayitliHost> bul(std::uint32_t numara) const;
    std::vector<bool> durumlar(const std::vector<std::uint32_t>& numaralar) const;
    std::size_t boyut() const;

private:
    mutable std::mutex kilit_;
    std::map<std::uint32_t, KayitliHost> hostlar_;
};

}  // namespace sinyal_sunucusu
