// temel/: what every module uses (errors, bytes, text forms, digests, async primitives,
// channels, the terminal-safe text); it depends on nothing of ours.
//
// The one error type of the system: a chain of Turkish cause texts, outermost first.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace cekirdek {

class Hata : public std::exception {
public:
    explicit Hata(std::string metin);
    // A new outer text in front of an existing chain.
    Hata(std::string baglam, const Hata& neden);

    // The chain joined by ": ", as every display of an error prints it.
    const char* what() const noexcept override { return tum_.c_str(); }
    const std::string& metin() const noexcept { return tum_; }
    // The texts, outermost first.
    const std::vector<std::string>& zincir() const noexcept { return zincir_; }
    // The innermost cause: what actually failed.
    const std::string& kok() const noexcept { return zincir_.back(); }

private:
    std::vector<std::string> zincir_;
    std::string tum_;
};

// Prefix a context text to an error.
Hata baglam(std::string metin, const Hata& neden);
// Prefix a context text to any exception (a non-Hata becomes the innermost cause by its what()).
Hata baglam(std::string metin, const std::exception& neden);

// Runs f; any exception it throws comes out as a Hata with `metin` in front.
template <class F>
decltype(auto) baglamla(std::string metin, F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const Hata& h) {
        throw baglam(std::move(metin), h);
    } catch (const std::exception& e) {
        throw baglam(std::move(metin), e);
    }
}

// A fatal error: prints the text on stderr and aborts. Never returns.
[[noreturn]] void olumcul(const std::string& metin);

}  // namespace cekirdek
