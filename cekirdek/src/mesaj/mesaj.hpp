// mesaj/: the wire: every message type (turler.hpp) and the frame operations over streams.
//
// Frame operations over byte streams, for every wire type of mesaj/turler.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "temel/bayt_akisi.hpp"
#include "temel/hata.hpp"
#include "temel/ikili.hpp"
#include "mesaj/turler.hpp"

namespace cekirdek {

// ---------------------------------------------------------------- frames

// Reads exactly b.size() bytes; a stream that ends first fails with "early eof".
template <OkunurAkis S>
asio::awaitable<void> tam_oku(S& akis, std::span<std::uint8_t> b) {
    std::size_t alinan = 0;
    while (alinan < b.size()) {
        std::size_t n = co_await akis.oku(b.subspan(alinan));
        if (n == 0) throw Hata("early eof");
        alinan += n;
    }
}

// One raw frame body. A length above `sinir` fails before any body byte is read.
template <OkunurAkis S>
asio::awaitable<Baytlar> cerceve_oku(S& akis, std::uint32_t sinir = CERCEVE_SINIRI) {
    std::array<std::uint8_t, 4> u;
    co_await tam_oku(akis, std::span<std::uint8_t>(u));
    std::uint32_t n = be32_oku(u.data());
    if (n > sinir) throw cerceve_buyuk_hatasi(n);
    Baytlar govde(n);
    if (n) co_await tam_oku(akis, std::span<std::uint8_t>(govde));
    co_return govde;
}

// Writes the 4-byte big-endian length and then the body; the limit is the reader's business.
template <YazilirAkis S>
asio::awaitable<void> cerceve_yaz(S& akis, std::span<const std::uint8_t> govde) {
    std::array<std::uint8_t, 4> u;
    be32_yaz(u.data(), static_cast<std::uint32_t>(govde.size()));
    co_await akis.yaz(std::span<const std::uint8_t>(u));
    if (!govde.empty()) co_await akis.yaz(govde);
}

// Encodes one value and writes it as a frame.
template <class T, YazilirAkis S>
asio::awaitable<void> deger_yaz(S& akis, const T& v) {
    Baytlar b = kodla(v);
    co_await cerceve_yaz(akis, std::span<const std::uint8_t>(b));
}

// Reads one frame and decodes one value from its front; trailing bytes are ignored.
template <class T, OkunurAkis S>
asio::awaitable<T> deger_oku(S& akis) {
    Baytlar b = co_await cerceve_oku(akis);
    co_return coz<T>(b);
}

// ---------------------------------------------------------------- messages over streams

template <OkunurAkis S>
asio::awaitable<OturumMesaji> mesaj_oku(S& akis) {
    co_return co_await deger_oku<OturumMesaji>(akis);
}

template <YazilirAkis S>
asio::awaitable<void> mesaj_yaz(S& akis, const OturumMesaji& m) {
    co_await deger_yaz(akis, m);
}

// The handshake's reader and writer: mesaj_oku within EL_SIKISMA_CERCEVE_SINIRI, and mesaj_yaz.
template <OkunurAkis S>
asio::awaitable<OturumMesaji> el_sikisma_oku(S& akis) {
    Baytlar b = co_await cerceve_oku(akis, EL_SIKISMA_CERCEVE_SINIRI);
    co_return coz<OturumMesaji>(b);
}

template <YazilirAkis S>
asio::awaitable<void> el_sikisma_yaz(S& akis, const OturumMesaji& m) {
    co_await mesaj_yaz(akis, m);
}

template <YazilirAkis S>
asio::awaitable<void> merhaba_yaz(S& akis, const OturumMesaji& merhaba, std::uint16_t surum = PROTOKOL_SURUMU) {
    Baytlar b = merhaba_govdesi(merhaba, surum);
    co_await cerceve_yaz(akis, std::span<const std::uint8_t>(b));
}

// The message may be of another tag; the handshake decides what to do with it. Within
// EL_SIKISMA_CERCEVE_SINIRI.
template <OkunurAkis S>
asio::awaitable<GelenMerhaba> merhaba_oku(S& akis) {
    Baytlar b = co_await cerceve_oku(akis, EL_SIKISMA_CERCEVE_SINIRI);
    co_return merhaba_coz(b);
}

template <OkunurAkis S>
asio::awaitable<SinyalMesaji> sinyal_oku(S& akis) {
    co_return co_await deger_oku<SinyalMesaji>(akis);
}

template <YazilirAkis S>
asio::awaitable<void> sinyal_yaz(S& akis, const SinyalMesaji& m) {
    co_await deger_yaz(akis, m);
}

// Stream form of a unit, after the kind byte: the header as a frame, a 4-byte payload length, the payload.
template <YazilirAkis S>
asio::awaitable<void> birim_yaz(S& akis, const KareBasligi& baslik, std::span<const std::uint8_t> yuk) {
    co_await deger_yaz(akis, baslik);
    std::array<std::uint8_t, 4> u;
    be32_yaz(u.data(), static_cast<std::uint32_t>(yuk.size()));
    co_await akis.yaz(std::span<const std::uint8_t>(u));
    if (!yuk.empty()) co_await akis.yaz(yuk);
}

// Reads one unit after the kind byte. A payload above YUK_SINIRI fails with "kare çok büyük".
// The buffer grows as bytes arrive, so a peer that announces a large payload and sends
// nothing costs no memory.
template <OkunurAkis S>
asio::awaitable<AkisBirimi> birim_oku(S& akis) {
    AkisBirimi b;
    b.baslik = co_await deger_oku<KareBasligi>(akis);
    std::array<std::uint8_t, 4> u;
    co_await tam_oku(akis, std::span<std::uint8_t>(u));
    std::uint32_t n = be32_oku(u.data());
    if (n > YUK_SINIRI) throw Hata("kare çok büyük");
    constexpr std::size_t PARCA = 262'144;
    while (b.yuk.size() < n) {
        std::size_t eski = b.yuk.size();
        std::size_t yeni = std::min<std::size_t>(n, eski + PARCA);
        b.yuk.resize(yeni);
        co_await tam_oku(akis, std::span<std::uint8_t>(b.yuk.data() + eski, yeni - eski));
    }
    co_return b;
}

}  // namespace cekirdek
