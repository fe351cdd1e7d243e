// The words a Linux user reads: no Windows facility named where this program has none, and the
// product's name with the suffixes Turkish gives it. The texts are read from the source files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path KOK = NORVU_KAYNAK_KOKU;

std::string oku(const fs::path& yol) {
    std::ifstream f(yol, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Metin {
    std::string yol;
    int satir = 0;
    std::string metin;
};

bool ad_karakteri(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of a C++ source, adjacent ones joined as the compiler joins them; comments,
// character literals and preprocessor lines skipped.
std::vector<Metin> dizgiler(const std::string& yol, const std::string& s) {
    std::vector<Metin> v;
    std::size_t i = 0;
    int satir = 1;
    bool satir_basi = true;
    constexpr std::size_t YOK = std::string::npos;
    std::size_t acik = YOK;  // the literal that a following one would continue
    auto ilerle = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && i < s.size(); ++k, ++i)
            if (s[i] == '\n') satir++;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            satir_basi = true;
            ilerle(1);
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ilerle(1);
            continue;
        }
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ilerle(1);
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            const auto son = s.find("*/", i + 2);
            ilerle(son == std::string::npos ? s.size() - i : son + 2 - i);
            continue;
        }
        if (satir_basi && c == '#') {
            while (i < s.size() && s[i] != '\n') ilerle(s[i] == '\\' ? 2 : 1);
            acik = YOK;
            continue;
        }
        satir_basi = false;
        if (c == '\'' && !(i > 0 && ad_karakteri(s[i - 1]))) {
            ilerle(1);
            while (i < s.size() && s[i] != '\'') ilerle(s[i] == '\\' ? 2 : 1);
            ilerle(1);
            acik = YOK;
            continue;
        }
        if (c == '"') {
            std::string icerik;
            const int bas = satir;
            if (i > 0 && s[i - 1] == 'R') {
                const auto ac = s.find('(', i);
                const std::string kapanis = ")" + s.substr(i + 1, ac - i - 1) + "\"";
                const auto son = s.find(kapanis, ac);
                icerik = s.substr(ac + 1, son - ac - 1);
                ilerle(son + kapanis.size() - i);
            } else {
                ilerle(1);
                while (i < s.size() && s[i] != '"') {
                    const std::size_t n = s[i] == '\\' ? 2 : 1;
                    icerik += s.substr(i, n);
                    ilerle(n);
                }
                ilerle(1);
            }
            if (acik != YOK) v[acik].metin += icerik;
            else {
                acik = v.size();
                v.push_back({yol, bas, icerik});
            }
            continue;
        }
        // Anything else between two literals keeps them apart (a prefix such as u8 starts a new one).
        acik = YOK;
        ilerle(1);
    }
    return v;
}

bool kaynak_mi(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".hpp"; }

// Every file below the roots with one of the extensions, test folders left out when asked.
std::vector<fs::path> dosyalar(std::initializer_list<const char*> kokler, bool testler, bool (*uygun)(const fs::path&)) {
    std::vector<fs::path> v;
    for (const char* k : kokler) {
        const fs::path kok = KOK / k;
        if (fs::is_regular_file(kok)) {
            v.push_back(kok);
            continue;
        }
        for (const auto& g : fs::recursive_directory_iterator(kok)) {
            if (!g.is_regular_file() || !uygun(g.path())) continue;
            const std::string goreli = fs::relative(g.path(), KOK).generic_string();
            if (!testler && (goreli.find("/test/") != std::string::npos || goreli.find("/fuzz/") != std::string::npos))
                continue;
            v.push_back(g.path());
        }
    }
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<Metin> program_metinleri() {
    std::vector<Metin> v;
    for (const auto& d : dosyalar({"uygulama/src", "cekirdek/src", "sistem", "sinyal-sunucusu"}, false, kaynak_mi)) {
        auto m = dizgiler(fs::relative(d, KOK).generic_string(), oku(d));
        v.insert(v.end(), m.begin(), m.end());
    }
    return v;
}

}  // namespace

TEST(KullaniciMetinleri, TheScannerFindsJoinedLiteralsAndSkipsCommentsAndCharacters) {
    const std::string kaynak = "#include \"a.hpp\"\n"
                               "// \"yorum\"\n"
                               "int x = 1'000; char c = '\"';\n"
                               "f(\"bir \"\n"
                               "  /* ara */ \"iki\", u8\"üç\");\n"
                               "auto r = R\"(ham \"metin\")\";\n";
    const auto v = dizgiler("k.cpp", kaynak);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].metin, "bir iki");
    EXPECT_EQ(v[0].satir, 4);
    EXPECT_EQ(v[1].metin, "üç");
    EXPECT_EQ(v[2].metin, "ham \"metin\"");
}

// What the Linux build does not have: the Windows names of its facilities. A text that speaks of a
// Windows machine on the other end (a Remote Desktop record) or of a fixed protocol path stays.
TEST(KullaniciMetinleri, NoTextNamesAWindowsFacilityTheLinuxBuildLacks) {
    struct Istisna {
        std::string_view metin;
        bool tam;  // the whole text, else a part of it
    };
    struct Yasak {
        std::string_view kelime;
        std::vector<Istisna> istisnalar;
    };
    const Yasak yasaklar[] = {
        {"Windows", {{"RDP · Windows", true}}},
        {"UAC", {}},
        {"macOS", {}},
        {"kilit ekran", {}},
        {"saatin yanında", {}},
        {"RDP", {{"RDP", true}, {"RDP · Windows", true}, {"Uzak Masaüstü (RDP)", true}, {"(RDP/SSH)", false}}},
        {".exe", {{"/indir/Norvu-Vezarov.exe", true}}},
        // Only logged on a Linux host: the button's name, the log line and texts that say so.
        {"Ctrl+Alt+Del", {{"Ctrl+Alt+Del", true}, {"Ctrl+Alt+Del gönderildi (", true}, {"günlüğe", false}}},
    };
    const auto metinler = program_metinleri();
    ASSERT_FALSE(metinler.empty());
    for (const auto& y : yasaklar)
        for (const auto& m : metinler) {
            if (m.metin.find(y.kelime) == std::string::npos) continue;
            const bool izinli = std::any_of(y.istisnalar.begin(), y.istisnalar.end(), [&](const Istisna& i) {
                return i.tam ? m.metin == i.metin : m.metin.find(i.metin) != std::string::npos;
            });
            EXPECT_TRUE(izinli) << m.yol << ":" << m.satir << " names \"" << y.kelime << "\": " << m.metin;
        }
}

