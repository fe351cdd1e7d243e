// Address-book save and load (encode, seal, atomic rewrite; read, unseal, decode) and CSV import.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kayit/csv_aktarim.hpp"
#include "kayit/defter.hpp"

namespace fs = std::filesystem;
using namespace uygulama;

namespace {

constexpr int KAYIT_SAYISI = 10000;

// Points the data folder and the sealing key at a fresh temporary folder for one benchmark.
struct GeciciVeri {
    // Must be built before defteri_ac() is called, since the variables set here decide where the
    // book is kept.
    fs::path kok;
    GeciciVeri() {
        std::string s = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in s. Stopping on failure keeps the
        // benchmark from running on a folder that was not made.
        if (::mkdtemp(s.data()) == nullptr) std::abort();
        kok = s;
        ::setenv("LOCALAPPDATA", (kok / "yerel").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (kok / "yapilandirma").c_str(), 1);
    }
    ~GeciciVeri() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(kok, ec);
    }
};

// 10,000 records spread evenly over 50 groups, 200 in each, with every third one Rdp. The groups
// come first because each record takes its group's id from them: record 123 goes to group 23.
Depo buyuk_depo() {
    Depo d = bos_depo();
    for (int g = 0; g < 50; ++g) d.gruplar.push_back({yeni_id(), "Şube " + std::to_string(g), 1700000000, false});
    for (int k = 0; k < KAYIT_SAYISI; ++k) {
        KayitIcerik i;
        i.tur = k % 3 == 0 ? BaglantiTuru::Rdp : BaglantiTuru::Desk;
        i.ad = "Kasa " + std::to_string(k);
        i.adres = std::to_string(100000000 + k * 7);
        i.port = static_cast<std::uint16_t>(3389);
        i.kullanici = "yonetici";
        i.etiketler = {"Yazarkasa", "Kritik"};
        i.not_ = "Mağaza içi, ikinci kat";
        d.kayitlar.push_back({yeni_id(), d.gruplar[k % 50].id, std::move(i), 1700000000, false});
    }
    return d;
}

// A header and 10,000 rows over 40 branch names, so 250 rows share each name. Labels are joined by
// a bar inside one field.
std::string buyuk_csv() {
    std::string s = "Ad;Numara;Şube;Tür;Port;Kullanıcı;Etiketler\n";
    for (int k = 0; k < KAYIT_SAYISI; ++k)
        s += "Kasa " + std::to_string(k) + ";" + std::to_string(100000000 + k) + ";Şube " + std::to_string(k % 40) +
             ";rdp;3389;yonetici;Yazarkasa|Kritik\n";
    return s;
}

void DefterKaydet(benchmark::State& st) {
    GeciciVeri v;
    DefterDeposu d = defteri_ac();
    // Replaces only the content in memory; the path found by defteri_ac() stays and is where each
    // save goes.
    d.depo = buyuk_depo();
    for (auto _ : st) defteri_yaz(d);
    st.counters["bayt"] = static_cast<double>(fs::file_size(d.yol));
}
BENCHMARK(DefterKaydet)->Unit(benchmark::kMillisecond);

void DefterAc(benchmark::State& st) {
    GeciciVeri v;
    DefterDeposu d = defteri_ac();
    d.depo = buyuk_depo();
    // One save before the loop, so each timed open reads the full book.
    defteri_yaz(d);
    for (auto _ : st) benchmark::DoNotOptimize(defteri_ac());
}
BENCHMARK(DefterAc)->Unit(benchmark::kMillisecond);

void DefterGorunum(benchmark::State& st) {
    // Filled by hand instead of through defteri_ac(), so no temporary folder is needed.
    DefterDeposu d;
    d.depo = buyuk_depo();
    for (auto _ : st) benchmark::DoNotOptimize(gorunum_kur(d));
}
BENCHMARK(DefterGorunum)->Unit(benchmark::kMillisecond);

void CsvIceAktar(benchmark::State& st) {
    GeciciVeri v;
    std::string metin = buyuk_csv();
    for (auto _ : st) {
        st.PauseTiming();
        DefterDeposu d = defteri_ac();
        // Each import starts from an empty book; otherwise rows from an earlier import could
        // affect the next one.
        d.depo = bos_depo();
        st.ResumeTiming();
        // Parsing the text and adding the rows are timed together.
        benchmark::DoNotOptimize(csv_satirlarini_ekle(d, csv_coz(metin)));
    }
}
BENCHMARK(CsvIceAktar)->Unit(benchmark::kMillisecond);

// The JSON steps alone, without sealing and file work.
void DepoJsonYaz(benchmark::State& st) {
    Depo d = buyuk_depo();
    for (auto _ : st) benchmark::DoNotOptimize(depo_yaz(d));
}
BENCHMARK(DepoJsonYaz)->Unit(benchmark::kMillisecond);

void DepoJsonOku(benchmark::State& st) {
    // The text is made once, so only reading it is timed.
    std::string j = depo_yaz(buyuk_depo());
    for (auto _ : st) benchmark::DoNotOptimize(depo_oku(j));
}
BENCHMARK(DepoJsonOku)->Unit(benchmark::kMillisecond);

}  // namespace
