// Text helpers over UTF-8 strings: white space, lower case, scalar counts, lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

// Unicode white space (the White_Space property) cut from both ends.
std::string_view bosluk_kirp(std::string_view s);
// ASCII white space only (blank, tab, line feed, form feed, carriage return).
std::string_view ascii_kirp(std::string_view s);
// Full Unicode lower-case mapping, not the Turkish one: "I" becomes "i" and "İ" becomes "i̇".
// Invalid UTF-8 bytes are kept as they are.
std::string kucuk_harf(std::string_view s);
// The Turkish folding that text is compared by: "I" -> "ı" and "İ" -> "i" first, then the full
// Unicode lower-case mapping (final sigma too).
std::string turkce_kucult(std::string_view s);
// Full Unicode upper-case mapping, not the Turkish one: "i" and "ı" both become "I", "ß" "SS".
// Invalid UTF-8 bytes are kept as they are.
std::string buyuk_harf(std::string_view s);
// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_kucuk(std::string_view s);
// The number of Unicode scalar values of valid UTF-8.
std::size_t skaler_sayisi(std::string_view s);
// The first n scalar values of valid UTF-8 (all of it when shorter).
std::string_view ilk_skalerler(std::string_view s, std::size_t n);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_kayipli(std::string_view bayt);
// The bytes of the character at i (a lead byte and its continuation bytes).
std::size_t skaler_boyu(std::string_view s, std::size_t i);
// The pieces of a text between runs of Unicode white space.
std::vector<std::string_view> sozcuklere_bol(std::string_view s);

}  // namespace uygulama
