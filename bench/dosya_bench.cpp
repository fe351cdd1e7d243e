// File transfer: SHA-256 of the two libraries at hand, a 200 MB file over QUIC on loopback
// against the raw stream, and the cost of hashing a kept prefix when a transfer resumes.
#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include "oturum/ortak.hpp"

using namespace cekirdek;

namespace {

// Times a file transfer layer by layer, so that the rate of the full transfer can be set against
// the digest and the raw stream under it. doldur makes repeatable bytes, ornek_dosya puts
// DOSYA_BOYU (209,715,200) of them in a Klasor, and QuicCifti supplies the connected ends. Both
// QUIC benchmarks spawn a receiver and a sender on the pair's io_context, then block on the
// receiver's future, so an iteration ends when the receiving side is done.
constexpr std::size_t DOSYA_BOYU = 200 << 20;

// The fixed seed gives the same bytes on every call, so runs can be compared. Only whole 8-byte
// words are filled: for n = 20 the loop writes at 0 and 8 and leaves the last 4 bytes as
// constructed.
Baytlar doldur(std::size_t n) {
    Baytlar b(n);
    std::mt19937_64 r(7);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        auto v = r();
        std::memcpy(b.data() + i, &v, 8);
    }
    return b;
}

void BM_Sha256_GnuTLS(benchmark::State& st) {
    const Baytlar b = doldur(DOSYA_PARCASI);
    for (auto _ : st) {
        // A new digest per iteration, because bitir() ends the previous one. The 64 updates match
        // the libsodium benchmark, so the two rates compare directly.
        Sha256 h;
        for (int i = 0; i < 64; ++i) h.ekle(b);
        benchmark::DoNotOptimize(h.bitir());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * 64 * std::int64_t(b.size()));
}
BENCHMARK(BM_Sha256_GnuTLS)->Unit(benchmark::kMillisecond);

void BM_Sha256_Sodium(benchmark::State& st) {
    const Baytlar b = doldur(DOSYA_PARCASI);
    for (auto _ : st) {
        crypto_hash_sha256_state h;
        crypto_hash_sha256_init(&h);
        for (int i = 0; i < 64; ++i) crypto_hash_sha256_update(&h, b.data(), b.size());
        std::array<std::uint8_t, 32> o;
        crypto_hash_sha256_final(&h, o.data());
        benchmark::DoNotOptimize(o);
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * 64 * std::int64_t(b.size()));
}
BENCHMARK(BM_Sha256_Sodium)->Unit(benchmark::kMillisecond);

// Holds a scratch folder for one benchmark. The path depends only on the process id, so two of
// these alive at once in one process would share a folder, and the first destroyed would delete
// the other's files.
struct Klasor {
    fs::path yol = fs::temp_directory_path() / ("dosya_bench_" + std::to_string(::getpid()));
    Klasor() { fs::create_directories(yol); }
    ~Klasor() {
        // The error_code overload reports failure without throwing a filesystem error, which must
        // not leave a destructor.
        std::error_code ec;
        fs::remove_all(yol, ec);
    }
};

