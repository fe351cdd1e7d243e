// Two session ends joined in memory for file-transfer tests, and small file helpers.
#pragma once

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "cekirdek/test/destek/gecici_klasor.hpp"
#include "oturum/oturum.hpp"

namespace cekirdek::test {

inline Baytlar rastgele_bayt(std::size_t n, unsigned tohum) {
    std::mt19937_64 r(tohum);
    Baytlar b(n);
    for (std::size_t i = 0; i < n; i += 8) {
        auto v = r();
        for (std::size_t j = 0; j < 8 && i + j < n; ++j) b[i + j] = std::uint8_t(v >> (8 * j));
    }
    return b;
}
inline void dosya_yaz(const fs::path& p, std::span<const std::uint8_t> b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline Baytlar dosya_oku(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Baytlar(std::istreambuf_iterator<char>(f), {});
}
// Every regular file below a folder, relative to it.
inline std::vector<fs::path> dosyalar_altinda(const fs::path& k) {
    std::vector<fs::path> o;
    for (auto& g : fs::recursive_directory_iterator(k))
        if (g.is_regular_file()) o.push_back(fs::relative(g.path(), k));
    std::sort(o.begin(), o.end());
    return o;
}

// ---------------------------------------------------------------- two session ends in memory

// A sender A and a receiver B joined by an in-memory control stream; every file stream A opens
// is an in-memory pair whose far end B reads. Both run the real message handling.
struct IkiUc {
    asio::io_context io;
    GeciciKlasor tmp;
    std::shared_ptr<OturumOrtagi> a, b;
    std::vector<OturumMesaji> a_gelenler;  // what B answered
    std::vector<OturumMesaji> b_gelenler;  // what A sent
    // Wraps each file stream A opens (to cut or damage it).
    std::function<GidenAkis(GidenAkis)> sarici;

    explicit IkiUc(bool b_alir = true) {
        auto [ka, kb] = bellek_akis_cifti(io.get_executor());
        a = std::make_shared<OturumOrtagi>(io.get_executor(), std::make_shared<MesajYazici>(io.get_executor(), ka));
        b = std::make_shared<OturumOrtagi>(io.get_executor(), std::make_shared<MesajYazici>(io.get_executor(), kb));
        if (b_alir) {
            AlmaDurumu d;
            d.ara_klasor = tmp.yol / "ara";
            d.indirme_klasoru = tmp.yol / "indirilenler";
            b->alma = std::move(d);
        }
        a->akis_acici = [this]() -> asio::awaitable<GidenAkis> {
            auto [g, r] = bellek_akis_cifti(io.get_executor());
            asio::co_spawn(io, akis_kabul<BellekAkisi>(r, b), asio::detached);
            GidenAkis ga = giden_akis(g);
            co_return sarici ? sarici(std::move(ga)) : std::move(ga);
        };
        asio::co_spawn(io, okuyucu(ka, a, &a_gelenler), asio::detached);
        asio::co_spawn(io, okuyucu(kb, b, &b_gelenler), asio::detached);
    }

    template <class S>
    static asio::awaitable<void> akis_kabul(S r, std::shared_ptr<OturumOrtagi> o) {
        std::array<std::uint8_t, 1> tur{};
        if (co_await r.oku(tur) == 1 && tur[0] == 2) co_await dosya_al(r, o);
    }
    static asio::awaitable<void> okuyucu(BellekAkisi s, std::shared_ptr<OturumOrtagi> o,
                                         std::vector<OturumMesaji>* kayit) {
        for (;;) {
            OturumMesaji m = co_await mesaj_oku(s);
            if (kayit) kayit->push_back(m);
            co_await dosya_mesaji_isle(o, std::move(m));
        }
    }

    // Runs until `f` holds (at most 20 s of work).
    template <class F>
    bool bekle(F f) {
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!f()) {
            if (std::chrono::steady_clock::now() > son) return false;
            io.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    template <class T>
    std::vector<T> a_aldi() const {
        std::vector<T> o;
        for (auto& m : a_gelenler)
            if (auto* t = std::get_if<T>(&m)) o.push_back(*t);
        return o;
    }
    void gonder(std::vector<fs::path> yollar, bool indir = true, std::optional<std::string> hedef = std::nullopt) {
        asio::co_spawn(io, secilenleri_gonder(a, std::move(yollar), std::move(hedef), indir), asio::detached);
    }
    std::size_t sonuc_sayisi() const { return a_aldi<DosyaSonucu>().size() + a_aldi<DosyaReddi>().size(); }
};

}  // namespace cekirdek::test
