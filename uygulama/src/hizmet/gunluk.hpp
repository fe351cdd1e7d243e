// Logs that no caller can fill: a file past 1,048,576 bytes becomes its predecessor (one kept)
// before the next line, and a line repeated within TEKRAR_ARALIGI of its writing is counted
// instead of written, the count following as "<line> … N kez daha" with the first line that
// comes after that pause (or when the log ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace uygulama {

inline constexpr std::uintmax_t GUNLUK_SINIRI = 1'048'576;
inline constexpr std::int64_t TEKRAR_ARALIGI_MS = 5000;

// Which lines of a log get written (all but the repeats of a non-empty line of at most UZUNLUK
// bytes). Holds no heap memory, so that a process forked from a
// threaded one may run it.
class TekrarSuzgeci {
public:
    static constexpr std::size_t KAYIT = 16;
    // Longer lines are always written: they are not kept for comparison.
    static constexpr std::size_t UZUNLUK = 512;

    // For the line `s` at `simdi_ms` (a monotonic clock): yaz(line, 0) writes a line as it is,
    // yaz(line, n) its count "line … n kez daha"; in the order to write them.
    template <class F>
    void satir(std::string_view s, std::int64_t simdi_ms, F&& yaz) {
        for (auto& k : kayitlar_) {
            if (!k.dolu || simdi_ms - k.yazildi < TEKRAR_ARALIGI_MS) continue;
            if (k.sayi) {
                yaz(std::string_view(k.metin, k.uzunluk), k.sayi);
                k.sayi = 0;
                k.yazildi = simdi_ms;
            } else {
                k.dolu = false;
            }
        }
        // Empty lines only space the log out (GLib's warnings begin with one).
        if (s.size() > UZUNLUK || s.empty()) {
            yaz(s, 0);
            return;
        }
        Kayit* bos = nullptr;
        Kayit* eski = &kayitlar_[0];
        for (auto& k : kayitlar_) {
            if (k.dolu && k.uzunluk == s.size() && std::memcmp(k.metin, s.data(), s.size()) == 0) {
                ++k.sayi;
                return;
            }
            if (!k.dolu && !bos) bos = &k;
            if (k.dolu && k.yazildi < eski->yazildi) eski = &k;
        }
        Kayit* yer = bos ? bos : eski;
        if (!bos && yer->sayi) yaz(std::string_view(yer->metin, yer->uzunluk), yer->sayi);
        yaz(s, 0);
        std::memcpy(yer->metin, s.data(), s.size());
        yer->uzunluk = s.size();
        yer->sayi = 0;
        yer->yazildi = simdi_ms;
        yer->dolu = true;
    }
    // The counts still open, as the log ends.
    template <class F>
    void bitir(F&& yaz) {
        for (auto& k : kayitlar_) {
            if (k.dolu && k.sayi) yaz(std::string_view(k.metin, k.uzunluk), k.sayi);
            k = Kayit{};
        }
    }

private:
    struct Kayit {
        char metin[UZUNLUK];
        std::size_t uzunluk = 0;
        std::uint64_t sayi = 0;
        std::int64_t yazildi = 0;
        bool dolu = false;
    };
    Kayit kayitlar_[KAYIT]{};
};

// " … N kez daha" after a counted line, written into `tampon` without allocating; its length.
std::size_t tekrar_eki(std::uint64_t n, char (&tampon)[40]);

// This process's standard output and error go through a pipe to a process of their own that
// appends them to `yol`, moving a file past GUNLUK_SINIRI to `onceki` before a line and passing
// the lines through a TekrarSuzgeci; it writes what is left once every writer is gone, so no line
// is lost when this process ends abruptly. When no such process can be made the file takes both
// streams directly; when the file cannot be opened nothing changes (false).
bool gunluge_yonlendir(const std::filesystem::path& yol, const std::filesystem::path& onceki);

}  // namespace uygulama
