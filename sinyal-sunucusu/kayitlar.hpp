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

#include <asio/ip/address.hpp>

#include "temel/ikili.hpp"

namespace sinyal_sunucusu {

// Keeps each key's number stable across restarts in a small text file ("<hex key> <number>" a line).
// A new key is one line appended; the whole file is only written anew, atomically, at start when
// it holds lines it cannot use (a torn last line after a crash, for one) and after a failed append.
class NumaraDefteri {
public:
    // Reads the file if there is one; an empty path keeps everything in memory only.
    explicit NumaraDefteri(std::filesystem::path dosya);
    ~NumaraDefteri();
    NumaraDefteri(const NumaraDefteri&) = delete;
    NumaraDefteri& operator=(const NumaraDefteri&) = delete;

    // The key's number: the one it had, else the number derived from it, else (when another key
    // owns that) a free random 9-digit number. A new assignment goes to the file at once.
    std::uint32_t numara_ata(const cekirdek::Anahtar32& acik);
    // The number the key already has.
    std::optional<std::uint32_t> numara(const cekirdek::Anahtar32& acik) const;
    std::size_t boyut() const;

private:
    void sona_ekle(const cekirdek::Anahtar32& acik, std::uint32_t n, bool cekildi);
    bool sikistir();
    bool ekleme_ac();
    mutable std::mutex kilit_;
    std::filesystem::path dosya_;
    int fd_ = -1;  // the file, opened for appending
    // An append failed part-way: the next new key rewrites the file from memory instead.
    bool sikistirilmali_ = false;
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
    // The address the registration's connection comes from now (it may move).
    std::function<asio::ip::address()> adres;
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
