// The relay and LAN discovery: forwarding cost of the pairing state, added latency and
// throughput of the relay over loopback against direct loopback, and a LAN lookup.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "sinyal-sunucusu/aktarici.hpp"
#include "baglanti/kesif.hpp"
#include "baglanti/sinyal.hpp"

using namespace cekirdek;
using asio::ip::udp;

namespace {

udp::endpoint geri_donus(std::uint16_t p) { return udp::endpoint(asio::ip::address_v4::loopback(), p); }

// Pure pairing-state forwarding of 1200-byte QUIC-sized packets, no sockets.
void BM_AktariciDurumuIletim(benchmark::State& st) {
    sinyal_sunucusu::AktariciDurumu d;
    auto simdi = sinyal_sunucusu::Saat::now();
    const udp::endpoint h = geri_donus(4000), v = geri_donus(5000);
    auto hic = [](std::span<const std::uint8_t>, const udp::endpoint&) {};
    sinyal_sunucusu::AktariciDurumu::Gonderici g = hic;
    const sinyal_sunucusu::Teklif teklif{1, v.address(), h.address()};
    for (std::uint64_t t = 1; t <= 1000; ++t) {
        d.belirtec_ekle(t, simdi, teklif);
        auto hk = aktarici_katilma(t, true), vk = aktarici_katilma(t, false);
        d.isle(hk, geri_donus(static_cast<std::uint16_t>(10000 + t)), simdi, g);
        d.isle(vk, geri_donus(static_cast<std::uint16_t>(20000 + t)), simdi, g);
    }
    d.belirtec_ekle(0, simdi, teklif);
    auto hk = aktarici_katilma(0, true), vk = aktarici_katilma(0, false);
    d.isle(hk, h, simdi, g);
    d.isle(vk, v, simdi, g);
    const Baytlar paket(1200, 0xC1);
    for (auto _ : st) d.isle(paket, h, simdi, g);
    st.SetItemsProcessed(st.iterations());
    st.SetBytesProcessed(st.iterations() * 1200);
}
BENCHMARK(BM_AktariciDurumuIletim);

// Two sockets paired through a relay on loopback (blocking sockets, no runtime).
struct AktariciCifti {
    asio::io_context io;
    sinyal_sunucusu::Aktarici aktarici{geri_donus(0)};
    udp::socket host{io, geri_donus(0)}, izleyici{io, geri_donus(0)};
    AktariciCifti() {
        aktarici.belirtec_ekle(7, {1, geri_donus(0).address(), geri_donus(0).address()});
        auto hk = aktarici_katilma(7, true), vk = aktarici_katilma(7, false);
        host.send_to(asio::buffer(hk), aktarici.yerel_adres());
        izleyici.send_to(asio::buffer(vk), aktarici.yerel_adres());
        // Acknowledgements and peer records: two datagrams for the host, up to two for the viewer.
        std::array<std::uint8_t, 64> t;
        udp::endpoint k;
        for (int i = 0; i < 2; ++i) host.receive_from(asio::buffer(t), k);
        for (int i = 0; i < 2; ++i) izleyici.receive_from(asio::buffer(t), k);
    }
};

void gidis_donus(benchmark::State& st, udp::socket& a, udp::socket& b, const udp::endpoint& a_hedef,
                 const udp::endpoint& b_hedef) {
    std::array<std::uint8_t, 1500> t{};
    const Baytlar paket(static_cast<std::size_t>(st.range(0)), 0xC1);
    udp::endpoint k;
    for (auto _ : st) {
        a.send_to(asio::buffer(paket), a_hedef);
        b.receive_from(asio::buffer(t), k);
        b.send_to(asio::buffer(paket), b_hedef);
        a.receive_from(asio::buffer(t), k);
    }
}

void BM_AktariciGidisDonus(benchmark::State& st) {
    AktariciCifti c;
    gidis_donus(st, c.izleyici, c.host, c.aktarici.yerel_adres(), c.aktarici.yerel_adres());
}
BENCHMARK(BM_AktariciGidisDonus)->Arg(100)->Arg(1200)->UseRealTime();

void BM_DogrudanGidisDonus(benchmark::State& st) {
    asio::io_context io;
    udp::socket a{io, geri_donus(0)}, b{io, geri_donus(0)};
    gidis_donus(st, a, b, b.local_endpoint(), a.local_endpoint());
}
BENCHMARK(BM_DogrudanGidisDonus)->Arg(100)->Arg(1200)->UseRealTime();

// One-way throughput through the relay: 32 packets of 1200 bytes in flight, then drained.
void BM_AktariciAkis(benchmark::State& st) {
    AktariciCifti c;
    c.host.non_blocking(true);
    const Baytlar paket(1200, 0xC1);
    std::array<std::uint8_t, 1500> t{};
    udp::endpoint k;
    std::int64_t alinan = 0;
    for (auto _ : st) {
        for (int i = 0; i < 32; ++i) c.izleyici.send_to(asio::buffer(paket), c.aktarici.yerel_adres());
        auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        int n = 0;
        while (n < 32 && std::chrono::steady_clock::now() < son) {
            asio::error_code ec;
            if (c.host.receive_from(asio::buffer(t), k, 0, ec) > 0 && !ec) ++n;
        }
        alinan += n;
    }
    st.SetBytesProcessed(alinan * 1200);
    st.counters["kayip_orani"] = 1.0 - static_cast<double>(alinan) / static_cast<double>(st.iterations() * 32);
}
BENCHMARK(BM_AktariciAkis)->UseRealTime();

// A LAN lookup answered by a responder on loopback.
void BM_YerelAgBulma(benchmark::State& st) {
    asio::io_context io;
    auto s = yerel_ag_soketi(io.get_executor(), 0);
    auto hedef = geri_donus(s.local_endpoint().port());
    asio::co_spawn(io, yerel_ag_yanitlayici(std::move(s), 123456789, 7070, "pc", nullptr, false),
                   [](std::exception_ptr) {});
    for (auto _ : st) {
        auto f = asio::co_spawn(io, yerel_agda_bul(123456789, hedef), asio::use_future);
        while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
        benchmark::DoNotOptimize(f.get());
    }
}
BENCHMARK(BM_YerelAgBulma)->UseRealTime();

}  // namespace

