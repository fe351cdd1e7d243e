// The console host's banner as the end-to-end tests read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "test/destek/sinyal_sureci.hpp"

namespace test_surec {

using namespace std::chrono_literals;

struct Afis {
    std::uint32_t numara = 0;
    std::string sifre;
    std::string adres;
    std::uint16_t port = 0;
    std::string guvenlik_kodu;
    bool sinama = false;
    std::optional<std::string> internet;
    std::vector<std::string> satirlar;
};

// Reads the banner up to "Bağlantı bekleniyor…"; every line must be one the banner may hold.
// The lines come from a process's output or a log file (anything with cikti_satiri); in a log,
// where warnings may come first, `oncesini_atla` skips the lines before the banner.
template <class Kaynak>
std::optional<Afis> afis_oku(Kaynak& s, bool oncesini_atla = false) {
    static const std::regex baslik(R"(Norvu Vezarov 0\.1\.0( \(yönetici\))?)");
    static const std::regex numara(R"(  Numara : (\d{3}) (\d{3}) (\d{3}))");
    static const std::regex sifre(R"(  Şifre  : ([abcdefghjkmnpqrstuvwxyz23456789]{6}))");
    static const std::regex adres(R"(  Adres  : (.+):(\d+))");
    static const std::regex kod(R"(  Güvenlik kodu: ([0-9A-F]{4}·[0-9A-F]{4}·[0-9A-F]{4}))");
    static const std::regex internet(R"(  İnternet: (.+))");
    Afis a;
    for (;;) {
        auto l = s.cikti_satiri(60s);
        if (!l) return std::nullopt;
        if (oncesini_atla && a.satirlar.empty() && !std::regex_match(*l, baslik)) continue;
        a.satirlar.push_back(*l);
        std::smatch m;
        if (*l == "Bağlantı bekleniyor…") break;
        if (a.satirlar.size() == 1) {
            if (!std::regex_match(*l, baslik)) return std::nullopt;
        } else if (std::regex_match(*l, m, numara)) {
            a.numara = static_cast<std::uint32_t>(std::stoul(m[1].str() + m[2].str() + m[3].str()));
        } else if (std::regex_match(*l, m, sifre)) {
            a.sifre = m[1];
        } else if (std::regex_match(*l, m, adres)) {
            a.adres = m[1];
            a.port = static_cast<std::uint16_t>(std::stoi(m[2]));
        } else if (std::regex_match(*l, m, kod)) {
            a.guvenlik_kodu = m[1];
        } else if (std::regex_match(*l, m, internet)) {
            a.internet = m[1];
        } else if (*l == "  Sınama kipi: fare ve klavye uygulanmaz") {
            a.sinama = true;
        } else if (*l != "  Kalıcı şifre tanımlı (gözetimsiz erişim açık)") {
            return std::nullopt;
        }
    }
    if (a.numara == 0 || a.port == 0 || a.guvenlik_kodu.empty()) return std::nullopt;
    return a;
}

inline std::string metin(const Afis& a) {
    std::string r;
    for (const auto& l : a.satirlar) r += l + "\n";
    return r;
}

}  // namespace test_surec
