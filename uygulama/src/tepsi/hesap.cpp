/*
 * Pure arithmetic and text formatting for the tray's windows, plus the one small file that
 * remembers where the strip lies. That place is kept as a fraction of the free width:
 * surukleme_kesri makes it from the left edge a drag ends at, serit_kesri_yaz stores it,
 * serit_kesri_oku reads it back and serit_sol_kenari turns it into a left edge again. Nothing is
 * kept between calls and times come in as durations, so a result depends on the arguments and, for
 * the strip's file, on the disk.
 */
#include "tepsi/hesap.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kayit/veri.hpp"

namespace uygulama::tepsi {

namespace {

// The byte offsets of the UTF-8 scalars (the text is valid UTF-8 or shown as such).
std::vector<std::size_t> karakter_baslari(std::string_view s) {
    std::vector<std::size_t> b;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) b.push_back(i);
    return b;
}

}  // namespace

std::string adi_kisalt(std::string_view ad) {
    const auto b = karakter_baslari(ad);
    if (b.size() <= 34) return std::string(ad);
    // b[17] is where the 18th character starts, so exactly 17 are kept; 40 characters come out as
    // 17 + 1 + 16 = 34.
    std::string s(ad.substr(0, b[17]));
    s += "\xE2\x80\xA6";
    s += ad.substr(b[b.size() - 16]);
    return s;
}

int geri_sayim(Saat::duration gecen) {
    if (gecen <= Saat::duration::zero()) return 30;
    const auto tam = std::chrono::duration_cast<std::chrono::seconds>(gecen);
    const auto e = tam.count();
    if (e >= 30) return 0;
    // The time left is rounded down: 29 after 0.5 s, still 29 after exactly 1 s, 0 after 29.5 s.
    return int(gecen == tam ? 30 - e : 29 - e);
}

bool onay_suresi_doldu(Saat::duration gecen) { return gecen >= ONAY_SURESI; }

std::string oturum_saati(std::uint64_t sn) {
    std::array<char, 48> t{};
    if (sn < 3600)
        std::snprintf(t.data(), t.size(), "%02u:%02u", unsigned(sn / 60), unsigned(sn % 60));
    else
        std::snprintf(t.data(), t.size(), "%llu sa %u dk", static_cast<unsigned long long>(sn / 3600),
                      unsigned(sn % 3600 / 60));
    return t.data();
}

unsigned aktarim_yuzdesi(std::uint64_t biten, std::uint64_t toplam) {
    // Tested before the next line, which would turn 0 of 0 into 100.
    if (toplam == 0) return 0;
    if (biten >= toplam) return 100;
    // Exact for any 64-bit count.
    __extension__ using Genis = unsigned __int128;
    return unsigned(Genis(biten) * 100 / toplam);
}

std::string hap_metni(std::string_view etiket, std::uint64_t biten, std::uint64_t toplam) {
    return std::string(etiket) + "  %" + std::to_string(aktarim_yuzdesi(biten, toplam));
}

std::filesystem::path serit_konum_yolu() { return veri_dosyasi("serit-konum.txt"); }

double serit_kesri_coz(std::string_view m) {
    constexpr std::string_view bosluk = " \t\r\n\v\f";
    const auto bas = m.find_first_not_of(bosluk);
    if (bas == std::string_view::npos) return 0.5;
    m = m.substr(bas, m.find_last_not_of(bosluk) - bas + 1);
    double d = 0;
    const auto [son, hata] = std::from_chars(m.data(), m.data() + m.size(), d);
    // The number must use up the whole trimmed text, so "0.7x" gives 0.5. "inf" gets through here
    // and is clamped by serit_sol_kenari.
    if (hata != std::errc() || son != m.data() + m.size() || std::isnan(d)) return 0.5;
    return d;
}

double serit_kesri_oku(const std::filesystem::path& yol) {
    // A stored file like the others: something at its name that is no regular file is no number.
    Baytlar b;
    try {
        b = dosya_oku(yol);
    } catch (const cekirdek::Hata&) {
        return 0.5;
    }
    // A number needs a few bytes; a bigger file is no number.
    if (b.size() >= 256) return 0.5;
    return serit_kesri_coz(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string serit_kesri_metni(double k) {
    // std::clamp lets NaN through, so it is replaced first.
    if (std::isnan(k)) k = 0.5;
    k = std::clamp(k, 0.0, 1.0);
    std::array<char, 32> t{};
    const auto r = std::to_chars(t.data(), t.data() + t.size(), k, std::chars_format::fixed, 4);
    return std::string(t.data(), r.ptr);
}

bool serit_kesri_yaz(const std::filesystem::path& yol, double k) {
    try {
        atomik_yaz(yol, serit_kesri_metni(k), 0600);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Nokta onay_penceresi_konumu(const CalismaAlani& a) {
    return {a.sol + (a.genislik - ONAY_GENISLIGI) / 2, a.ust + (a.yukseklik - ONAY_YUKSEKLIGI) / 2};
}

float serit_sol_kenari(const CalismaAlani& a, float genislik, double kesir) {
    if (std::isnan(kesir)) kesir = 0.5;
    const float bos = std::max(a.genislik - genislik, 0.f);
    // With 1700 points free, 0.5 lies 850 points from the area's left edge.
    return a.sol + bos * float(std::clamp(kesir, 0.0, 1.0));
}

float surukleme_sol_kenari(const CalismaAlani& a, float genislik, float baslangic_x, int imlec_baslangic, int imlec,
                           float piksel_orani) {
    const float oran = piksel_orani > 0 ? piksel_orani : 1;
    const float x = baslangic_x + float(imlec - imlec_baslangic) / oran;
    // The left edge is applied last, so it wins when the strip is the wider; std::clamp must not
    // be given crossed bounds.
    return std::max(a.sol, std::min(x, a.sag() - genislik));
}

double surukleme_kesri(const CalismaAlani& a, float dis_sol, float dis_genislik) {
    // At least 1, so that a strip as wide as the area does not divide by zero.
    const double bos = std::max(double(a.genislik) - dis_genislik, 1.0);
    return std::clamp((double(dis_sol) - a.sol) / bos, 0.0, 1.0);
}

}  // namespace uygulama::tepsi
