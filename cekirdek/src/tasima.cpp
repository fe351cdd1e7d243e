#include "tasima.hpp"

#include "hata.hpp"

namespace cekirdek {

namespace tasima_ic {
struct Uc {};
struct Baglanti {};
struct Akis {};
struct UcSahibi {};
struct BaglantiSahibi {};
}  // namespace tasima_ic

namespace {
[[noreturn]] void yok() { throw Hata("QUIC taşıması henüz yok"); }
}  // namespace

TasimaAyarlari tasima_ayarlari() { return {}; }
SunucuYapilandirmasi sunucu_yapilandir(std::string_view) { yok(); }
IstemciYapilandirmasi istemci_yapilandir(std::string_view) { yok(); }
std::string KapanisBilgisi::metin() const { return neden; }

asio::awaitable<std::size_t> QuicAkisi::oku(std::span<std::uint8_t>) { yok(); co_return 0; }
asio::awaitable<Baytlar> QuicAkisi::sona_kadar_oku(std::size_t) { yok(); co_return Baytlar{}; }
asio::awaitable<void> QuicAkisi::yaz(std::span<const std::uint8_t>) { yok(); co_return; }
void QuicAkisi::bitir() { yok(); }
asio::awaitable<void> QuicAkisi::bitis_bekle() { yok(); co_return; }
void QuicAkisi::sifirla(std::uint64_t) { yok(); }
void QuicAkisi::durdur(std::uint64_t) { yok(); }
void QuicAkisi::oncelik_ata(int) { yok(); }
int QuicAkisi::oncelik() const { yok(); }
std::int64_t QuicAkisi::kimlik() const { yok(); }

asio::awaitable<QuicAkisi> QuicBaglantisi::cift_yonlu_ac() { yok(); co_return QuicAkisi{}; }
asio::awaitable<QuicAkisi> QuicBaglantisi::tek_yonlu_ac() { yok(); co_return QuicAkisi{}; }
asio::awaitable<QuicAkisi> QuicBaglantisi::cift_yonlu_kabul() { yok(); co_return QuicAkisi{}; }
asio::awaitable<QuicAkisi> QuicBaglantisi::tek_yonlu_kabul() { yok(); co_return QuicAkisi{}; }
void QuicBaglantisi::datagram_gonder(std::span<const std::uint8_t>) { yok(); }
asio::awaitable<Baytlar> QuicBaglantisi::datagram_al() { yok(); co_return Baytlar{}; }
std::size_t QuicBaglantisi::azami_datagram() const { yok(); }
std::chrono::nanoseconds QuicBaglantisi::rtt() const { yok(); }
asio::ip::udp::endpoint QuicBaglantisi::uzak_adres() const { yok(); }
std::string QuicBaglantisi::alpn() const { yok(); }
void QuicBaglantisi::kapat(std::uint64_t, std::string_view) { yok(); }
asio::awaitable<KapanisBilgisi> QuicBaglantisi::kapanis_bekle() { yok(); co_return KapanisBilgisi{}; }
std::optional<KapanisBilgisi> QuicBaglantisi::kapanis() const { yok(); }
std::array<std::uint8_t, 32> tls_disa_aktar(const QuicBaglantisi&) { yok(); }

asio::awaitable<QuicBaglantisi> QuicUcu::baglan(const asio::ip::udp::endpoint&) { yok(); co_return QuicBaglantisi{}; }
asio::awaitable<QuicBaglantisi> QuicUcu::kabul() { yok(); co_return QuicBaglantisi{}; }
void QuicUcu::istemci_yapilandirmasi_ata(IstemciYapilandirmasi) { yok(); }
void QuicUcu::sunucu_yapilandirmasi_ata(SunucuYapilandirmasi) { yok(); }
asio::ip::udp::endpoint QuicUcu::yerel_adres() const { yok(); }
asio::any_io_executor QuicUcu::yurutucu() const { yok(); }
void QuicUcu::kapat() { yok(); }

QuicUcu uc_kur(asio::ip::udp::socket, std::optional<SunucuYapilandirmasi>, std::optional<IstemciYapilandirmasi>) { yok(); }
QuicUcu uc_olustur(asio::any_io_executor, std::string_view) { yok(); }
QuicUcu oturum_istemci_ucu(asio::any_io_executor) { yok(); }
QuicUcu sinyal_istemci_ucu(asio::any_io_executor) { yok(); }
QuicUcu cift_yonlu_uc(asio::ip::udp::socket, bool) { yok(); }
QuicUcu sunucu_yapilandirmasi(asio::any_io_executor, const asio::ip::udp::endpoint&) { yok(); }
QuicUcu sunucu_ucu(asio::any_io_executor, const asio::ip::udp::endpoint&, SunucuYapilandirmasi) { yok(); }
asio::awaitable<QuicBaglantisi> quic_baglan(QuicUcu& uc, const asio::ip::udp::endpoint& a) { co_return co_await uc.baglan(a); }

}  // namespace cekirdek
