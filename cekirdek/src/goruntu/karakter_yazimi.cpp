#include "goruntu/karakter_yazimi.hpp"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>

namespace cekirdek {

namespace {
constexpr std::uint8_t BUYUK_HARF_KILIDI = 0x02;  // Lock among the real modifiers
}  // namespace

bool olu_sembol(std::uint32_t k) { return k >= 0xFE50 && k <= 0xFE93; }

KarakterYazimi karakter_yazimi(const KlavyeHaritasi& h, const KlavyeDurumu& d, const std::array<bool, 256>& basili,
                               const std::vector<std::uint8_t>& yedekler, char32_t c) {
    KarakterYazimi y;
    const unsigned grup = d.grup;
    const int en_az = std::max(h.en_az_tus(), 1), en_cok = std::min(h.en_cok_tus(), 255);

    // The keys that give Shift, the third and the fifth level in this group.
    std::uint8_t secilebilir = 0;
    for (const std::uint32_t hedef : {XKB_KEY_Shift_L, XKB_KEY_Shift_R, XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level5_Shift})
        for (int kc = en_az; kc <= en_cok; ++kc) {
            const std::uint8_t m = h.degistirici_bitleri(kc);
            if (!m || h.sembol(kc, grup, 0) != hedef) continue;
            const int bit = std::countr_zero(unsigned(m));
            if (!y.bit_tuslari[std::size_t(bit)]) y.bit_tuslari[std::size_t(bit)] = std::uint8_t(kc);
            secilebilir |= std::uint8_t(1u << bit);
            break;
        }
    std::uint8_t bizim = 0;
    for (int kc = en_az; kc <= en_cok; ++kc)
        if (const std::uint8_t m = h.degistirici_bitleri(kc); basili[std::size_t(kc)] && m) {
            y.basili.push_back({std::uint8_t(kc), m});
            bizim |= m;
        }
    const std::uint8_t sabit = std::uint8_t(d.kilitli | d.mandalli | (d.temel & ~bizim));
    // Only someone else's Caps Lock: the Shift and level keys we may press never give Lock.
    const bool kilit = sabit & BUYUK_HARF_KILIDI;

    int en_iyi_bedel = 0;
    for (int kc = en_az; kc <= en_cok; ++kc) {
        if (h.degistirici_bitleri(kc) || basili[std::size_t(kc)] || h.grup_sayisi(kc) == 0 ||
            std::find(yedekler.begin(), yedekler.end(), std::uint8_t(kc)) != yedekler.end())
            continue;
        const int genislik = h.grup_genisligi(kc, grup);
        for (int duzey = 0; duzey < genislik; ++duzey) {
            const std::uint32_t k = h.sembol(kc, grup, duzey);
            if (k == XKB_KEY_NoSymbol || olu_sembol(k)) continue;
            const std::uint32_t buyuk = kilit ? xkb_keysym_to_upper(k) : k;
            if (xkb_keysym_to_utf32(k) != c && xkb_keysym_to_utf32(buyuk) != c) continue;
            const auto m = gereken_degistiriciler(h.tur(kc, grup), std::uint8_t(duzey), sabit, secilebilir);
            if (!m) continue;
            // Clients capitalise what the key's type leaves Caps Lock on: "é" on a key whose
            // levels are not a letter's pair comes out "É".
            const bool donusur = kilit && !(h.tuketilen(kc, grup, std::uint8_t(*m | sabit)) & BUYUK_HARF_KILIDI);
            if (xkb_keysym_to_utf32(donusur ? buyuk : k) != c) continue;
            const int bedel = std::popcount(*m) + (k >= XKB_KEY_KP_Space && k <= XKB_KEY_KP_Equal ? 8 : 0);
            if (!y.tus || bedel < en_iyi_bedel) {
                y.tus = std::uint8_t(kc);
                y.degistiriciler = *m;
                en_iyi_bedel = bedel;
            }
        }
    }
    return y;
}

std::optional<std::vector<TusOlayi>> yazim_olaylari(const KarakterYazimi& y) {
    return karakter_dizisi(y.basili, y.degistiriciler, y.bit_tuslari, y.tus);
}

}  // namespace cekirdek
