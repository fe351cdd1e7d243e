/*
 * Exercises the password-based key exchange and the confirmation digests built on its result. Each
 * SpakeDurumu is made from a password, offers a 33-byte message through mesaj(), and turns the
 * peer's message into an optional key with bitir(). That key, a role label and an exporter value
 * then go into onay_ozeti. The tests cover agreement, refusal of bad curve points, several
 * password slots answered at once, and digest layout. Libsodium is called directly to build
 * hostile points and independent expected values.
 */
#include "kimlik/pake.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include "temel/etiketler.hpp"
#include "kimlik/kimlik.hpp"

using namespace cekirdek;

namespace {

// Builds a message from a side byte followed by decoded hex, with no length check, so rows of a
// wrong size can be made too. A trailing odd digit is dropped.
Baytlar ileti(std::uint8_t yan, std::string_view hex) {
    Baytlar b{yan};
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return b;
}

Baytlar ileti(const PakeMesaji& m) { return Baytlar(m.begin(), m.end()); }

}  // namespace

TEST(Spake, BothSidesDeriveTheSameKeyOnlyWithTheSamePassword) {
    SpakeDurumu a("gizli şifre"), b("gizli şifre"), c("gizli sifre");
    EXPECT_EQ(a.mesaj().size(), 33u);
    EXPECT_EQ(a.mesaj()[0], 'S');
    EXPECT_NE(a.mesaj(), b.mesaj()) << "every instance draws a fresh secret";

    auto ka = a.bitir(b.mesaj());
    auto kb = b.bitir(a.mesaj());
    ASSERT_TRUE(ka && kb);
    EXPECT_EQ(*ka, *kb);

    // The same a finishes again with another peer, so its own secret must survive the first bitir.
    auto kac = a.bitir(c.mesaj());
    auto kca = c.bitir(a.mesaj());
    ASSERT_TRUE(kac && kca) << "a wrong password is not detectable from the messages";
    EXPECT_NE(*kac, *kca);
    EXPECT_NE(*kac, *ka);
}

TEST(Spake, FinishingLeavesTheStateReusable) {
    SpakeDurumu a("x"), b("x"), c("y");
    auto k1 = a.bitir(c.mesaj());
    auto k2 = a.bitir(b.mesaj());
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(*k2, *b.bitir(a.mesaj()));
    // Repeating the first call after another peer was handled shows that no result depends on the
    // calls made before it.
    EXPECT_EQ(*k1, *a.bitir(c.mesaj()));
}

