/*
 * Implements the parts of the JSON reader and writer that don't depend on a record type. Reading
 * is driven by one cursor, i_: callers peek with bak, which skips white space but leaves the byte
 * unread, then pick the read that fits it. The low-level reads trust that peek: dizgi_oku expects
 * to stand on a quote and sayi_oku on a minus or digit. Error positions come from the cursor too,
 * so whether a step advances before or after it reports decides the column shown. Writing goes
 * either straight into a string through dizgi_yaz or from a finished document through yazdir.
 */
#include "kayit/json_kodlama.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "temel/ikili.hpp"
#include "kayit/metin.hpp"

namespace uygulama::json {

namespace {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
constexpr int AZAMI_DERINLIK = 128;

bool bosluk_mu(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text of a number for error messages. A whole value such as 2.0 comes out of to_chars as "2" and
// gets ".0", so it can't be mistaken for an integer; the 'n' in the search set leaves "inf" and
// "nan" alone.
std::string kesirli_metni(double d) {
    char tampon[64];
    auto [son, hata] = std::to_chars(tampon, tampon + sizeof tampon, d);
    std::string s(tampon, hata == std::errc{} ? son : tampon);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string dizgi_tarifi(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char t[12];
            std::snprintf(t, sizeof t, "\\u{%x}", c);
            out += t;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int Okuyucu::bak() {
    while (i_ < g_.size() && bosluk_mu(g_[i_])) ++i_;
    // The cast keeps bytes from 0x80 up positive, so none of them can be taken for the -1 that
    // marks the end.
    return i_ < g_.size() ? static_cast<unsigned char>(g_[i_]) : -1;
}

void Okuyucu::bitti() {
    if (bak() >= 0) hata_burada("trailing characters");
}

void Okuyucu::hata_konumda(std::string_view mesaj, std::size_t konum) const {
    std::size_t satir = 1, satir_basi = 0;
    for (std::size_t k = 0; k < konum && k < g_.size(); ++k)
        if (g_[k] == '\n') ++satir, satir_basi = k + 1;
    std::size_t sutun = konum + 1 - satir_basi;
    throw JsonHatasi(std::string(mesaj) + " at line " + std::to_string(satir) + " column " + std::to_string(sutun));
}

void Okuyucu::hata_burada(std::string_view mesaj) const { hata_konumda(mesaj, i_); }

void Okuyucu::hata_son(std::string_view mesaj) const {
    // Nothing has been read yet, as with an empty text, and i_ - 1 would wrap around.
    if (i_ == 0) {
        throw JsonHatasi(std::string(mesaj) + " at line 1 column 0");
    }
    hata_konumda(mesaj, i_ - 1);
}

// Call it after consuming the opening bracket, so that the failure points at that bracket. Depth
// 128 still passes and the 129th level fails; each successful entry needs a derinlik_cik when the
// container ends.
void Okuyucu::derinlik_gir() {
    if (++derinlik_ > AZAMI_DERINLIK) hata_son("recursion limit exceeded");
}

// Checks the rest of null, true or false after the caller has consumed the first letter. The byte
// after the word isn't looked at; the caller's next step judges it.
void Okuyucu::kelime(std::string_view kalan) {
    for (char c : kalan) {
        if (i_ >= g_.size()) hata_son("EOF while parsing a value");
        if (g_[i_] != c) hata_burada("expected ident");
        ++i_;
    }
}

void Okuyucu::iki_nokta() {
    int c = bak();
    if (c < 0) hata_son("EOF while parsing an object");
    if (c != ':') hata_burada("expected `:`");
    ++i_;
}

// On true the cursor stands on the first byte of the next item. In "[1,2]" the calls see 1, then
// consume the comma and see 2, then consume the bracket and return false. With ilk set, no comma
// is accepted, so "[,1]" fails in the item reader.
bool Okuyucu::devam_mi(char kapanis, bool ilk) {
    const char* eof = kapanis == ']' ? "EOF while parsing a list" : "EOF while parsing an object";
    int c = bak();
    if (c < 0) hata_son(eof);
    if (c == kapanis) {
        ++i_;
        return false;
    }
    if (ilk) return true;
    if (c != ',') hata_burada(kapanis == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
    ++i_;
    c = bak();
    if (c < 0) hata_son(eof);
    if (c == kapanis) hata_burada("trailing comma");
    return true;
}

// The caller must already have seen a quote, because dizgi_oku steps over the current byte without
// checking it.
std::string Okuyucu::anahtar_oku() {
    bak();
    return dizgi_oku();
}

std::string Okuyucu::dizgi_oku() {
    // Positioned at the opening quote.
    ++i_;
    std::string out;
    // Start of the pending run of plain bytes. Runs are copied in one piece at an escape or at the
    // closing quote, and parca is reset after each escape.
    std::size_t parca = i_;
    auto hex4 = [&]() -> unsigned {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            if (i_ >= g_.size()) hata_son("EOF while parsing a string");
            char c = g_[i_];
            unsigned d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else hata_burada("invalid escape");
            v = v * 16 + d;
            ++i_;
        }
        return v;
    };
    for (;;) {
        if (i_ >= g_.size()) hata_son("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(g_[i_]);
        if (c == '"') {
            out.append(g_.substr(parca, i_ - parca));
            ++i_;
            break;
        }
        if (c < 0x20) hata_burada("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            ++i_;
            continue;
        }
        out.append(g_.substr(parca, i_ - parca));
        ++i_;
        if (i_ >= g_.size()) hata_son("EOF while parsing a string");
        char e = g_[i_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned k = hex4();
                // A low surrogate is valid only as the second half of a pair, which the branch
                // below consumes.
                if (k >= 0xDC00 && k <= 0xDFFF) hata_son("lone leading surrogate in hex escape");
                if (k >= 0xD800 && k <= 0xDBFF) {
                    if (i_ + 1 >= g_.size() || g_[i_] != '\\' || g_[i_ + 1] != 'u')
                        hata_son("lone leading surrogate in hex escape");
                    i_ += 2;
                    unsigned d = hex4();
                    if (d < 0xDC00 || d > 0xDFFF) hata_son("lone leading surrogate in hex escape");
                    k = 0x10000 + ((k - 0xD800) << 10) + (d - 0xDC00);
                }
                out += cekirdek::utf8_yaz(static_cast<char32_t>(k));
                break;
            }
            default:
                // The escape letter is already consumed; stepping back makes the error point at
                // it.
                --i_;
                hata_burada("invalid escape");
        }
        parca = i_;
    }
    // Raw bytes were copied unchecked above, so the decoded text is validated once here, before it
    // can reach a caller.
    if (!cekirdek::utf8_gecerli(out)) hata_son("invalid unicode code point");
    return out;
}

// The first byte is read without a bounds check, so the caller must have seen a minus or a digit.
// The grammar is checked by hand first, since from_chars alone would accept forms such as "01".
Okuyucu::Sayi Okuyucu::sayi_oku() {
    std::size_t bas = i_;
    bool eksi = false;
    if (g_[i_] == '-') {
        eksi = true;
        ++i_;
    }
    auto rakam = [&] { return i_ < g_.size() && g_[i_] >= '0' && g_[i_] <= '9'; };
    if (i_ >= g_.size()) hata_son("EOF while parsing a value");
    if (!rakam()) hata_burada("invalid number");
    if (g_[i_] == '0') {
        ++i_;
        if (rakam()) hata_burada("invalid number");
    } else {
        while (rakam()) ++i_;
    }
    bool kesirli = false;
    if (i_ < g_.size() && g_[i_] == '.') {
        kesirli = true;
        ++i_;
        if (i_ >= g_.size()) hata_son("EOF while parsing a value");
        if (!rakam()) hata_burada("invalid number");
        while (rakam()) ++i_;
    }
    if (i_ < g_.size() && (g_[i_] == 'e' || g_[i_] == 'E')) {
        kesirli = true;
        ++i_;
        if (i_ < g_.size() && (g_[i_] == '+' || g_[i_] == '-')) ++i_;
        if (i_ >= g_.size()) hata_son("EOF while parsing a value");
        if (!rakam()) hata_burada("invalid number");
        while (rakam()) ++i_;
    }
    std::string_view metin = g_.substr(bas, i_ - bas);
    Sayi s{};
    // Integers keep full 64-bit precision: unsigned without a minus, signed with one, even for -0.
    // One that doesn't fit falls through to a double, so 18446744073709551616 becomes Kesirli.
    if (!kesirli) {
        if (!eksi) {
            auto [p, ec] = std::from_chars(metin.data(), metin.data() + metin.size(), s.u);
            if (ec == std::errc{}) {
                s.tur = Sayi::Isaretsiz;
                return s;
            }
        } else {
            auto [p, ec] = std::from_chars(metin.data(), metin.data() + metin.size(), s.s);
            if (ec == std::errc{}) {
                s.tur = Sayi::Isaretli;
                return s;
            }
        }
    }
    s.tur = Sayi::Kesirli;
    std::from_chars(metin.data(), metin.data() + metin.size(), s.d);
    if (!std::isfinite(s.d)) hata_son("number out of range");
    return s;
}

// Scalars are consumed to describe them, but an array or object is left at its opening byte;
// tip_hatasi relies on this difference. A malformed scalar throws its own syntax error instead.
std::string Okuyucu::bulunan_tarifi() {
    int c = bak();
    switch (c) {
        case -1: hata_son("EOF while parsing a value");
        case '"': return "string " + dizgi_tarifi(dizgi_oku());
        case '[': return "sequence";
        case '{': return "map";
        case 'n': ++i_; kelime("ull"); return "null";
        case 't': ++i_; kelime("rue"); return "boolean `true`";
        case 'f': ++i_; kelime("alse"); return "boolean `false`";
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                Sayi s = sayi_oku();
                if (s.tur == Sayi::Isaretsiz) return "integer `" + std::to_string(s.u) + "`";
                if (s.tur == Sayi::Isaretli) return "integer `" + std::to_string(s.s) + "`";
                return "floating point `" + kesirli_metni(s.d) + "`";
            }
            hata_burada("expected value");
    }
}

void Okuyucu::tip_hatasi(std::string_view beklenen) {
    // Remembers the first byte, because describing a scalar moves past it. For "ab" where a
    // boolean is wanted, the error lands on the closing quote, column 4; for an array it lands on
    // the opening bracket.
    int c = bak();
    std::string bulunan = bulunan_tarifi();
    std::string mesaj = "invalid type: " + bulunan + ", expected " + std::string(beklenen);
    if (c == '[' || c == '{') hata_burada(mesaj);
    hata_son(mesaj);
}

bool Okuyucu::bool_oku() {
    int c = bak();
    if (c == 't') {
        ++i_;
        kelime("rue");
        return true;
    }
    if (c == 'f') {
        ++i_;
        kelime("alse");
        return false;
    }
    tip_hatasi("a boolean");
}

std::string Okuyucu::metin_oku() {
    if (bak() != '"') tip_hatasi("a string");
    return dizgi_oku();
}

// An 'n' commits to null: "nope" throws rather than returning false. On false at most white space
// was consumed, so the caller can go on to read the value.
bool Okuyucu::null_mi() {
    if (bak() != 'n') return false;
    ++i_;
    kelime("ull");
    return true;
}

// The number is consumed before its kind and range are checked, so errors point at its last byte.
// The limit is inclusive: for u16, 65535 passes and 65536 fails. 1.0 is refused as floating point,
// and anything with a minus as an invalid value.
std::uint64_t Okuyucu::tamsayi_oku(std::uint64_t azami, std::string_view beklenen) {
    int c = bak();
    if (!(c == '-' || (c >= '0' && c <= '9'))) tip_hatasi(beklenen);
    Sayi s = sayi_oku();
    std::string bek(beklenen);
    if (s.tur == Sayi::Kesirli) hata_son("invalid type: floating point `" + kesirli_metni(s.d) + "`, expected " + bek);
    if (s.tur == Sayi::Isaretli) hata_son("invalid value: integer `" + std::to_string(s.s) + "`, expected " + bek);
    if (s.u > azami) hata_son("invalid value: integer `" + std::to_string(s.u) + "`, expected " + bek);
    return s.u;
}

// Used for unknown record members. The skipped value is still parsed in full, so a bad escape or
// number inside it fails the document, and nested containers count towards the depth limit.
void Okuyucu::deger_atla() {
    int c = bak();
    if (c == '[') {
        dizi_oku([&] { deger_atla(); });
    } else if (c == '{') {
        nesne_oku([&](const std::string&) { deger_atla(); });
    } else if (c == '"') {
        dizgi_oku();
    } else if (c == 'n' || c == 't' || c == 'f') {
        ++i_;
        kelime(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        sayi_oku();
    } else if (c < 0) {
        hata_son("EOF while parsing a value");
    } else {
        hata_burada("expected value");
    }
}

std::string bilinmeyen_secenek(std::string_view ad, const std::string_view* adlar, std::size_t n) {
    std::string m = "unknown variant `" + std::string(ad) + "`, expected ";
    if (n == 0) return m + "nothing";
    // A single name reads "expected `A`", several read "expected one of `A`, `B`".
    m += n == 1 ? "" : "one of ";
    for (std::size_t k = 0; k < n; ++k) {
        if (k) m += ", ";
        m += "`" + std::string(adlar[k]) + "`";
    }
    return m;
}

std::map<std::string, std::string> metin_haritasi_oku(std::string_view girdi) {
    Okuyucu o(girdi);
    std::map<std::string, std::string> m;
    // Values must be strings; a null or a number throws.
    o.nesne_oku([&](const std::string& anahtar) { m[anahtar] = o.metin_oku(); });
    o.bitti();
    return m;
}

void dizgi_yaz(std::string& cikti, std::string_view s) {
    // Declared outside the if because s becomes a view of it and is used to the end of the
    // function.
    std::string onarilmis;
    if (!cekirdek::utf8_gecerli(s)) {
        onarilmis = utf8_kayipli(s);
        s = onarilmis;
    }
    static constexpr char R[] = "0123456789abcdef";
    cikti += '"';
    std::size_t parca = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        // Plain bytes, including 0x7F and UTF-8 sequences, only extend the current run, which is
        // copied in one piece before the next escape.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        cikti.append(s.substr(parca, k - parca));
        parca = k + 1;
        switch (c) {
            case '"': cikti += "\\\""; break;
            case '\\': cikti += "\\\\"; break;
            case '\b': cikti += "\\b"; break;
            case '\t': cikti += "\\t"; break;
            case '\n': cikti += "\\n"; break;
            case '\f': cikti += "\\f"; break;
            case '\r': cikti += "\\r"; break;
            default:
                cikti += "\\u00";
                cikti += R[c >> 4];
                cikti += R[c & 15];
        }
    }
    cikti.append(s.substr(parca));
    cikti += '"';
}

std::string yazdir(const Cikti& c, int girinti) {
    return c.dump(girinti, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace uygulama::json
