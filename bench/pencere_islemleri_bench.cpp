// The main window's GUI-thread cost of starting a viewer child (the fork, the password write and
// the two reader threads; a tiny shell script stands in for the viewer), and one online-poll
// cycle of 2,500 numbers against a loopback socket that answers nothing (the cost of the chunks'
// set-up and time-outs, not of a server).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "arayuz/eylem.hpp"
#include "arayuz/gorev.hpp"

namespace fs = std::filesystem;
using namespace uygulama;
using namespace uygulama::arayuz;
using namespace std::chrono_literals;

namespace {

void BM_GoruntuleyiciCocugu(benchmark::State& st) {
    std::string s = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
    if (::mkdtemp(s.data()) == nullptr) std::abort();
    const fs::path kok = s, betik = kok / "cocuk";
    std::ofstream(betik) << "#!/bin/sh\nexit 0\n";
    fs::permissions(betik, fs::perms::owner_all);
    goruntuleyici_programi_koy(betik);
    asio::io_context io;
    auto kanal = std::make_shared<OlayKanali>(io.get_executor());
    auto baglam = std::make_shared<Baglam>();
    std::uint64_t n = 0;
    for (auto _ : st) {
        if (goruntuleyici_cocugu(++n, "10.0.0.5", "sifre", kanal, baglam, std::nullopt)) st.SkipWithError("başlamadı");
        st.PauseTiming();
        // Each child's end is awaited outside the timing, so children do not pile up.
        while (!kanal->hemen_al()) std::this_thread::sleep_for(1ms);
        st.ResumeTiming();
    }
    goruntuleyici_programi_koy(std::nullopt);
    fs::remove_all(kok);
}
BENCHMARK(BM_GoruntuleyiciCocugu)->Unit(benchmark::kMillisecond)->Iterations(200)->ComputeStatistics(
    "p95", [](const std::vector<double>& v) {
        auto k = v;
        std::sort(k.begin(), k.end());
        return k[std::size_t(double(k.size() - 1) * 0.95)];
    })->Repetitions(5);

}  // namespace
