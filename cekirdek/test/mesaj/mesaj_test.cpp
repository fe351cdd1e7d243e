/*
 * Tests the message codec and the framing that carries it over a stream. Filled-in values of each
 * variant are encoded, decoded and compared, and byte tables pin the wire format so both ends keep
 * agreeing. Coroutine tests write into one end of an in-memory stream pair and read from the
 * other, checking size limits, cut streams and recovery after a bad message. The last group covers
 * screen-update units, which travel either as one datagram or as header, length and payload on a
 * stream.
 */
#include "mesaj/mesaj.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "temel/etiketler.hpp"

using namespace cekirdek;

namespace {

// ------------------------------------------------------------ round trips from the field lists

// Fills every field with a value unlike its default, walking the same field list the codec uses.
struct Doldurucu {
    // Shared by the whole walk, so nested fields continue the count instead of restarting it.
    int tohum = 1;

    // Called back by a message's alanlar with its fields; the fold fills them in declaration
    // order.
    template <class... T>
    void operator()(T&... v) {
        (doldur(v), ...);
    }

    template <class T>
    void doldur(T& v) {
        // Stepping before each value makes neighbouring numeric fields differ, so a codec that
        // swaps two of them fails the comparison.
        ++tohum;
        if constexpr (std::is_same_v<T, bool>) {
            v = true;
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            // The result lies between 1 and 200, so it never equals the default zero.
            v = static_cast<std::uint8_t>(tohum % 200 + 1);
        } else if constexpr (std::is_same_v<T, std::uint16_t>) {
            v = static_cast<std::uint16_t>(60'000 + tohum);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            // The top bit is set, which forces the longest encoding of a 32-bit value, five bytes.
            v = 0x8000'0000u + static_cast<std::uint32_t>(tohum);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            v = (std::uint64_t{1} << 50) + static_cast<std::uint64_t>(tohum);
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
            // Negative values exercise the signed mapping, which plain positive numbers would not.
            v = static_cast<std::int16_t>(-120 - tohum);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            v = -1920 - tohum;
        } else if constexpr (std::is_same_v<T, char32_t>) {
            v = U'ş';
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = "ğü" + std::to_string(tohum);
        } else if constexpr (std::is_same_v<T, Baytlar>) {
            v = {0, 0xFF, static_cast<std::uint8_t>(tohum)};
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
            // This type needs its own branch before the general list case: its elements are
            // proxies, and the auto& loop used there cannot bind to them.
            v = {true, false, true};
        } else if constexpr (ayrinti::liste_mi<T>::value) {
            // Two elements show that the count is honoured and that the second element starts
            // where the first one ends.
            v.resize(2);
            for (auto& e : v) doldur(e);
        } else if constexpr (ayrinti::dizi_mi<T>::value) {
            for (auto& e : v) e = static_cast<typename T::value_type>(tohum++);
        } else if constexpr (ayrinti::secenek_mi<T>::value) {
            // The optional is engaged first, so its content is encoded as well as its presence
            // mark.
            v.emplace();
            doldur(*v);
        } else if constexpr (ayrinti::birlesim_mi<T>::value) {
            // The nested alternative depends on the running count, so not every nested choice is
            // reached from here; such variants also get their own full pass in the test below.
            secerek_doldur(v, static_cast<std::size_t>(tohum) % std::variant_size_v<T>,
                           std::make_index_sequence<std::variant_size_v<T>>{});
        } else {
            // Anything left is a message struct, which passes its fields back to operator(). A
            // field type with no branch and no alanlar fails to compile here.
            v.alanlar(*this);
        }
    }

    // Turns the runtime index into a compile-time one: the fold visits each I, and only the one
    // equal to i is emplaced and filled. Both arms yield 0 so that the conditional has a single
    // type.
    template <class V, std::size_t... I>
    void secerek_doldur(V& v, std::size_t i, std::index_sequence<I...>) {
        ((i == I ? (doldur(v.template emplace<I>()), 0) : 0), ...);
    }
};

template <class V, std::size_t I>
void tur_gidis_donus() {
    V v;
    Doldurucu d;
    d.doldur(v.template emplace<I>());
    Baytlar b = kodla(v);
    ASSERT_FALSE(b.empty());
    // Comparing a single byte is enough because each index is below 128 and the tag takes one
    // byte.
    EXPECT_EQ(b[0], I) << "tag of variant " << I;
    V geri = coz<V>(b);
    EXPECT_EQ(geri.index(), I);
    EXPECT_TRUE(geri == v) << "variant " << I;
    // Every prefix of the body is too short: the decoder never reads past the end.
    for (std::size_t n = 0; n < b.size(); ++n) {
        EXPECT_THROW((void)coz<V>(std::span<const std::uint8_t>(b.data(), n)), CozmeHatasi) << I << " cut at " << n;
    }
}

template <class V, std::size_t... I>
void hepsi_gidis_donus(std::index_sequence<I...>) {
    (tur_gidis_donus<V, I>(), ...);
}

TEST(MesajKumeleri, EveryVariantRoundTripsWithItsTag) {
    // These counts guard the sequences below: a new message type stops the build here until the
    // numbers are revisited. The position in the variant is the wire tag, so reordering the types
    // changes the protocol.
    static_assert(std::variant_size_v<OturumMesaji> == 33);
    static_assert(std::variant_size_v<SinyalMesaji> == 9);
    hepsi_gidis_donus<OturumMesaji>(std::make_index_sequence<33>{});
    hepsi_gidis_donus<SinyalMesaji>(std::make_index_sequence<9>{});
    hepsi_gidis_donus<GirdiOlayi>(std::make_index_sequence<5>{});
    hepsi_gidis_donus<KaroTuru>(std::make_index_sequence<4>{});
    hepsi_gidis_donus<PanoVerisi>(std::make_index_sequence<2>{});
}

TEST(MesajKumeleri, UnknownTagsFail) {
    // Valid tags run from 0 to 32, so 33 is the first unknown one; 127 is the largest tag that
    // fits in one byte.
    for (std::uint8_t tag : {33, 34, 127}) EXPECT_THROW((void)coz<OturumMesaji>(Baytlar{tag}), CozmeHatasi);
    EXPECT_THROW((void)coz<SinyalMesaji>(Baytlar{9}), CozmeHatasi);
    EXPECT_THROW((void)coz<GirdiOlayi>(Baytlar{5}), CozmeHatasi);
    EXPECT_THROW((void)coz<OturumMesaji>(Baytlar{}), CozmeHatasi);
    // Tag 11 itself is known here; the failure comes from the nested variant's tag 2 and must be
    // reported as an unknown kind, not as a short body.
    try {
        (void)coz<OturumMesaji>(Baytlar{11, 2});
        FAIL();
    } catch (const CozmeHatasi& h) {
        EXPECT_EQ(h.tur(), CozmeTuru::BilinmeyenTur);  // PanoVerisi has only 0 and 1
    }
}

// ------------------------------------------------------------ byte examples

struct BaytOrnegi {
    // Printed when a row fails, to tell which example broke.
    const char* ad;
    Baytlar bayt;
    Baytlar beklenen;
};

TEST(BaytOrnekleri, MessagesEncodeToTheDocumentedBytes) {
    Baytlar kayitli = kodla(SinyalMesaji{sinyal::Kayitli{123'456'789, 300}});
    Baytlar kayitli_bek{0x01};
    kodla_ekle(std::uint32_t{123'456'789}, kayitli_bek);
    // 300 is 2 * 128 + 44, so the low seven bits go first with the continuation bit, 0x80 + 44 =
    // 0xAC, and then 0x02.
    kayitli_bek.insert(kayitli_bek.end(), {0xAC, 0x02});

    // Unsigned numbers use seven bits per byte, low part first: 1920 = 15 * 128 gives 80 0F.
    // Signed ones are first mapped so that small magnitudes stay short: -120 becomes 2 * 120 - 1 =
    // 239, which gives EF 01. Strings and lists start with their length, and an optional with a
    // presence byte, as the 0x01 before the refusal text shows.
    const BaytOrnegi ornekler[] = {
        {"Kayitli", kayitli, kayitli_bek},
        {"Durum []", kodla(SinyalMesaji{sinyal::Durum{}}), {0x07, 0x00}},
        {"Durumlar", kodla(SinyalMesaji{sinyal::Durumlar{{true, false}}}), {0x08, 0x02, 0x01, 0x00}},
        {"Yok", kodla(SinyalMesaji{sinyal::Yok{"x"}}), {0x05, 0x01, 0x78}},
        {"FareKonum", kodla(GirdiOlayi{FareKonum{0, 65535}}), {0x00, 0x00, 0xFF, 0xFF, 0x03}},
        {"Teker", kodla(GirdiOlayi{Teker{0, -120}}), {0x02, 0x00, 0xEF, 0x01}},
        {"Tus", kodla(GirdiOlayi{Tus{0x1D, true, true}}), {0x03, 0x1D, 0x01, 0x01}},
        {"Karakter", kodla(GirdiOlayi{Karakter{U'ç'}}), {0x04, 0x02, 0xC3, 0xA7}},
        {"EkranTanimi x", kodla(EkranTanimi{"", -1920, 0, 0, 0, false}), {0x00, 0xFF, 0x1D, 0x00, 0x00, 0x00, 0x00}},
        {"KareAlindi karo", kodla(OturumMesaji{KareAlindi{0x8000'0001u}}), {0x07, 0x81, 0x80, 0x80, 0x80, 0x08}},
        {"OnayBeklemesi", kodla(OturumMesaji{OnayBeklemesi{30}}), {0x1A, 0x1E}},
        {"ret", kodla(OturumMesaji{BaglantiYaniti{false, "Şifre yanlış", false, false, false}}),
         [] {
             Baytlar b{0x05, 0x00, 0x01};
             kodla_ekle(std::string("Şifre yanlış"), b);
             b.insert(b.end(), {0x00, 0x00, 0x00});
             return b;
         }()},
        {"KareBasligi", kodla(KareBasligi{1, 0, 1920, 1080, true}), {0x01, 0x00, 0x80, 0x0F, 0xB8, 0x08, 0x01}},
    };
    for (const auto& o : ornekler) EXPECT_EQ(o.bayt, o.beklenen) << o.ad;
}

TEST(BaytOrnekleri, RegistrationSignsLabelThenExporter) {
    Anahtar32 d;
    for (std::size_t i = 0; i < 32; ++i) d[i] = static_cast<std::uint8_t>(i);
    Baytlar g = kayit_imza_girdisi(d);
    // 15 label bytes plus the 32 bytes of d. The fixed length leaves no doubt where the label
    // ends.
    ASSERT_EQ(g.size(), 47u);
    EXPECT_EQ(std::string(g.begin(), g.begin() + 15), etiket::KAYIT);
    EXPECT_TRUE(std::equal(d.begin(), d.end(), g.begin() + 15));
}

// ------------------------------------------------------------ hello and version

TEST(Merhaba, VersionSuffixRule) {
    struct Ornek {
        Baytlar ek;
        std::uint16_t surum;
    };
    // A missing, cut or oversized version reads as 1. FF FF 03 is 127 + 127 * 128 + 3 * 16384 =
    // 65535 and still fits, whereas FF FF 04 is 81919 and falls back to 1. Bytes after a complete
    // version, as in 02 FF, are ignored.
    const Ornek ornekler[] = {
        {{0x03}, 3}, {{}, 1}, {{0x80}, 1}, {{0xFF, 0xFF, 0x04}, 1}, {{0x02, 0xFF}, 2}, {{0xFF, 0xFF, 0x03}, 65535},
    };
    OturumMesaji m = Merhaba{123'456'789, "Ofis", {}, "tr-q", false, false};
    for (const auto& o : ornekler) {
        Baytlar g = kodla(m);
        g.insert(g.end(), o.ek.begin(), o.ek.end());
        auto gelen = merhaba_coz(g);
        EXPECT_EQ(gelen.surum, o.surum);
        // Whatever the suffix holds, the message before it must decode unchanged.
        EXPECT_TRUE(gelen.mesaj == m);
    }
    Baytlar g = merhaba_govdesi(m, PROTOKOL_SURUMU);
    EXPECT_EQ(g.back(), 0x03);
    // A valid message of another tag still decodes; the handshake refuses it.
    EXPECT_EQ(merhaba_coz(kodla(OturumMesaji{OturumSonu{}})).mesaj.index(), 16u);
}

// ------------------------------------------------------------ frames over a stream

template <class F>
auto calistir(F&& f) {
    asio::io_context io;
    // The coroutine may use captures of the caller's closure. That closure lives until calistir
    // returns, and the coroutine runs inside io.run() below, so the captures stay valid.
    auto gelecek = asio::co_spawn(io, std::forward<F>(f)(io.get_executor()), asio::use_future);
    io.run();
    // An exception that escapes the coroutine is rethrown here and fails the calling test.
    return gelecek.get();
}

// The announced length n is independent of the body's real size, which lets tests build frames
// that promise more than they carry.
Baytlar cerceve(std::uint32_t n, const Baytlar& govde) {
    Baytlar b(4);
    be32_yaz(b.data(), n);
    b.insert(b.end(), govde.begin(), govde.end());
    return b;
}

// e must not be null, and only exceptions derived from std::exception are turned into text; others
// pass through.
std::string hata_metni(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
}

// Writes `bayt` into one end, finishes it, and reads frames from the other end until one fails.
struct OkumaSonucu {
    std::vector<Baytlar> cerceveler;
    // Text of the error that ended the reading. It is set even after a clean end, since the loop
    // has no other way out.
    std::string hata;
};
OkumaSonucu oku_hepsi(const Baytlar& bayt) {
    return calistir([&](asio::any_io_executor ex) -> asio::awaitable<OkumaSonucu> {
        auto [a, b] = bellek_akis_cifti(ex);
        // Everything is written before the first read, so the in-memory pair has to hold the full
        // input, here up to the frame limit plus four header bytes.
        co_await a.yaz(bayt);
        // Marks the end of the stream; the final cerceve_oku relies on it to fail with "early
        // eof".
        a.bitir();
        OkumaSonucu s;
        for (;;) {
            try {
                s.cerceveler.push_back(co_await cerceve_oku(b));
            } catch (...) {
                s.hata = hata_metni(std::current_exception());
                co_return s;
            }
        }
    });
}

TEST(Cerceve, LengthsAtTheLimit) {
    Baytlar tam(CERCEVE_SINIRI, 0xAB);
    auto s = oku_hepsi(cerceve(CERCEVE_SINIRI, tam));
    ASSERT_EQ(s.cerceveler.size(), 1u);
    EXPECT_EQ(s.cerceveler[0], tam);
    EXPECT_EQ(s.hata, "early eof");  // a clean end between frames reads as early eof too

    // No body follows, yet the error is about size and not an early end, so the length is judged
    // as soon as the header is read.
    s = oku_hepsi(cerceve(CERCEVE_SINIRI + 1, {}));
    EXPECT_TRUE(s.cerceveler.empty());
    EXPECT_EQ(s.hata, "çerçeve çok büyük (1048577 bayt)");

    // An empty frame is valid at this layer; only decoding rejects it, since there is no tag to
    // read.
    s = oku_hepsi(cerceve(0, {}));
    ASSERT_EQ(s.cerceveler.size(), 1u);
    EXPECT_TRUE(s.cerceveler[0].empty());
    EXPECT_THROW((void)coz<OturumMesaji>(s.cerceveler[0]), CozmeHatasi);
}

TEST(Cerceve, CutStreamsEndWithEarlyEof) {
    // Here the cut falls inside the four-byte length; the next case cuts the body, with 10 bytes
    // announced and 3 sent.
    EXPECT_EQ(oku_hepsi({0x00, 0x00}).hata, "early eof");
    auto s = oku_hepsi(cerceve(10, {1, 2, 3}));
    EXPECT_TRUE(s.cerceveler.empty());
    EXPECT_EQ(s.hata, "early eof");
}

TEST(Cerceve, OversizedFrameIsRefusedBeforeTheBodyIsRead) {
    auto kalan = calistir([](asio::any_io_executor ex) -> asio::awaitable<std::size_t> {
        auto [a, b] = bellek_akis_cifti(ex);
        // (a braced list inside a co_await expression trips g++ 12)
        Baytlar govde{9, 9, 9};
        co_await a.yaz(cerceve(CERCEVE_SINIRI + 1, govde));
        a.bitir();
        // (gtest's EXPECT_THROW does not compile inside a g++ 12 coroutine)
        bool reddedildi = false;
        try {
            (void)co_await cerceve_oku(b);
        } catch (const Hata&) {
            reddedildi = true;
        }
        EXPECT_TRUE(reddedildi);
        // Larger than the three bytes left, so the returned count shows exactly how much was
        // unread.
        std::array<std::uint8_t, 8> t;
        co_return co_await b.oku(t);  // the body is still there, unread
    });
    EXPECT_EQ(kalan, 3u);
}

TEST(Cerceve, MessagesAcrossAStreamIgnoreTrailingBytes) {
    auto sonuc = calistir([](asio::any_io_executor ex) -> asio::awaitable<std::vector<OturumMesaji>> {
        auto [a, b] = bellek_akis_cifti(ex);
        // (values with strings go through named locals: g++ 12 destroys an aggregate temporary
        // inside a co_await statement twice)
        OturumMesaji merhaba = Merhaba{111'222'333, "Ev", {}, "tr-f", true, false};
        co_await merhaba_yaz(a, merhaba);
        co_await mesaj_yaz(a, KareAlindi{7});
        // Encoded by hand and sent as a raw frame, because two extra bytes have to follow the
        // message inside the same frame. The reader must drop them and still find the next frame.
        Baytlar artik = kodla(OturumMesaji{EkranSecimi{2}});
        artik.push_back(0xDE);
        artik.push_back(0xAD);
        co_await cerceve_yaz(a, std::span<const std::uint8_t>(artik));
        co_await sinyal_yaz(a, sinyal::Bul{999'999'999});
        a.bitir();
        std::vector<OturumMesaji> m;
        // Reads must follow the order of the writes, each with the reader for its kind: the frame
        // says nothing about which message set it holds.
        auto h = co_await merhaba_oku(b);
        EXPECT_EQ(h.surum, 3);
        m.push_back(h.mesaj);
        m.push_back(co_await mesaj_oku(b));
        m.push_back(co_await el_sikisma_oku(b));
        auto s = co_await sinyal_oku(b);
        EXPECT_EQ(std::get<sinyal::Bul>(s).numara, 999'999'999u);
        co_return m;
    });
    ASSERT_EQ(sonuc.size(), 3u);
    EXPECT_EQ(std::get<Merhaba>(sonuc[0]).ad, "Ev");
    EXPECT_EQ(std::get<KareAlindi>(sonuc[1]).kare, 7u);
    EXPECT_EQ(std::get<EkranSecimi>(sonuc[2]).sira, 2);
}

TEST(Cerceve, DecodeErrorLeavesTheStreamAtTheNextFrame) {
    auto ikinci = calistir([](asio::any_io_executor ex) -> asio::awaitable<std::uint32_t> {
        auto [a, b] = bellek_akis_cifti(ex);
        // One byte of value 40, not forty bytes: the braces select the initializer list. As a tag,
        // 40 is beyond the last session message.
        Baytlar bozuk{40};
        co_await cerceve_yaz(a, std::span<const std::uint8_t>(bozuk));
        co_await mesaj_yaz(a, KareHatasi{5});
        bool bozuk_reddedildi = false;
        try {
            (void)co_await mesaj_oku(b);
        } catch (const CozmeHatasi&) {
            bozuk_reddedildi = true;
        }
        EXPECT_TRUE(bozuk_reddedildi);
        // This works because the whole frame is taken off the stream before its body is decoded,
        // so a bad body does not shift the position.
        auto m = co_await mesaj_oku(b);
        co_return std::get<KareHatasi>(m).kare;
    });
    EXPECT_EQ(ikinci, 5u);
}

// ------------------------------------------------------------ screen-update units

TEST(Birim, DatagramFormAndMalformedDatagrams) {
    Baytlar yuk{0xAA, 0xBB};
    Baytlar d = datagram_yap(KareBasligi{1, 0, 1920, 1080, true}, yuk);
    // The first two bytes are the header length, high byte first: 7 covers 01 00 80 0F B8 08 01,
    // and the rest up to the end of the datagram is payload.
    EXPECT_EQ(d, (Baytlar{0x00, 0x07, 0x01, 0x00, 0x80, 0x0F, 0xB8, 0x08, 0x01, 0xAA, 0xBB}));
    auto c = datagram_coz(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->baslik, (KareBasligi{1, 0, 1920, 1080, true}));
    EXPECT_EQ(Baytlar(c->yuk.begin(), c->yuk.end()), yuk);

    // An empty payload is accepted, and the KARO_BITI flag must come back as part of the number.
    auto bos = datagram_coz(datagram_yap(KareBasligi{KARO_BITI | 3, 99, 64, 64, false}, {}));
    ASSERT_TRUE(bos);
    EXPECT_TRUE(bos->yuk.empty());
    EXPECT_EQ(bos->baslik.numara, KARO_BITI | 3);

    // In order: nothing at all, half a length, a zero header length, a length of 7 with only 3
    // bytes present, and a length of 2 that cuts the header after its second field.
    const Baytlar bozuklar[] = {{}, {0x00}, {0x00, 0x00}, {0x00, 0x07, 1, 0, 0x80}, {0x00, 0x02, 0x01, 0x00}};
    for (const auto& b : bozuklar) EXPECT_FALSE(datagram_coz(b)) << b.size();
}

TEST(Birim, LargestEncodedHeaderFitsItsBound) {
    // Each field is at its widest: 5 bytes for the 32-bit number, 10 for the 64-bit one, 3 for
    // each 16-bit size and 1 for the flag, 22 in total.
    KareBasligi h{0xFFFF'FFFFu, ~std::uint64_t{0}, 0xFFFF, 0xFFFF, true};
    EXPECT_EQ(kodla(h).size(), AZAMI_BASLIK);
}

TEST(Birim, StreamFormPayloadLimit) {
    struct Ornek {
        std::uint32_t uzunluk;
        bool kabul;
    };
    for (auto o : {Ornek{YUK_SINIRI, true}, Ornek{YUK_SINIRI + 1, false}, Ornek{0, true}}) {
        auto metin = calistir([o](asio::any_io_executor ex) -> asio::awaitable<std::string> {
            auto [a, b] = bellek_akis_cifti(ex);
            KareBasligi h{5, 1, 10, 10, false};
            if (o.kabul) {
                Baytlar yuk(o.uzunluk, 0x42);
                co_await birim_yaz(a, h, yuk);
            } else {
                // For the refused size only the header and the length are sent. If the limit were
                // checked after reading the payload, the error would be "early eof" instead.
                co_await deger_yaz(a, h);
                std::array<std::uint8_t, 4> u;
                be32_yaz(u.data(), o.uzunluk);
                co_await a.yaz(u);
            }
            a.bitir();
            try {
                auto birim = co_await birim_oku(b);
                EXPECT_EQ(birim.baslik, h);
                EXPECT_EQ(birim.yuk.size(), o.uzunluk);
                co_return "tamam";
            } catch (const Hata& e) {
                // The text is copied into the returned string before the exception object is gone.
                co_return e.what();
            }
        });
        EXPECT_EQ(metin, o.kabul ? "tamam" : "kare çok büyük") << o.uzunluk;
    }
}

TEST(Birim, StreamEndingInsideThePayloadFails) {
    auto metin = calistir([](asio::any_io_executor ex) -> asio::awaitable<std::string> {
        auto [a, b] = bellek_akis_cifti(ex);
        co_await deger_yaz(a, KareBasligi{});
        std::array<std::uint8_t, 4> u;
        // 1000 bytes are announced but only 10 follow, so the length passes the limit check and
        // the failure comes from the payload read.
        be32_yaz(u.data(), 1000);
        co_await a.yaz(u);
        co_await a.yaz(Baytlar(10, 1));
        a.bitir();
        try {
            (void)co_await birim_oku(b);
            co_return "tamam";
        } catch (const Hata& e) {
            co_return e.what();
        }
    });
    EXPECT_EQ(metin, "early eof");
}

}  // namespace
