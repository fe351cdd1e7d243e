// The viewer's intake of screen-update units from a hostile host: units read from their streams
// and from datagrams, both lanes, and the passes that decode tiles and acknowledge. The lanes must
// stay within their bounds and a pass must never answer more than the units and their gaps allow.
#include <algorithm>
#include <chrono>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "hedef.hpp"
#include "mesaj/mesaj.hpp"
#include "oturum/birim_sirasi.hpp"

using namespace cekirdek;
using norvu_fuzz::FuzzGirdisi;

namespace {

// The bytes of one unit stream, handed out in small pieces as QUIC would.
struct DiziAkisi {
    const std::uint8_t* p;
    std::size_t kalan;
    asio::awaitable<std::size_t> oku(std::span<std::uint8_t> b) {
        const std::size_t n = std::min({b.size(), kalan, std::size_t(1000)});
        std::copy(p, p + n, b.data());
        p += n;
        kalan -= n;
        co_return n;
    }
};

std::optional<AkisBirimi> akistan_oku(asio::io_context& io, const std::uint8_t* p, std::size_t n) {
    std::optional<AkisBirimi> sonuc;
    DiziAkisi a{p, n};
    asio::co_spawn(io, birim_oku(a), [&](std::exception_ptr e, AkisBirimi b) {
        if (!e) sonuc = std::move(b);
    });
    io.restart();
    io.run();
    return sonuc;
}

void sira_sinirda(const BirimSirasi& s) {
    std::size_t bayt = 0;
    for (const auto& [n, b] : s.bekleyenler) {
        if (n <= s.son) __builtin_trap();
        bayt += b.veri.size();
    }
    if (bayt != s.bayt) __builtin_trap();
    if (s.bekleyenler.size() > SIRA_AZAMI_BIRIM || s.bayt > SIRA_AZAMI_BAYT) __builtin_trap();
}

}  // namespace

NORVU_FUZZ_HEDEFI(birim_fuzz) {
    asio::io_context io;
    auto [kareler, pencere] = sinirli_kanal<EkranKaresi>(io.get_executor(), 2);
    BirimSiralari s;
    FuzzGirdisi o(veri, n);
    s.resimler.surum = std::uint16_t(1 + o.bayt() % 3);
    SiraSaati an = SiraSaati() + std::chrono::hours(1);
    // The H.264 decoder stands in: the first byte says error, nothing yet or a small picture.
    const VideoCozucu coz = [](std::span<const std::uint8_t> b) -> std::optional<Tuval> {
        if (b.empty() || b[0] % 3 == 0) return std::nullopt;
        if (b[0] % 3 == 1) throw Hata("H.264 çözülemedi");
        return tuval_yeni(1 + b[0] % 32, 1 + b.size() % 32);
    };
    std::size_t giren = 0;
    while (!o.bos()) {
        const std::uint8_t islem = o.bayt();
        switch (islem % 4) {
            case 0: {
                std::size_t k = 0;
                const std::uint8_t* d = o.parca(o.iki() % 1500, k);
                if (auto b = datagram_coz(std::span(d, k))) {
                    birim_al(s, islem & 0x10, b->baslik, Baytlar(b->yuk.begin(), b->yuk.end()), an);
                    ++giren;
                }
                break;
            }
            case 1: {
                std::size_t k = 0;
                const std::uint8_t* d = o.parca(o.iki(), k);
                if (auto b = akistan_oku(io, d, k)) {
                    birim_al(s, islem & 0x10, b->baslik, std::move(b->yuk), an);
                    ++giren;
                }
                break;
            }
            case 2:
                an += std::chrono::milliseconds(std::uint32_t(o.bayt()) * 8);
                break;
            default: {
                const std::size_t video = s.video.bekleyenler.size(), karo = s.karo.bekleyenler.size();
                const auto yazilan = siralari_isle(s, std::chrono::milliseconds(100), an, coz, kareler);
                // Each released unit gives at most two answers; each tile gap at most 512 losses.
                if (yazilan.size() > 2 * (video + karo) + KAYIP_ISARETI_SINIRI * (karo + 1)) __builtin_trap();
                while (auto k = pencere.hemen_al())
                    if (k->tuval.pikseller.size() != std::size_t(k->tuval.genislik) * k->tuval.yukseklik) __builtin_trap();
                break;
            }
        }
        sira_sinirda(s.video);
        // The tile lane gives up its gap in the next pass; the session takes one unit per pass.
        if (islem % 4 == 3) sira_sinirda(s.karo);
    }
    (void)giren;
    return 0;
}
