// Every tile of a canvas through karo_kodla into one update, as the host's planner would; the
// tile tests and the tile fuzz target build their updates with it. And frames as captured.
#pragma once

#include <functional>
#include <vector>

#include "goruntu/karo.hpp"
#include "goruntu/yakalama.hpp"

namespace cekirdek::test {

// A captured frame (B, G, R, A bytes) of 0x00RRGGBB pixels.
inline Kare kare_yap(const std::vector<std::uint32_t>& p, std::uint32_t W, std::uint32_t H) {
    Kare k;
    k.genislik = W;
    k.yukseklik = H;
    k.baytlar.resize(p.size() * 4);
    for (std::size_t i = 0; i < p.size(); ++i) {
        k.baytlar[4 * i] = std::uint8_t(p[i]);
        k.baytlar[4 * i + 1] = std::uint8_t(p[i] >> 8);
        k.baytlar[4 * i + 2] = std::uint8_t(p[i] >> 16);
        k.baytlar[4 * i + 3] = 0xFF;
    }
    return k;
}

// `sinif` gives the JPEG quality class (70 or 90) of tile (x, y); 70 for every tile without it.
inline KaroGuncellemesi hepsini_kodla(const Tuval& t, std::vector<Kopya> kopyalar = {},
                                                const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& sinif = {}) {
    KaroKodlayici k = karo_kodlayici_yeni(t.genislik, t.yukseklik, std::move(kopyalar));
    std::vector<std::uint32_t> karo;
    for (std::uint32_t y = 0; y < karo_satirlari(t.yukseklik); ++y)
        for (std::uint32_t x = 0; x < karo_sutunlari(t.genislik); ++x) {
            const Dikdortgen r = karo_dikdortgeni(t.genislik, t.yukseklik, x, y);
            karo.clear();
            for (std::uint32_t i = 0; i < r.yukseklik; ++i) {
                const auto* s = &t.pikseller[std::size_t(r.y + i) * t.genislik + r.x];
                karo.insert(karo.end(), s, s + r.genislik);
            }
            const KaroKodu kod = karo_kodla(karo.data(), karo.size(), r.genislik, r.yukseklik);
            const auto ux = std::uint16_t(x), uy = std::uint16_t(y);
            if (auto* d = std::get_if<KoduDuz>(&kod))
                k.duz_karo_ekle(ux, uy, d->renk);
            else if (auto* p = std::get_if<KoduPalet>(&kod))
                k.kayipsiz_karo_ekle(ux, uy, Palet{p->renk_sayisi, p->bit}, p->baytlar);
            else if (auto* h = std::get_if<KoduHam>(&kod))
                k.kayipsiz_karo_ekle(ux, uy, Ham{}, h->baytlar);
            else
                k.jpeg_hucresi_ekle(ux, uy, karo.data(), r.genislik, r.yukseklik, sinif ? sinif(x, y) : 70,
                                    std::get<KoduJpeg>(kod).tahmin);
        }
    return k.jpeg_seritleri_kodla();
}

}  // namespace cekirdek::test