// ---------------------------------------------------------------- over QUIC

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "mesaj/mesaj.hpp"
#include "sinyal-sunucusu/kayitlar.hpp"
#include "sinyal-sunucusu/sunucu.hpp"

namespace {

// Registrations one server holds: N hosts register and stay connected (keep-alives every 2 s)
// for 10 s; memory and CPU of this process (hosts and server together) are reported.
long rss_kb(const std::string& surec = "self") {
    std::ifstream f("/proc/" + surec + "/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return 0;
}

// Fields of /proc/<process>/stat from the third on (the command name may hold spaces: they go
// on after its closing parenthesis).
std::vector<std::string> stat_alanlari(const std::string& surec) {
    std::ifstream f("/proc/" + surec + "/stat");
    std::string satir;
    std::getline(f, satir);
    std::istringstream s(satir.substr(satir.rfind(')') + 2));
    std::vector<std::string> v{"", "", ""};
    for (std::string alan; s >> alan;) v.push_back(alan);
    return v;
}

// Page faults a process has taken: each first touch of a page of new memory is one, and on this
// machine they cost as much as the handshake's arithmetic.
double sayfa_hatalari(const std::string& surec) {
    const auto v = stat_alanlari(surec);
    return v.size() > 12 ? std::stod(v[10]) + std::stod(v[12]) : 0;
}

// CPU seconds (user and system) a process has used.
double cpu_s(const std::string& surec) {
    const auto v = stat_alanlari(surec);
    if (v.size() <= 15) return 0;
    return (std::stod(v[14]) + std::stod(v[15])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_KayitTutma(benchmark::State& st) {
    sodyum_hazirla();
    const int n = static_cast<int>(st.range(0));
    for (auto _ : st) {
        asio::io_context sio, cio;
        sinyal_sunucusu::SunucuAyarlari a;
        a.adres = asio::ip::address_v4::loopback();
        a.sinyal_portu = a.aktarici_portu = 0;
        a.gunluk = false;
        sinyal_sunucusu::SinyalSunucusu s(sio.get_executor(), a);
        asio::co_spawn(sio, s.calistir(), asio::detached);
        std::thread t([&] { sio.run(); });
        const long rss0 = rss_kb();
        std::vector<ImzaAnahtari> anahtarlar(n);
        for (auto& k : anahtarlar) k = imza_anahtari_uret();
        struct Host {
            QuicUcu uc;
            QuicBaglantisi b;
            QuicAkisi akis;
        };
        std::vector<Host> hostlar(n);
        std::atomic<int> kayitli{0};
        auto bas = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
            asio::co_spawn(cio, [&, i]() -> asio::awaitable<void> {
                Host& h = hostlar[i];
                h.uc = uc_olustur(cio.get_executor(), SINYAL_ALPN);
                h.b = co_await quic_baglan(h.uc, s.sinyal_adresi());
                h.akis = co_await h.b.cift_yonlu_ac();
                SinyalMesaji m = kayit_mesaji(anahtarlar[i], h.b, "pc");
                co_await sinyal_yaz(h.akis, m);
                co_await sinyal_oku(h.akis);
                ++kayitli;
            }, asio::detached);
        while (kayitli < n && std::chrono::steady_clock::now() - bas < std::chrono::seconds(120)) cio.run_for(std::chrono::milliseconds(100));
        auto kayit_suresi = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
        std::clock_t c0 = std::clock();
        cio.run_for(std::chrono::seconds(10));
        double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        st.counters["kayitli"] = static_cast<double>(s.kayitlar().boyut());
        st.counters["kayit_s"] = kayit_suresi;
        st.counters["bellek_kb_host_basina_istemci_ve_sunucu"] = static_cast<double>(rss_kb() - rss0) / n;
        st.counters["cpu_10s_istemci_ve_sunucu"] = cpu;
        hostlar.clear();
        sio.stop();
        t.join();
    }
}
BENCHMARK(BM_KayitTutma)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

// The server alone, in a child process, with its numbers file on disk (second argument 1) or in
// memory only (0), on as many network threads as the third argument says: N hosts with new keys register (64 at a time, each on its own socket, driven
// by a few threads of this process) and stay connected. Reported: registrations per second within each thousand and over all, the
// server's resident memory per held registration, and the share of one core the server uses
// while it holds them at rest.
constexpr int ISTEMCI_IS_PARCACIGI = 4;

void BM_SunucuKayitHiziVeBellegi(benchmark::State& st) {
    sodyum_hazirla();
    const int n = static_cast<int>(st.range(0));
    // One socket per host, as real hosts have.
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur < static_cast<rlim_t>(n) + 100) {
        st.SkipWithError("RLIMIT_NOFILE is too low for one socket per host");
        return;
    }
    for (auto _ : st) {
        char sablon[] = "/tmp/norvu-sunucu-bench-XXXXXX";
        if (!::mkdtemp(sablon)) {
            st.SkipWithError("mkdtemp");
            return;
        }
        const std::string klasor = sablon;
        int boru[2];
        if (::pipe(boru) != 0) {
            st.SkipWithError("pipe");
            return;
        }
        // The child starts from this process's heap: give back what an earlier run freed, so
        // that the server's baseline is its own.
        ::malloc_trim(0);
        const pid_t cocuk = ::fork();
        if (cocuk == 0) {
            ::close(boru[0]);
            asio::io_context sio;
            sinyal_sunucusu::SunucuAyarlari a;
            a.adres = asio::ip::address_v4::loopback();
            a.sinyal_portu = a.aktarici_portu = 0;
            a.gunluk = false;
            if (st.range(1)) a.veri_dosyasi = klasor + "/sinyal-numaralar.txt";
            a.yeni_anahtar_patlamasi = 1e9;  // every host comes from 127.0.0.1
            a.ag_is_parcacigi = static_cast<unsigned>(st.range(2));
            sinyal_sunucusu::SinyalSunucusu s(sio.get_executor(), a);
            asio::co_spawn(sio, s.calistir(), asio::detached);
            // Where the memory goes: every second, the heap in use and the QUIC library's part.
            asio::co_spawn(
                sio,
                [&]() -> asio::awaitable<void> {
                    asio::steady_timer t(sio);
                    for (;;) {
                        t.expires_after(std::chrono::seconds(1));
                        co_await t.async_wait(asio::use_awaitable);
                        std::ofstream(klasor + "/bellek.tmp")
                            << mallinfo2().uordblks + kutuphane_havuz_bellegi() << ' ' << kutuphane_bellegi() << ' ' << s.kayitlar().boyut()
                            << '\n';
                        std::filesystem::rename(klasor + "/bellek.tmp", klasor + "/bellek");
                    }
                },
                asio::detached);
            const std::uint16_t port = s.sinyal_adresi().port();
            if (::write(boru[1], &port, sizeof port) != sizeof port) std::_Exit(1);
            ::close(boru[1]);
            sio.run();
            std::_Exit(0);
        }
        ::close(boru[1]);
        std::uint16_t port = 0;
        const bool okundu = ::read(boru[0], &port, sizeof port) == sizeof port;
        ::close(boru[0]);
        if (!okundu) {
            st.SkipWithError("the server did not start");
            return;
        }
        const udp::endpoint sunucu = geri_donus(port);
        const std::string pid = std::to_string(cocuk);
        const long rss0 = rss_kb(pid);

        std::vector<ImzaAnahtari> anahtarlar(static_cast<std::size_t>(n));
        for (auto& k : anahtarlar) k = imza_anahtari_uret();
        struct Host {
            QuicUcu uc;
            QuicBaglantisi b;
            QuicAkisi akis;
        };
        std::vector<Host> hostlar(static_cast<std::size_t>(n));
        std::vector<std::chrono::steady_clock::time_point> bitis(static_cast<std::size_t>(n));
        // The hosts' side runs on several threads, so that its handshakes do not bound the rate:
        // each thread drives its share of the 64 registrations in flight.
        std::vector<std::unique_ptr<asio::io_context>> cio;
        for (int i = 0; i < ISTEMCI_IS_PARCACIGI; ++i) cio.push_back(std::make_unique<asio::io_context>());
        std::atomic<int> sira{0}, kayitli{0}, hata{0};
        const double sunucu_cpu0 = cpu_s(pid);
        const double sunucu_hata0 = sayfa_hatalari(pid);
        const double istemci_cpu0 = cpu_s("self");
        const auto bas = std::chrono::steady_clock::now();
        auto isci = [&](asio::io_context& io) -> asio::awaitable<void> {
            for (int i; (i = sira++) < n;) {
                Host& h = hostlar[static_cast<std::size_t>(i)];
                try {
                    h.uc = uc_olustur(io.get_executor(), SINYAL_ALPN);
                    h.b = co_await quic_baglan(h.uc, sunucu);
                    h.akis = co_await h.b.cift_yonlu_ac();
                    SinyalMesaji m = kayit_mesaji(anahtarlar[static_cast<std::size_t>(i)], h.b, "pc");
                    co_await sinyal_yaz(h.akis, m);
                    SinyalMesaji y = co_await sinyal_oku(h.akis);
                    if (!std::holds_alternative<sinyal::Kayitli>(y)) throw Hata(sinyal_mesaji_goster(y));
                    bitis[static_cast<std::size_t>(kayitli++)] = std::chrono::steady_clock::now();
                } catch (const std::exception&) {
                    ++hata;
                }
            }
        };
        for (int i = 0; i < 64; ++i) {
            auto& io = *cio[static_cast<std::size_t>(i % ISTEMCI_IS_PARCACIGI)];
            asio::co_spawn(io, isci(io), asio::detached);
        }
        std::vector<asio::executor_work_guard<asio::io_context::executor_type>> is_tutucular;
        for (auto& io : cio) is_tutucular.push_back(asio::make_work_guard(*io));
        std::vector<std::thread> istemciler;
        for (auto& io : cio) istemciler.emplace_back([&io] { io->run(); });
        // The server's CPU at the end of each thousand: per registration it tells whether an
        // event costs more as connections pile up, less bent by the machine's load than the rate.
        std::vector<double> bin_cpu{sunucu_cpu0}, bin_hata{sunucu_hata0};
        while (kayitli + hata < n && std::chrono::steady_clock::now() - bas < std::chrono::seconds(300)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (kayitli >= static_cast<int>(bin_cpu.size()) * 1000) {
                bin_cpu.push_back(cpu_s(pid));
                bin_hata.push_back(sayfa_hatalari(pid));
            }
        }
        // The server's own CPU for the registrations: the rate one core of it could take, whatever
        // the clients reach on a shared machine.
        const double kayit_cpu = cpu_s(pid) - sunucu_cpu0;
        const double kayit_hatalari = sayfa_hatalari(pid) - sunucu_hata0;
        const double istemci_cpu = cpu_s("self") - istemci_cpu0;
        // Settled: the server's buffers of the handshakes are given back or reused by now.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long rss1 = rss_kb(pid);
        double yigin = 0, quic = 0;
        std::ifstream(klasor + "/bellek") >> yigin >> quic;
        // At rest: every host only keeps its connection alive (a keep-alive every 2 s).
        const double cpu0 = cpu_s(pid);
        const auto dinlenme0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double dinlenme_cpu = (cpu_s(pid) - cpu0) /
                                    std::chrono::duration<double>(std::chrono::steady_clock::now() - dinlenme0).count();
        // Registrations the server still holds after the rest: none may have timed out.
        double y2 = 0, q2 = 0, tutulan = 0;
        std::ifstream(klasor + "/bellek") >> y2 >> q2 >> tutulan;
        const int k = kayitli;
        auto saniye = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        st.counters["kayitli"] = k;
        st.counters["hata"] = hata.load();
        st.counters["dinlenmeden_sonra_tutulan"] = tutulan;
        // Registrations a second within each thousand: flat when no connection's event costs
        // more as the server holds more of them.
        for (int bin = 0; (bin + 1) * 1000 <= k; ++bin) {
            const auto bas_an = bin == 0 ? bas : bitis[static_cast<std::size_t>(bin) * 1000 - 1];
            char ad[32];
            std::snprintf(ad, sizeof ad, "kayit_s_%02d_bin", bin + 1);
            st.counters[ad] = 1000 / saniye(bas_an, bitis[static_cast<std::size_t>(bin + 1) * 1000 - 1]);
            if (static_cast<std::size_t>(bin) + 1 < bin_cpu.size()) {
                std::snprintf(ad, sizeof ad, "sunucu_cpu_ms_%02d_bin", bin + 1);
                st.counters[ad] = bin_cpu[static_cast<std::size_t>(bin) + 1] - bin_cpu[static_cast<std::size_t>(bin)];
                std::snprintf(ad, sizeof ad, "sunucu_sayfa_hatasi_%02d_bin", bin + 1);
                st.counters[ad] = (bin_hata[static_cast<std::size_t>(bin) + 1] - bin_hata[static_cast<std::size_t>(bin)]) / 1000;
            }
        }
        if (k > 0) {
            st.counters["kayit_s"] = k / saniye(bas, bitis[static_cast<std::size_t>(k) - 1]);
            st.counters["sunucu_cpu_ms_kayit_basina"] = 1000 * kayit_cpu / k;
            st.counters["sunucu_sayfa_hatasi_kayit_basina"] = kayit_hatalari / k;
            // The hosts' side: when it costs more per registration than the server over its
            // threads, the rate above is the clients' and not the server's.
            st.counters["istemci_cpu_ms_kayit_basina"] = 1000 * istemci_cpu / k;
            st.counters["sunucu_kb_kayit_basina"] = static_cast<double>(rss1 - rss0) / k;
            // Of the heap: the QUIC library's connections, and the rest (TLS sessions, ours).
            st.counters["quic_kb_kayit_basina"] = quic / 1024 / k;
            st.counters["yigin_kb_kayit_basina"] = yigin / 1024 / k;
        }
        st.counters["sunucu_mb"] = static_cast<double>(rss1) / 1024;
        st.counters["dinlenme_cekirdek_yuzde"] = 100 * dinlenme_cpu;
        is_tutucular.clear();
        for (auto& io : cio) io->stop();
        for (auto& t : istemciler) t.join();
        hostlar.clear();
        ::kill(cocuk, SIGKILL);
        ::waitpid(cocuk, nullptr, 0);
        std::filesystem::remove_all(klasor);
    }
}
BENCHMARK(BM_SunucuKayitHiziVeBellegi)
    ->Args({1'000, 1, 1})
    ->Args({5'000, 1, 1})
    ->Args({10'000, 1, 1})
    ->Args({10'000, 0, 1})
    ->Args({1'000, 1, 2})
    ->Args({5'000, 1, 2})
    ->Args({10'000, 1, 2})
    ->Args({10'000, 1, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A new key in a numbers file on disk that already holds 10,000 keys (the file alone, no network).
void BM_NumaraDefteriYeniAnahtar(benchmark::State& st) {
    sodyum_hazirla();
    char sablon[] = "/tmp/norvu-defter-bench-XXXXXX";
    if (!::mkdtemp(sablon)) {
        st.SkipWithError("mkdtemp");
        return;
    }
    const std::string klasor = sablon;
    {
        sinyal_sunucusu::NumaraDefteri d(klasor + "/n.txt");
        for (int i = 0; i < 10'000; ++i) d.numara_ata(imza_anahtari_uret().acik);
        for (auto _ : st) {
            st.PauseTiming();
            const Anahtar32 a = imza_anahtari_uret().acik;
            st.ResumeTiming();
            benchmark::DoNotOptimize(d.numara_ata(a));
        }
        st.SetItemsProcessed(st.iterations());
    }
    std::filesystem::remove_all(klasor);
}
BENCHMARK(BM_NumaraDefteriYeniAnahtar);

}  // namespace
