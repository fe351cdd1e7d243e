// A folder listing from the host in the viewer's file panel: taken in, scrolled, drawn, clicked
// and walked up, with every name and date as the host sent them. Walking up always ends.
#include <chrono>
#include <vector>

#include "arac_cubugu/yazi.hpp"
#include "dosya_paneli/dosya_paneli.hpp"
#include "cekirdek/fuzz/hedef.hpp"
#include "temel/ikili.hpp"

using namespace uygulama;

NORVU_FUZZ_HEDEFI(dizin_listesi_fuzz) {
    if (n < 4) return 0;
    cekirdek::OturumMesaji m;
    try {
        m = cekirdek::coz<cekirdek::OturumMesaji>(std::span(veri + 4, n - 4));
    } catch (const cekirdek::CozmeHatasi&) {
        return 0;
    }
    auto* d = std::get_if<cekirdek::DizinIcerigi>(&m);
    if (!d) return 0;
    DosyaPaneli p;
    (void)dosya_paneli_ac(p);
    dizin_listesi_uygula(p, d->yol, d->ogeler, d->hata);
    dosya_paneli_kaydir(p, double(std::int8_t(veri[1])) * 10);
    // Drawn into a small window at a scale the input picks, so that clicks land on its rows.
    static const YaziTipiTutamagi f = yazi_tipi_al();
    std::vector<std::uint32_t> piksel(480 * 320);
    const TuvalGorunumu t{piksel, 480, 320, 480};
    dosya_paneli_ciz(p, t, 10, 0.5 + veri[0] % 4 * 0.25, *f);
    const auto an = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i) {
        const auto s = dosya_paneli_tikla(p, 20 + veri[2] % 400, 40 + veri[3] * 2.0, i == 1, 1.0,
                                          an + std::chrono::milliseconds(100 * i));
        (void)s;
    }
    (void)secili_yollar(p);
    for (const auto& o : p.ogeler) {
        (void)uzak_yol_birlestir(p.klasor, o.ad);
        (void)tarih_metni(o.degisti);
    }
    std::string k = p.klasor;
    for (std::size_t adim = 0; !k.empty(); ++adim) {
        std::string ust = ust_klasor(k);
        // Each step is shorter, or the root "/" that has no parent.
        if (adim > p.klasor.size() + 2 || (ust.size() >= k.size() && ust != "/")) __builtin_trap();
        if (ust == "/" && k == "/") break;
        k = std::move(ust);
    }
    return 0;
}
