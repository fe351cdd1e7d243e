// A desktop entry's Exec line read back the way a desktop reads it: the string value's escapes
// first, then the quoting of the arguments and "%%". Tests compare the result with the program
// path the entry was written for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_masaustu {

// The arguments of the Exec key in the [Desktop Entry] group; none when there is none or it is malformed.
inline std::optional<std::vector<std::string>> exec_argumanlari(std::string_view giris) {
    bool grupta = false;
    std::optional<std::string> deger;
    while (!giris.empty()) {
        const std::size_t son = giris.find('\n');
        const std::string_view satir = giris.substr(0, son);
        giris = son == std::string_view::npos ? std::string_view() : giris.substr(son + 1);
        if (satir.starts_with('['))
            grupta = satir == "[Desktop Entry]";
        else if (grupta && satir.starts_with("Exec="))
            deger = std::string(satir.substr(5));
    }
    if (!deger) return std::nullopt;
    std::string duz;
    for (std::size_t i = 0; i < deger->size(); ++i) {
        const char c = (*deger)[i];
        if (c != '\\') {
            duz += c;
            continue;
        }
        if (++i == deger->size()) return std::nullopt;
        switch ((*deger)[i]) {
            case 's': duz += ' '; break;
            case 'n': duz += '\n'; break;
            case 't': duz += '\t'; break;
            case 'r': duz += '\r'; break;
            case '\\': duz += '\\'; break;
            default: return std::nullopt;
        }
    }
    std::vector<std::string> r;
    std::optional<std::string> arguman;
    for (std::size_t i = 0; i < duz.size(); ++i) {
        const char c = duz[i];
        if (c == ' ') {
            if (arguman) r.push_back(*arguman), arguman.reset();
        } else if (c == '"') {
            if (!arguman) arguman.emplace();
            for (++i;; ++i) {
                if (i >= duz.size()) return std::nullopt;
                if (duz[i] == '"') break;
                if (duz[i] == '\\') {
                    if (++i >= duz.size() || std::string_view("\"`$\\").find(duz[i]) == std::string_view::npos)
                        return std::nullopt;
                }
                if (duz[i] == '%') {
                    if (i + 1 >= duz.size() || duz[i + 1] != '%') return std::nullopt;
                    ++i;
                }
                *arguman += duz[i];
            }
        } else if (c == '%') {
            if (i + 1 >= duz.size() || duz[i + 1] != '%') return std::nullopt;
            ++i;
            if (!arguman) arguman.emplace();
            *arguman += '%';
        } else {
            if (!arguman) arguman.emplace();
            *arguman += c;
        }
    }
    if (arguman) r.push_back(*arguman);
    return r;
}

}  // namespace test_masaustu
