// sinyal-sunucusu: the signalling and relay server that hosts register with and viewers look
// numbers up at.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include "kimlik/kimlik.hpp"
#include "sinyal-sunucusu/sunucu.hpp"
#include "temel/port.hpp"

namespace {

constexpr const char* KULLANIM =
    "Kullanım: sinyal-sunucusu [seçenekler]\n"
    "\n"
    "Norvu Vezarov sinyal ve aktarıcı sunucusu: bilgisayarlar QUIC ile kayıt olur (ALPN\n"
    "brimvale-sinyal/1), izleyiciler numara arar; aktarıcı aynı IP adresinde UDP dinler.\n"
    "\n"
    "  --adres IP           dinlenecek IP adresi (varsayılan 0.0.0.0)\n"
    "  --port N             sinyal portu, UDP (varsayılan 7170; 0: sistem seçer)\n"
    "  --aktarici-port N    aktarıcı portu, UDP (varsayılan 7171; 0: sistem seçer)\n"
    "  --veri DOSYA         anahtar -> numara dosyası (varsayılan sinyal-numaralar.txt)\n"
    "  --sessiz             günlük satırı yazma\n"
    "  --help               bu yardımı göster\n";

[[noreturn]] void hatali(const std::string& metin) {
    std::fprintf(stderr, "sinyal-sunucusu: %s\n%s", metin.c_str(), KULLANIM);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    sinyal_sunucusu::SunucuAyarlari a;
    a.veri_dosyasi = "sinyal-numaralar.txt";
    // Handshakes are most of the server's work: two network threads where there are two cores
    // (twice the registrations a second of one). More added less to the rate than they cost at
    // rest, where 10,000 hosts' keep-alives spread over more threads wake each more often.
    a.ag_is_parcacigi = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    for (int i = 1; i < argc; ++i) {
        std::string_view s = argv[i];
        auto deger = [&]() -> std::string_view {
            if (i + 1 >= argc) hatali(std::string(s) + " bir değer bekliyor");
            return argv[++i];
        };
        if (s == "--help" || s == "-h") {
            std::fputs(KULLANIM, stdout);
            return 0;
        } else if (s == "--adres") {
            asio::error_code ec;
            a.adres = asio::ip::make_address(std::string(deger()), ec);
            if (ec) hatali("geçersiz IP adresi");
        } else if (s == "--port" || s == "--aktarici-port") {
            auto p = cekirdek::port_coz(deger());
            if (!p) hatali("geçersiz port");
            (s == "--port" ? a.sinyal_portu : a.aktarici_portu) = *p;
        } else if (s == "--veri") {
            a.veri_dosyasi = std::string(deger());
        } else if (s == "--sessiz") {
            a.gunluk = false;
        } else {
            hatali("bilinmeyen seçenek: " + std::string(s));
        }
    }

    cekirdek::sodyum_hazirla();
    asio::io_context io;
    std::optional<sinyal_sunucusu::SinyalSunucusu> sunucu;
    try {
        sunucu.emplace(io.get_executor(), a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sinyal-sunucusu başlatılamadı: %s\n", e.what());
        return 1;
    }
    // Tests read the chosen ports from this line.
    std::printf("dinleniyor: sinyal %s:%u, aktarıcı %s:%u, veri %s\n", sunucu->sinyal_adresi().address().to_string().c_str(),
                sunucu->sinyal_adresi().port(), sunucu->aktarici_adresi().address().to_string().c_str(),
                sunucu->aktarici_adresi().port(), a.veri_dosyasi.c_str());
    std::fflush(stdout);

    asio::signal_set sinyaller(io, SIGINT, SIGTERM);
    sinyaller.async_wait([&](asio::error_code, int) {
        // Closing the endpoint ends every connection's task; the loop then runs dry. A task that
        // does not end in time must not keep the process alive.
        sunucu->durdur();
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            std::fflush(stdout);
            std::_Exit(0);
        }).detach();
    });
    asio::co_spawn(io, sunucu->calistir(), asio::detached);
    io.run();
    return 0;
}
