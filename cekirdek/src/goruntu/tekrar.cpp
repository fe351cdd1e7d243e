// Repeat detection: copies within a band of the viewer's image for rows of a new frame it shows already.
#include "goruntu/tekrar.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "goruntu/karo.hpp"

namespace cekirdek {

// Rows that changed and already stand elsewhere in the same band of the viewer's image: a
// terminal's new line repeats much of the line above it, a list shows again what it showed a
// moment ago. Each run of changed rows of a band that matches a block of the mirror's rows
// becomes a copy, checked pixel by pixel, from a source whose tiles the viewer holds as the
// mirror does. Bands are independent (the copies are vertical): each band's copies are applied
// in their order, and equal lists of neighbouring bands become one wider copy.
std::vector<Kopya> tekrarlari_bul(const std::uint32_t* ayna, const SatirKaydi* ayna_satirlari,
                                  const std::uint32_t* yeni, const SatirKaydi* yeni_satirlari, std::uint32_t W,
                                  std::uint32_t H, const std::vector<std::uint8_t>& bant_degisti, std::size_t yer,
                                  std::uint64_t alan_payi, const KirliAlan& kirli,
                                  const std::function<void(const Kopya&)>& uygula) {
    const std::uint32_t C = karo_sutunlari(W);
    std::size_t kopya_sayisi = 0;
    auto pikseller_ayni = [&](std::uint32_t x0, std::uint32_t w, std::uint32_t kaynak, std::uint32_t hedef,
                              std::uint32_t h) {
        for (std::uint32_t i = 0; i < h; ++i)
            if (std::memcmp(&ayna[std::size_t(kaynak + i) * W + x0], &yeni[std::size_t(hedef + i) * W + x0],
                            w * sizeof(std::uint32_t)) != 0)
                return false;
        return true;
    };

    std::vector<std::vector<Kopya>> bant_kopyalari(C);
    std::optional<std::int64_t> onceki_kayma;  // tried first, so that neighbouring bands agree
    for (std::uint32_t b = 0; b < C && kopya_sayisi < yer; ++b) {
        if (!bant_degisti[b]) continue;
        const std::uint32_t x0 = b * KARO, bw = std::min(W, x0 + KARO) - x0;
        const SatirKaydi* e = &ayna_satirlari[std::size_t(b) * H];
        const SatirKaydi* y = &yeni_satirlari[std::size_t(b) * H];
        auto eslesir = [&](std::uint32_t r, std::int64_t d) {
            const std::int64_t k = std::int64_t(r) + d;
            return k >= 0 && k < std::int64_t(H) && e[k].ozet == y[r].ozet;
        };
        for (std::uint32_t r = 0; r < H && kopya_sayisi < yer;) {
            if (e[r].ozet == y[r].ozet) {
                ++r;
                continue;
            }
            std::uint32_t bas = r;
            while (r < H && e[r].ozet != y[r].ozet) ++r;
            std::uint32_t son = r;
            std::uint32_t capa = bas;
            while (capa < son && y[capa].tekduze) ++capa;
            if (capa == son || kirli(x0, bas, bw, son - bas)) continue;
            auto butun = [&](std::int64_t d) {
                for (std::uint32_t i = bas; i < son; ++i)
                    if (!eslesir(i, d)) return false;
                return true;
            };
            // Offsets to try: the neighbouring band's, then rows like the anchor row, the
            // nearest first and those above before those below (the line above is the likeliest
            // whole match, and the same choice in every band lets their copies join).
            std::array<std::int64_t, 17> kaymalar;
            std::size_t kayma_sayisi = 0;
            if (onceki_kayma) kaymalar[kayma_sayisi++] = *onceki_kayma;
            const std::uint64_t aranan = y[capa].ozet;
            for (std::uint32_t q = capa; q-- > 0 && kayma_sayisi < 9;)
                if (e[q].ozet == aranan && !e[q].tekduze) kaymalar[kayma_sayisi++] = std::int64_t(q) - capa;
            for (std::uint32_t q = capa + 1; q < H && kayma_sayisi < kaymalar.size(); ++q)
                if (e[q].ozet == aranan && !e[q].tekduze) kaymalar[kayma_sayisi++] = std::int64_t(q) - capa;
            for (std::int64_t d : std::span(kaymalar.data(), kayma_sayisi)) {
                if (!butun(d)) continue;
                // Out to the edges of its tiles over rows that match as well, so that the same
                // line in neighbouring bands gives the same rows.
                const std::uint32_t alt = bas / KARO * KARO, ust = std::min(H, ((son - 1) / KARO + 1) * KARO);
                std::uint32_t a = bas, z = son;
                while (a > alt && eslesir(a - 1, d)) --a;
                while (z < ust && eslesir(z, d)) ++z;
                const std::uint32_t n = z - a;
                const auto kaynak = std::uint32_t(std::int64_t(a) + d);
                if (kirli(x0, kaynak, bw, n) || kirli(x0, a, bw, n) || !pikseller_ayni(x0, bw, kaynak, a, n))
                    continue;
                if (std::uint64_t(bw) * n > alan_payi) break;
                const Kopya k{x0, kaynak, bw, n, x0, a};
                uygula(k);
                alan_payi -= std::uint64_t(bw) * n;
                bant_kopyalari[b].push_back(k);
                ++kopya_sayisi;
                onceki_kayma = d;
                r = std::max(r, z);
                break;
            }
        }
    }

    // Neighbouring bands with the same list of copies travel as one list of wider copies.
    auto ayni_satirlar = [](const std::vector<Kopya>& a, const std::vector<Kopya>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Kopya& x, const Kopya& y) {
                   return x.kaynak_y == y.kaynak_y && x.yukseklik == y.yukseklik && x.hedef_y == y.hedef_y;
               });
    };
    std::vector<Kopya> sonuc;
    for (std::uint32_t b = 0; b < C;) {
        if (bant_kopyalari[b].empty()) {
            ++b;
            continue;
        }
        std::vector<Kopya> grup = bant_kopyalari[b];
        std::uint32_t s = b + 1;
        for (; s < C && ayni_satirlar(bant_kopyalari[s], grup); ++s)
            for (std::size_t j = 0; j < grup.size(); ++j) grup[j].genislik += bant_kopyalari[s][j].genislik;
        sonuc.insert(sonuc.end(), grup.begin(), grup.end());
        b = s;
    }
    return sonuc;
}

}  // namespace cekirdek
