#include "sinyal-sunucusu/kayitlar.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kimlik/kimlik.hpp"

namespace sinyal_sunucusu {

using cekirdek::Anahtar32;

namespace {

std::string hex(const Anahtar32& a) {
    static constexpr char R[] = "0123456789abcdef";
    std::string s;
    for (auto b : a) s += R[b >> 4], s += R[b & 15];
    return s;
}

std::optional<Anahtar32> hex_coz(const std::string& s) {
    if (s.size() != 64) return std::nullopt;
    auto d = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Anahtar32 a{};
    for (std::size_t i = 0; i < 32; ++i) {
        int h = d(s[2 * i]), l = d(s[2 * i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        a[i] = static_cast<std::uint8_t>(h << 4 | l);
    }
    return a;
}

bool gecerli_numara(std::uint32_t n) { return n >= 100'000'000 && n <= 999'999'999; }

}  // namespace

NumaraDefteri::NumaraDefteri(std::filesystem::path dosya) : dosya_(std::move(dosya)) {
    if (dosya_.empty()) return;
    std::ifstream f(dosya_);
    std::string satir;
    while (std::getline(f, satir)) {
        std::istringstream s(satir);
        std::string h;
        std::uint64_t n = 0;
        if (!(s >> h >> n)) continue;
        auto a = hex_coz(h);
        if (!a || n > UINT32_MAX || !gecerli_numara(static_cast<std::uint32_t>(n))) continue;
        auto num = static_cast<std::uint32_t>(n);
        if (sahipler_.count(num) || numaralar_.count(*a)) continue;  // a damaged file never gives one number twice
        numaralar_[*a] = num;
        sahipler_[num] = *a;
    }
}

std::uint32_t NumaraDefteri::numara_ata(const Anahtar32& acik) {
    std::lock_guard k(kilit_);
    if (auto it = numaralar_.find(acik); it != numaralar_.end()) return it->second;
    std::uint32_t n = cekirdek::numara_hesapla(acik);
    while (sahipler_.count(n)) {
        std::uint32_t r = 0;
        cekirdek::rastgele_doldur(std::span(reinterpret_cast<std::uint8_t*>(&r), sizeof r));
        n = 100'000'000 + r % 900'000'000;
    }
    numaralar_[acik] = n;
    sahipler_[n] = acik;
    yaz();
    return n;
}

std::size_t NumaraDefteri::boyut() const {
    std::lock_guard k(kilit_);
    return numaralar_.size();
}

void NumaraDefteri::yaz() const {
    if (dosya_.empty()) return;
    // Written whole to a temporary file and renamed, so a crash never leaves half a file.
    auto gecici = dosya_;
    gecici += ".yeni";
    {
        std::ofstream f(gecici, std::ios::trunc);
        for (const auto& [a, n] : numaralar_) f << hex(a) << ' ' << n << '\n';
        f.flush();
        if (!f) {
            std::fprintf(stderr, "numara dosyası yazılamadı: %s\n", gecici.c_str());
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(gecici, dosya_, ec);
    if (ec) std::fprintf(stderr, "numara dosyası yazılamadı: %s: %s\n", dosya_.c_str(), ec.message().c_str());
}

void KayitTablosu::kaydet(std::uint32_t numara, KayitliHost h) {
    std::function<void()> eskiyi_kapat;
    {
        std::lock_guard k(kilit_);
        auto& yer = hostlar_[numara];
        if (yer.kapat) eskiyi_kapat = std::move(yer.kapat);
        yer = std::move(h);
    }
    if (eskiyi_kapat) eskiyi_kapat();
}

void KayitTablosu::sil(std::uint32_t numara, std::uint64_t kimlik) {
    std::lock_guard k(kilit_);
    auto it = hostlar_.find(numara);
    if (it != hostlar_.end() && it->second.kimlik == kimlik) hostlar_.erase(it);
}

std::optional<KayitliHost> KayitTablosu::bul(std::uint32_t numara) const {
    std::lock_guard k(kilit_);
    auto it = hostlar_.find(numara);
    if (it == hostlar_.end()) return std::nullopt;
    return it->second;
}

std::vector<bool> KayitTablosu::durumlar(const std::vector<std::uint32_t>& numaralar) const {
    std::lock_guard k(kilit_);
    std::vector<bool> v;
    v.reserve(numaralar.size());
    for (auto n : numaralar) v.push_back(hostlar_.count(n) > 0);
    return v;
}

std::size_t KayitTablosu::boyut() const {
    std::lock_guard k(kilit_);
    return hostlar_.size();
}

}  // namespace sinyal_sunucusu
