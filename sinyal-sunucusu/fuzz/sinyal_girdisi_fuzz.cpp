// What anyone on the internet can send the signalling server: request frames on a signalling
// stream, and datagrams to the relay from a few sources with tokens the server issued. The relay
// only ever answers a source that joined, and its state stays within the tokens issued.
#include <algorithm>
#include <vector>

#include "cekirdek/fuzz/hedef.hpp"
#include "baglanti/sinyal.hpp"
#include "mesaj/turler.hpp"
#include "sinyal-sunucusu/aktarici.hpp"

using namespace sinyal_sunucusu;
using asio::ip::udp;
using norvu_fuzz::FuzzGirdisi;

NORVU_FUZZ_HEDEFI(sinyal_girdisi_fuzz) {
    FuzzGirdisi o(veri, n);
    if (o.bayt() % 2 == 0) {
        std::size_t k = 0;
        const std::uint8_t* b = o.parca(n, k);
        try {
            // A registration's signature is checked against this connection's exported key.
            const auto m = cekirdek::coz<cekirdek::SinyalMesaji>(std::span(b, k));
            if (auto* kayit = std::get_if<cekirdek::sinyal::Kayit>(&m)) {
                cekirdek::Anahtar32 disa{};
                // An all-zero key signs nothing: a registration under it never passes.
                if (kayit->acik == cekirdek::Anahtar32{} && cekirdek::kayit_dogrula(*kayit, disa)) __builtin_trap();
            }
        } catch (const cekirdek::CozmeHatasi&) {
        }
        return 0;
    }
    AktariciAyarlari a;
    a.katilma_hizi = 1e9;
    a.katilma_patlamasi = 1e9;
    AktariciDurumu durum(a);
    auto an = Saat::time_point() + std::chrono::hours(1);
    const std::uint64_t belirtecler[] = {0x0102030405060708ull, 0x1111111111111111ull, o.dort()};
    std::vector<udp::endpoint> kaynaklar;
    for (std::uint8_t i = 1; i <= 4; ++i)
        kaynaklar.emplace_back(asio::ip::address_v4({192, 0, 2, i}), std::uint16_t(40000 + i));
    kaynaklar.emplace_back(asio::ip::make_address("2001:db8::1"), 40005);
    // Token i was looked up from source i and is for a host at source i + 1.
    std::vector<Teklif> teklifler;
    for (std::size_t i = 0; i < std::size(belirtecler); ++i) {
        teklifler.push_back(Teklif{1, kaynaklar[i].address(), kaynaklar[i + 1].address()});
        durum.belirtec_ekle(belirtecler[i], an, teklifler.back());
    }
    std::vector<udp::endpoint> katilanlar;
    while (!o.bos()) {
        const std::uint8_t islem = o.bayt();
        const udp::endpoint& kimden = kaynaklar[islem % kaynaklar.size()];
        if (islem & 0x80) {
            an += std::chrono::seconds(o.bayt());
            durum.temizle(an);
            continue;
        }
        std::size_t k = 0;
        const std::uint8_t* d = o.parca(o.bayt() + (islem & 0x40 ? 1000 : 0), k);
        const auto katilma = cekirdek::katilma_coz(std::span(d, k));
        // Only a join from its side's address counts: a forged source gets nothing.
        if (katilma) {
            const auto* b = std::find(std::begin(belirtecler), std::end(belirtecler), katilma->belirtec);
            if (b != std::end(belirtecler)) {
                const Teklif& t = teklifler[static_cast<std::size_t>(b - std::begin(belirtecler))];
                if (kimden.address() == (katilma->host ? t.host : t.soran)) katilanlar.push_back(kimden);
            }
        }
        durum.isle(std::span(d, k), kimden, an, [&](std::span<const std::uint8_t>, const udp::endpoint& kime) {
            // Nothing goes to an address that never joined.
            if (std::find(katilanlar.begin(), katilanlar.end(), kime) == katilanlar.end()) __builtin_trap();
        });
        if (durum.bekleyen_sayisi() > std::size(belirtecler)) __builtin_trap();
    }
    return 0;
}
