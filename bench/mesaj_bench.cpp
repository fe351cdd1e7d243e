// Encode/decode throughput of the compact encoding on realistic bodies.
#include <benchmark/benchmark.h>

#include "mesaj/mesaj.hpp"

using namespace cekirdek;

namespace {

// Times kodla and coz purely in memory on two bodies: a mix of session messages and one large tile
// frame. The mix holds 200 rounds of five kinds, 1000 messages, and an iteration goes through all
// of them. Encoding benchmarks build their messages first and sum the sizes produced; decoding
// ones encode first, so only coz is timed. The frame header benchmark times a round trip instead
// and reports no byte rate.
std::vector<OturumMesaji> oturum_karisimi() {
    std::vector<OturumMesaji> m;
    for (std::uint32_t i = 0; i < 200; ++i) {
        m.push_back(KareAlindi{0x8000'0000u + i});
        m.push_back(DosyaTeklifi{i, 77, 12, 1 << 20, "rapor_" + std::to_string(i) + ".pdf", 123456, 4000, false, true,
                                 std::nullopt});
        m.push_back(PanoGuncellemesi{PanoMetni{std::string(300, 'a')}});
        m.push_back(EkranListesi{{EkranTanimi{"Ekran 1", -1920, 0, 1920, 1080, true},
                                  EkranTanimi{"Ekran 2", 0, 0, 2560, 1440, false}},
                                 0});
        m.push_back(DizinIcerigi{"C:\\Users",
                                 {DizinOgesi{"Belgeler", true, 0, 1700000000}, DizinOgesi{"not.txt", false, 42, 1}},
                                 std::nullopt});
    }
    return m;
}

KaroKaresi karo_karesi_500() {
    KaroKaresi k;
    k.genislik = 1920;
    k.yukseklik = 1080;
    k.kopyalar.push_back(Kopya{0, 64, 1920, 900, 0, 24});
    for (std::uint16_t i = 0; i < 500; ++i) {
        KaroTuru t;
        // Each of the four tile kinds gets 125 of the 500 tiles.
        switch (i % 4) {
            case 0: t = DuzRenk{0x00FFFFFFu}; break;
            case 1: t = Palet{16, 4}; break;
            case 2: t = Ham{}; break;
            // Splits the index into two parts, as in 499 / 256 = 1 and 499 % 256 = 243.
            default: t = Jpeg{static_cast<std::uint16_t>(i / 256), static_cast<std::uint16_t>(i % 256)}; break;
        }
        // Fills a grid 30 columns wide row by row: tile 31 lands at column 1, row 1, and tile 499
        // at column 19, row 16.
        k.karolar.push_back(KaroGirdisi{static_cast<std::uint16_t>(i % 30), static_cast<std::uint16_t>(i / 30), t});
    }
    k.toplu.assign(30'000, 0x5A);
    k.seritler.assign(2, Baytlar(8'000, 0xA5));
    return k;
}

void BM_OturumKarisimiKodla(benchmark::State& s) {
    auto m = oturum_karisimi();
    std::size_t bayt = 0;
    for (auto _ : s) {
        for (const auto& x : m) {
            auto b = kodla(x);
            bayt += b.size();
            // Marks the buffer as used, so the compiler cannot drop the encoding as dead work.
            benchmark::DoNotOptimize(b.data());
        }
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(bayt));
}
BENCHMARK(BM_OturumKarisimiKodla);

void BM_OturumKarisimiCoz(benchmark::State& s) {
    std::vector<Baytlar> govdeler;
    // The temporary vector lives until this loop ends, so the references into it stay valid.
    for (const auto& x : oturum_karisimi()) govdeler.push_back(kodla(x));
    std::size_t bayt = 0;
    for (auto _ : s) {
        for (const auto& g : govdeler) {
            auto m = coz<OturumMesaji>(g);
            benchmark::DoNotOptimize(m);
            bayt += g.size();
        }
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(bayt));
}
BENCHMARK(BM_OturumKarisimiCoz);

void BM_KaroKaresiKodla(benchmark::State& s) {
    auto k = karo_karesi_500();
    std::size_t bayt = 0;
    for (auto _ : s) {
        auto b = kodla(k);
        bayt += b.size();
        benchmark::DoNotOptimize(b.data());
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(bayt));
}
BENCHMARK(BM_KaroKaresiKodla);

void BM_KaroKaresiCoz(benchmark::State& s) {
    auto b = kodla(karo_karesi_500());
    for (auto _ : s) {
        auto k = coz<KaroKaresi>(b);
        benchmark::DoNotOptimize(k);
    }
    // The same body is decoded every time, so its size times the iterations gives the total
    // without a running sum.
    s.SetBytesProcessed(static_cast<std::int64_t>(b.size() * s.iterations()));
}
BENCHMARK(BM_KaroKaresiCoz);

void BM_KareBasligi(benchmark::State& s) {
    KareBasligi h{0x8000'1234u, 1'765'000'000'000'000ULL, 1920, 1080, false};
    for (auto _ : s) {
        // The payload is empty, which leaves the header's own cost to be measured.
        auto b = datagram_yap(h, {});
        auto d = datagram_coz(b);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_KareBasligi);

}  // namespace