fs::path ornek_dosya(const Klasor& k) {
    const fs::path p = k.yol / "kaynak.bin";
    if (!fs::exists(p)) {
        const Baytlar b = doldur(DOSYA_BOYU);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    return p;
}

// Resuming hashes the kept prefix from disk on both ends.
void BM_OnekOzeti(benchmark::State& st) {
    Klasor k;
    const fs::path p = ornek_dosya(k);
    std::vector<std::uint8_t> tampon(DOSYA_PARCASI);
    for (auto _ : st) {
        // Opened anew each iteration so that reading starts at the first byte. The reads may be
        // served from the system's page cache, since the file has just been written.
        AcikDosya f = okumak_icin_ac(p);
        Sha256 h;
        while (std::size_t n = f.oku(tampon)) h.ekle(std::span(tampon.data(), n));
        benchmark::DoNotOptimize(h.bitir());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(DOSYA_BOYU));
}
BENCHMARK(BM_OnekOzeti)->Unit(benchmark::kMillisecond);

// A connected pair of QUIC endpoints on loopback, served by two threads.
struct QuicCifti {
    // Declared first, so destroyed last: the endpoints and connections below are built on its
    // executor.
    asio::io_context io;
    QuicUcu s, i;
    QuicBaglantisi sunucu, istemci;
    std::vector<std::thread> isler;
    // Keeps run() from returning while no work is queued, as when the threads start before the
    // first coroutine is spawned.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> is{io.get_executor()};

    QuicCifti() {
        // Port 0 lets the system pick a free port; the client's address below takes the real one
        // from yerel_adres().
        s = sunucu_ucu(io.get_executor(), {asio::ip::make_address("127.0.0.1"), 0}, sunucu_yapilandir(OTURUM_ALPN));
        i = uc_olustur(io.get_executor(), OTURUM_ALPN);
        for (int n = 0; n < 2; ++n) isler.emplace_back([this] { io.run(); });
        // The accept is started but not waited for yet: it can finish only once the client
        // connects, so calling k.get() before quic_baglan would block forever.
        auto k = asio::co_spawn(io, s.kabul(), asio::use_future);
        asio::ip::udp::endpoint a{asio::ip::make_address("127.0.0.1"), s.yerel_adres().port()};
        istemci = asio::co_spawn(io, quic_baglan(i, a), asio::use_future).get();
        sunucu = k.get();
    }
    ~QuicCifti() {
        istemci.kapat(0, "");
        s.kapat(), i.kapat();
        // Dropping the guard and stopping the context make run() return in both threads. They must
        // be joined before the vector goes, as destroying a joinable std::thread terminates the
        // program.
        is.reset();
        io.stop();
        for (auto& t : isler) t.join();
    }
};

void BM_QuicHamAkis(benchmark::State& st) {
    QuicCifti c;
    for (auto _ : st) {
        auto alici = asio::co_spawn(
            c.io,
            [&]() -> asio::awaitable<std::size_t> {
                QuicAkisi a = co_await c.sunucu.tek_yonlu_kabul();
                std::vector<std::uint8_t> b(DOSYA_PARCASI);
                std::size_t t = 0;
                while (std::size_t n = co_await a.oku(b)) t += n;
                co_return t;
            },
            asio::use_future);
        asio::co_spawn(
            c.io,
            [&]() -> asio::awaitable<void> {
                QuicAkisi a = co_await c.istemci.tek_yonlu_ac();
                std::vector<std::uint8_t> b(DOSYA_PARCASI, 1);
                // Sends whole blocks, so the total is DOSYA_BOYU rounded up to a multiple of the
                // block size.
                for (std::size_t t = 0; t < DOSYA_BOYU; t += b.size()) co_await a.yaz(b);
                a.bitir();
            },
            asio::detached);
        benchmark::DoNotOptimize(alici.get());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(DOSYA_BOYU));
}
// Real time is used because the transfer runs on the pair's threads, and the calling thread's CPU
// time would miss it.
BENCHMARK(BM_QuicHamAkis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The whole file stream: the sender's reads and digest, QUIC, the receiver's writes, digest and save.
void BM_DosyaAktarimiQuic(benchmark::State& st) {
    // Declared before the QUIC pair, so the folder is removed only after the pair's threads have
    // been joined.
    Klasor k;
    const fs::path kaynak = ornek_dosya(k);
    QuicCifti c;
    // An in-memory pair carries the control messages: what b writes to kb is read from ka.
    auto [ka, kb] = bellek_akis_cifti(c.io.get_executor());
    auto a = std::make_shared<OturumOrtagi>(c.io.get_executor(), std::make_shared<MesajYazici>(c.io.get_executor(), ka));
    auto b = std::make_shared<OturumOrtagi>(c.io.get_executor(), std::make_shared<MesajYazici>(c.io.get_executor(), kb));
    a->baglanti = c.istemci;
    b->baglanti = c.sunucu;
    AlmaDurumu d;
    d.ara_klasor = k.yol / "ara";
    b->alma = std::move(d);
    std::uint64_t id = 1;
    for (auto _ : st) {
        DosyaTeklifi t;
        t.id = id, t.grup = id, t.adet = 1, t.toplam = DOSYA_BOYU, t.ad = "f" + std::to_string(id);
        t.boyut = DOSYA_BOYU, t.degisme = id;
        // Prepares the receiving side from the offer before either coroutine starts. The rising id
        // gives each round its own offer and name: f1, f2, f3.
        parca_dosyasi_ac(*b->alma, t);
        auto bitti = asio::co_spawn(
            c.io,
            [&]() -> asio::awaitable<OturumMesaji> {
                QuicAkisi s = co_await b->baglanti.tek_yonlu_kabul();
                // The leading type byte is taken off the stream here, before dosya_al reads the
                // rest.
                std::array<std::uint8_t, 1> tur{};
                co_await s.oku(tur);
                co_await dosya_al(s, b);
                co_return co_await mesaj_oku(ka);
            },
            asio::use_future);
        asio::co_spawn(c.io, dosya_gonder(kaynak, id, 0, DOSYA_BOYU, a), asio::detached);
        auto m = bitti.get();
        // std::get throws if the control message is of another kind than DosyaSonucu.
        if (!std::get<DosyaSonucu>(m).basarili) st.SkipWithError(std::get<DosyaSonucu>(m).hata->c_str());
        ++id;
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(DOSYA_BOYU));
}
BENCHMARK(BM_DosyaAktarimiQuic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