namespace {

// How a name takes Turkish suffixes: the vowel harmony of its last vowel, whether it ends in a
// vowel (then a suffix begins with a buffer consonant, not a vowel) and whether it ends in a
// voiceless consonant (only then does a suffix begin with t or ç: "-ten", not after "v" or "e").
struct AdKurali {
    std::string_view ad;
    bool kalin;
    bool unluyle_biter;
    bool sert_unsuzle_biter;
};

constexpr AdKurali ADLAR[] = {{"Vezarov", true, false, false}, {"Vale", false, true, false}};

bool unlu_mu(std::string_view h) {
    for (std::string_view u : {"a", "e", "ı", "i", "o", "ö", "u", "ü"})
        if (h == u) return true;
    return false;
}

// The letters of a suffix, one UTF-8 character each.
std::vector<std::string> harfler(std::string_view s) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        v.emplace_back(s.substr(i, n));
        i += n;
    }
    return v;
}

// Why the suffix does not fit the name; empty when it does.
std::string ek_hatasi(const AdKurali& a, std::string_view ek) {
    auto h = harfler(ek);
    if (h.empty()) return {};
    // "-ki" keeps its own vowel whatever the word.
    if (h.size() >= 2 && h[h.size() - 2] == "k" && h.back() == "i") h.resize(h.size() - 2);
    if (h.empty()) return {};
    if (a.unluyle_biter && unlu_mu(h[0])) return "a vowel after the name's final vowel";
    if (!a.sert_unsuzle_biter && (h[0] == "t" || h[0] == "ç")) return "t or ç after a sound that is not voiceless";
    for (const auto& x : h) {
        if (!unlu_mu(x)) continue;
        const bool kalin = x == "a" || x == "ı" || x == "o" || x == "u";
        if (kalin != a.kalin) return "a vowel out of the name's harmony: " + x;
    }
    return {};
}

bool ek_harfi(unsigned char c) { return std::isalpha(c) || c >= 0x80; }

}  // namespace

TEST(KullaniciMetinleri, SuffixRulesTellRightFromWrong) {
    struct Durum {
        std::string_view ad, ek;
        bool dogru;
    } durumlar[] = {
        {"Vezarov", "u", true},    {"Vezarov", "a", true},     {"Vezarov", "dan", true},  {"Vezarov", "ların", true},
        {"Vezarov", "un", true},   {"Vezarov", "daki", true},  {"Vezarov", "i", false},   {"Vezarov", "ten", false},
        {"Vezarov", "tan", false}, {"Vezarov", "lerin", false}, {"Vezarov", "e", false},  {"Vale", "den", true},
        {"Vale", "yi", true},      {"Vale", "nin", true},      {"Vale", "ten", false},     {"Vale", "i", false},
        {"Vale", "dan", false},
    };
    for (const auto& d : durumlar) {
        const auto a = std::find_if(std::begin(ADLAR), std::end(ADLAR), [&](const AdKurali& k) { return k.ad == d.ad; });
        ASSERT_NE(a, std::end(ADLAR));
        EXPECT_EQ(ek_hatasi(*a, d.ek).empty(), d.dogru) << d.ad << "'" << d.ek;
    }
}

// Everywhere the name is written, texts, comments, tests and README alike.
TEST(KullaniciMetinleri, TheProductsNameTakesSuffixesThatFitIt) {
    auto uygun = [](const fs::path& p) {
        const auto e = p.extension();
        return e == ".cpp" || e == ".hpp" || e == ".md" || e == ".sh" || e == ".txt" || e == ".cmake";
    };
    const auto tum = dosyalar({"README.md", "uygulama", "cekirdek", "sistem", "sinyal-sunucusu", "test", "scripts", "bench"},
                              true, uygun);
    ASSERT_FALSE(tum.empty());
    int bulunan = 0;
    for (const auto& d : tum) {
        const std::string s = oku(d);
        for (const auto& a : ADLAR) {
            const std::string arama = std::string(a.ad) + "'";
            for (auto i = s.find(arama); i != std::string::npos; i = s.find(arama, i + 1)) {
                std::size_t son = i + arama.size();
                while (son < s.size() && ek_harfi(static_cast<unsigned char>(s[son]))) ++son;
                const std::string_view ek(s.data() + i + arama.size(), son - i - arama.size());
                if (ek.empty()) continue;
                ++bulunan;
                const std::string hata = ek_hatasi(a, ek);
                const int satir = 1 + int(std::count(s.begin(), s.begin() + std::ptrdiff_t(i), '\n'));
                EXPECT_TRUE(hata.empty()) << fs::relative(d, KOK).generic_string() << ":" << satir << " \"" << a.ad
                                          << "'" << ek << "\": " << hata;
            }
        }
    }
    EXPECT_GT(bulunan, 0) << "the scan found the name nowhere";
}
