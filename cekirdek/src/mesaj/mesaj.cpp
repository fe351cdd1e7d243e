/*
 * Builds and parses the bytes of hellos and screen-update datagrams, and builds the input a
 * registration signs. A tail that holds no valid version counts as version 1 and a broken datagram
 * gives nothing, while merhaba_coz lets a decoding error of the message itself through.
 */
#include "mesaj/turler.hpp"


#include "temel/etiketler.hpp"

namespace cekirdek {

Hata cerceve_buyuk_hatasi(std::uint32_t n) { return Hata("çerçeve çok büyük (" + std::to_string(n) + " bayt)"); }

std::uint16_t surum_coz(std::span<const std::uint8_t> artan) {
    if (artan.empty()) return 1;
    try {
        Okuyucu o(artan);
        return o.varint<std::uint16_t>();
    } catch (const CozmeHatasi&) {
        return 1;
    }
}

Baytlar merhaba_govdesi(const OturumMesaji& merhaba, std::uint16_t surum) {
    Baytlar b = kodla(merhaba);
    kodla_ekle(surum, b);
    return b;
}

GelenMerhaba merhaba_coz(std::span<const std::uint8_t> govde) {
    auto [m, artan] = coz_artanli<OturumMesaji>(govde);
    return {std::move(m), surum_coz(artan)};
}

Baytlar kayit_imza_girdisi(const Anahtar32& disa_aktarim) {
    Baytlar b(etiket::KAYIT.begin(), etiket::KAYIT.end());
    b.insert(b.end(), disa_aktarim.begin(), disa_aktarim.end());
    return b;
}

Baytlar datagram_yap(const KareBasligi& baslik, std::span<const std::uint8_t> yuk) {
    Baytlar b;
    b.reserve(2 + AZAMI_BASLIK + yuk.size());
    // Two bytes are held for the header length, which is known only once the header is encoded; a
    // 10-byte header gives 00 0A.
    b.resize(2);
    kodla_ekle(baslik, b);
    std::size_t h = b.size() - 2;
    b[0] = std::uint8_t(h >> 8);
    b[1] = std::uint8_t(h);
    b.insert(b.end(), yuk.begin(), yuk.end());
    return b;
}

std::optional<DatagramBirimi> datagram_coz(std::span<const std::uint8_t> d) {
    if (d.size() < 2) return std::nullopt;
    std::size_t h = std::size_t(d[0]) << 8 | d[1];
    // Guards both subspans below; a datagram of exactly h + 2 bytes passes with an empty payload.
    if (d.size() < h + 2) return std::nullopt;
    try {
        DatagramBirimi b{coz<KareBasligi>(d.subspan(2, h)), d.subspan(2 + h)};
        return b;
    } catch (const CozmeHatasi&) {
        return std::nullopt;
    }
}

}  // namespace cekirdek