TEST(Spake, RefusesMalformedAndSmallOrderMessages) {
    SpakeDurumu a("şifre"), b("şifre");
    Baytlar iyi = ileti(b.mesaj());
    Baytlar baska_yan = iyi;
    baska_yan[0] = 'A';

    // A point outside the prime-order subgroup: a valid point plus one of order 8.
    Baytlar karisik = iyi;
    {
        const char* sekiz = "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05";
        // The leading 0 only fills the side-byte position; the curve point starts at offset 1, as
        // in a real message.
        Baytlar s = ileti(0, sekiz);
        // Point addition only needs both inputs to decode, which a small-order point does.
        ASSERT_EQ(crypto_core_ed25519_add(karisik.data() + 1, iyi.data() + 1, s.data() + 1), 0);
        ASSERT_FALSE(crypto_core_ed25519_is_valid_point(karisik.data() + 1));
    }

    struct Durum {
        const char* ad;
        Baytlar mesaj;
    };
    // Each row breaks one rule: total length, side byte, or the point itself. In "non-canonical y"
    // the little-endian bytes equal the field prime 2^255-19, which reduces to 0 and so is a
    // second spelling of a value that has a shorter one.
    const Durum durumlar[] = {
        {"empty", {}},
        {"32 bytes", Baytlar(iyi.begin(), iyi.end() - 1)},
        {"34 bytes", [&] { Baytlar b2 = iyi; b2.push_back(0); return b2; }()},
        {"other side byte", baska_yan},
        {"identity", ileti('S', "0100000000000000000000000000000000000000000000000000000000000000")},
        {"order 2", ileti('S', "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
        {"order 4", ileti('S', "0000000000000000000000000000000000000000000000000000000000000000")},
        {"order 8", ileti('S', "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05")},
        {"non-canonical y", ileti('S', "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
        {"outside the prime-order group", karisik},
    };
    for (const Durum& d : durumlar) EXPECT_FALSE(a.bitir(d.mesaj).has_value()) << d.ad;
    // The good message is tried last on the same a, so a run of refusals must not spoil its state.
    EXPECT_TRUE(a.bitir(iyi).has_value());
}

TEST(Spake, RefusesAMessageThatCancelsToTheIdentity) {
    // w*S recomputed from the documented derivation: a peer sending it makes peer - w*S the identity.
    Anahtar32 ozet{}, S{}, w{}, wS{};
    // The reduction takes a 64-byte input, which is why the password goes through SHA-512 here
    // while the seed for S uses SHA-256.
    std::array<std::uint8_t, 64> genis{};
    crypto_hash_sha256(ozet.data(), reinterpret_cast<const unsigned char*>(etiket::SPAKE_TOHUMU.data()),
                       etiket::SPAKE_TOHUMU.size());
    crypto_core_ed25519_from_uniform(S.data(), ozet.data());
    crypto_hash_sha512(genis.data(), reinterpret_cast<const unsigned char*>("abc"), 3);
    crypto_core_ed25519_scalar_reduce(w.data(), genis.data());
    // The noclamp variant is required: clamping would change bits of w and the product would no
    // longer be the w*S that bitir subtracts.
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(wS.data(), w.data(), S.data()), 0);

    SpakeDurumu a("abc");
    Baytlar m{'S'};
    m.insert(m.end(), wS.begin(), wS.end());
    EXPECT_FALSE(a.bitir(m).has_value());
    // With another password w differs, so the subtraction leaves an ordinary point and the same
    // message is accepted. The refusal therefore depends on the password, not on the bytes alone.
    SpakeDurumu baska("abd");
    EXPECT_TRUE(baska.bitir(m).has_value());
}

TEST(Spake, GivenSecretIsDeterministic) {
    std::array<std::uint8_t, 64> t1{}, t2{};
    // One differing byte is enough to give a and b separate secrets; a and a2 share theirs and
    // must match in both message and key.
    t1[0] = 7;
    t2[0] = 9;
    SpakeDurumu a("p", t1), a2("p", t1), b("p", t2);
    EXPECT_EQ(a.mesaj(), a2.mesaj());
    EXPECT_EQ(*a.bitir(b.mesaj()), *a2.bitir(b.mesaj()));
}

TEST(Spake, FinishAllKeepsSlotOrderAndFailures) {
    std::vector<SpakeDurumu> slotlar{SpakeDurumu("gecici"), SpakeDurumu("kalici")};
    SpakeDurumu izleyici("kalici");
    auto anahtarlar = spake_hepsini_bitir(slotlar, izleyici.mesaj());
    ASSERT_EQ(anahtarlar.size(), 2u);
    ASSERT_TRUE(anahtarlar[0] && anahtarlar[1]);
    // The viewer used "kalici", so slot 0 yields a key that simply does not match, while slot 1
    // agrees. Both entries are present because a wrong password is not an error at this stage.
    EXPECT_NE(*anahtarlar[0], *izleyici.bitir(slotlar[0].mesaj()));
    EXPECT_EQ(*anahtarlar[1], *izleyici.bitir(slotlar[1].mesaj()));

    // A message of 33 zero bytes has the wrong side byte. The result can still be indexed at 1, so
    // a failure keeps its slot instead of shortening the list.
    EXPECT_FALSE(spake_hepsini_bitir(slotlar, Baytlar(33, 0))[1].has_value());
}

TEST(KeyConfirmation, BindsRoleKeyAndExporter) {
    Anahtar32 k{}, d1{}, d2{};
    k[0] = 1;
    d1[0] = 2;
    d2[0] = 3;
    Anahtar32 v = onay_ozeti(etiket::IZLEYICI_ROLU, k, d1);
    EXPECT_NE(v, onay_ozeti(etiket::HOST_ROLU, k, d1));
    EXPECT_NE(v, onay_ozeti(etiket::IZLEYICI_ROLU, k, d2));
    Anahtar32 k2 = k;
    // Changing one bit in the last key byte catches a digest that covers only part of the key.
    k2[31] ^= 1;
    EXPECT_NE(v, onay_ozeti(etiket::IZLEYICI_ROLU, k2, d1));

    // SHA-256(label || role || K || exporter), checked against an independent hash of the concatenation.
    Baytlar girdi(etiket::ONAY.begin(), etiket::ONAY.end());
    girdi.insert(girdi.end(), etiket::IZLEYICI_ROLU.begin(), etiket::IZLEYICI_ROLU.end());
    girdi.insert(girdi.end(), k.begin(), k.end());
    girdi.insert(girdi.end(), d1.begin(), d1.end());
    Anahtar32 beklenen{};
    crypto_hash_sha256(beklenen.data(), girdi.data(), girdi.size());
    EXPECT_EQ(v, beklenen);
}

TEST(KeyConfirmation, ConfirmationsPerKeyWithZerosForFailures) {
    Anahtar32 k{}, d{};
    k[5] = 5;
    std::vector<std::optional<Anahtar32>> anahtarlar{std::nullopt, k};
    auto o = onaylari_hesapla(anahtarlar, d);
    ASSERT_EQ(o.size(), 2u);
    // The failed slot is filled with 32 zero bytes, so the digest for k stays at index 1 and
    // positions still match the password slots.
    EXPECT_EQ(o[0], Anahtar32{});
    EXPECT_EQ(o[1], onay_ozeti(etiket::IZLEYICI_ROLU, k, d));
}

TEST(KeyConfirmation, ConstantTimeEqualityLooksAtEveryByte) {
    Anahtar32 a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(i);
    EXPECT_TRUE(sabit_zamanli_esit(a, a));
    // First, middle and last byte are each changed alone, in the top bit, so a comparison that
    // stops early or skips an end would be caught.
    for (std::size_t i : {0u, 17u, 31u}) {
        Anahtar32 b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE(sabit_zamanli_esit(a, b)) << i;
    }
}
