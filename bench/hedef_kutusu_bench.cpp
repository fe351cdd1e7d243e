// The target box's per-frame work while the text is not empty: gathering the suggestions (filter,
// ordering, recent and local matches) and the ordering alone with the key computed once per sort
// against once per comparison.
#include <benchmark/benchmark.h>

#include "arayuz/arama.hpp"
#include "arayuz/baglan.hpp"
#include "arayuz/hedef_kutusu.hpp"

using namespace uygulama;
using namespace uygulama::arayuz;

namespace {

// A book of n records in 50 branches; a third of the names hold "kasa", some numbers online.
AnaPencere pencere(int n) {
    AnaPencere p;
    DefterGorunumu g;
    for (int s = 0; s < 50; ++s) g.subeler.push_back({"s" + std::to_string(s), "Şube " + std::to_string(s)});
    const char* adlar[] = {"Kasa ", "Depo ", "Ana kasa ", "Muhasebe ", "KASA-PC ", "İzmir Ofis "};
    for (int k = 0; k < n; ++k) {
        GorunumKaydi r;
        r.id = std::to_string(k);
        r.icerik.ad = adlar[k % 6] + std::to_string(k);
        r.icerik.adres = std::to_string(100000000 + k * 7);
        r.icerik.etiketler = {"Yazarkasa", "Kritik"};
        r.grup = "s" + std::to_string(k % 50);
        g.kayitlar.push_back(std::move(r));
        if (k % 4 == 0) p.cevrimici[std::uint32_t(100000000 + k * 7)] = k % 8 == 0;
    }
    p.defter_gorunumu = std::move(g);
    for (int i = 0; i < 12; ++i)
        p.son_baglantilar.push_back(
            {"10.0.0." + std::to_string(i), "Kasa " + std::to_string(i), std::nullopt, 0, BaglantiTuru::Desk});
    for (int i = 0; i < 5; ++i)
        p.ag_listesi.push_back({asio::ip::udp::endpoint(asio::ip::make_address("192.168.1.10"), 7070),
                                std::uint32_t(500000000 + i), "KASA-" + std::to_string(i)});
    return p;
}

void OnerileriTopla(benchmark::State& st) {
    const AnaPencere p = pencere(int(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(onerileri_topla(p, "ka"));
    st.SetLabel("kayıt " + std::to_string(st.range(0)) + ", \"ka\"");
}
BENCHMARK(OnerileriTopla)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The records the filter passes for "ka", in view order.
std::vector<const GorunumKaydi*> suzulmus(const AnaPencere& p) {
    std::vector<const GorunumKaydi*> r;
    for (const auto& k : p.defter_gorunumu->kayitlar)
        if (hedef_suzgeci(*p.defter_gorunumu, k, "ka")) r.push_back(&k);
    return r;
}

// One way of ordering the records the filter passed, on a fresh copy each time.
template <void (*Sirala)(std::vector<const GorunumKaydi*>&, std::string_view, const AnaPencere&)>
void Siralama(benchmark::State& st) {
    const AnaPencere p = pencere(int(st.range(0)));
    const auto kayitlar = suzulmus(p);
    for (auto _ : st) {
        auto v = kayitlar;
        Sirala(v, "ka", p);
        benchmark::DoNotOptimize(v.data());
    }
    st.SetLabel(std::to_string(kayitlar.size()) + " eşleşen");
}

void ilk_alti(std::vector<const GorunumKaydi*>& v, std::string_view q, const AnaPencere& p) {
    ilk_onerileri_sec(v, q, p, 6);
}

BENCHMARK(Siralama<onerileri_sirala>)
    ->Name("SiralamaAnahtarBirKez")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Siralama<onerileri_karsilastirarak_sirala>)
    ->Name("SiralamaHerKarsilastirmada")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
// What the box keeps: the first six of the order.
BENCHMARK(Siralama<ilk_alti>)->Name("IlkAltiSecimi")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
