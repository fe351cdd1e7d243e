/*
 * Checks the line format spoken between the service and its clients: one JSON object per line,
 * whose `tur` key names the message. Sunucudan holds what the service sends and Istemciden what a
 * client sends, each with a writer and a reader of its own. The tests fix the written text
 * exactly, send messages through writer and reader and compare, and then feed hand-written lines
 * to the readers to settle what is tolerated and what is refused. A refused line gives an empty
 * result.
 */
#include "boru/mesajlar.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace uygulama::boru;
namespace s = sunucudan;
namespace i = istemciden;

// Fills every optional part, so the round trip covers each key of the largest message. The quotes
// and the tab in the name need escaping, and the other texts carry letters outside ASCII.
Durum ornek_durum() {
    Durum d;
    d.numara = 123456789;
    d.ad = "Ofis \"PC\"\t";
    d.ip = "192.0.2.7";
    d.port = 7070;
    d.guvenlik_kodu = "ABCD·EF01";
    d.gecici = "x7k2m9";
    d.kalici_var = true;
    d.internet = std::pair{false, std::string("İnternet bağlantısı yok (zaman aşımı)")};
    d.sinama = true;
    d.bagli = std::pair{std::string("Ayşe"), 987654321u};
    d.aktarim = std::tuple{true, std::string("rapor.pdf"), std::uint64_t{3145728}, std::uint64_t{10000000}};
    d.ayarlar = uygulama::Ayarlar{};
    return d;
}

TEST(BoruMesajlari, WritersProduceTheCompactFormWithTurFirst) {
    // The comparison is on the exact text: no blanks, and `tur` before the other keys. Readers do
    // not depend on that order.
    EXPECT_EQ(sunucudan_json_yaz(s::Tamam{}), R"({"tur":"Tamam"})");
    // An absent password is written as null, not left out, although the reader takes both the same
    // way.
    EXPECT_EQ(istemciden_json_yaz(i::Kalici{}), R"({"tur":"Kalici","sifre":null})");
    EXPECT_EQ(istemciden_json_yaz(i::Ayarlar{}),
              R"({"tur":"Ayarlar","ayarlar":{"sifre_uzunlugu":6,"oturumdan_sonra_yenile":true,"sifre_omru_dk":60,)"
              R"("onay":false,"pano":true,"dosya":true,"yetki_istenebilir":true,"yerel_ag":true}})");
    // Characters below 0x20 must be escaped in JSON; 0x7f need not be and goes out as it is.
    EXPECT_EQ(sunucudan_json_yaz(s::Baglandi{"a\x01\x7f", 5}), "{\"tur\":\"Baglandi\",\"ad\":\"a\\u0001\x7f\",\"numara\":5}");
    // The line break ends the message. Breaks inside a text are escaped by the writer, so one
    // message never spreads over two lines.
    EXPECT_EQ(satir_yap(Istemciden{i::Kes{}}), "{\"tur\":\"Kes\"}\n");
}

TEST(BoruMesajlari, EveryMessageReadsBackAsWritten) {
    // The numbers 4294967295 and 18446744073709551615 are the largest of 32 and 64 bits; passing
    // them through a floating-point value would lose the second. The approval request appears with
    // and without its address.
    const Sunucudan sunucu[] = {ornek_durum(),
                                Durum{},
                                s::Baglandi{"Ayşe", 4294967295u},
                                s::Bitti{},
                                s::Hata{"Kalıcı şifreyi yalnız yönetici değiştirebilir"},
                                s::Tamam{},
                                s::Bilgi{"biçimler: 1, 13\nmetin: Ok(\"x\")\n"},
                                s::OnayIste{18446744073709551615ull, "Destek", 42},
                                s::OnayIste{9, "Destek", 42, "192.0.2.7"},
                                s::OnayIptal{7}};
    // The reader returns an optional, so a line that was refused fails here just as a changed
    // value does.
    for (const auto& m : sunucu) EXPECT_EQ(sunucudan_json_oku(sunucudan_json_yaz(m)), m) << sunucudan_json_yaz(m);
    uygulama::Ayarlar a;
    a.onay = true;
    a.sifre_uzunlugu = 99;  // the pipe carries values unclamped
    const Istemciden istemci[] = {i::SifreYenile{}, i::Kalici{"uzun-bir-sifre"}, i::Kalici{}, i::Kes{}, i::PanoTani{},
                                  i::Tepsi{}, i::OnayYanit{3, true}, i::Ayarlar{a}, i::TepsiKapat{}};
    for (const auto& m : istemci) EXPECT_EQ(istemciden_json_oku(istemciden_json_yaz(m)), m) << istemciden_json_yaz(m);
}

// One line and whether the reader must accept it; what was read is not compared in these tables.
struct Okuma {
    const char* satir;
    bool okunur;
};

TEST(BoruMesajlari, ServerLinesAreAcceptedOrRefusedByTheRules) {
    // Blanks around the parts, any order of keys and unknown extra keys are tolerated. A repeated
    // key, a second value on the line, a type in another case and a top level that is not an
    // object are refused. Numbers must be plain integers in range, so 1.0 and 1e2 fail, and so do
    // 4294967296 and 18446744073709551616, each one above its maximum. Of the fields here only the
    // address may be null.
    const Okuma tablo[] = {
        {R"({"tur":"Tamam"})", true},
        {R"( { "tur" : "Tamam" } )", true},
        {"{\"tur\":\"Tamam\"}  \r", true},
        {R"({"numara":5,"ad":"x","tur":"Baglandi"})", true},
        {R"({"tur":"Bitti","fazla":[1,{"a":null}]})", true},
        {R"({"tur":"tamam"})", false},
        {R"({"tur":"Yok"})", false},
        {R"({"tur":5})", false},
        {R"({"tur":"Tamam","tur":"Tamam"})", false},
        {R"({"ad":"x"})", false},
        {"", false},
        {R"({"tur":"Tamam"}{"tur":"Tamam"})", false},
        {R"(["Tamam"])", false},
        {R"("Tamam")", false},
        {R"({"tur":"Baglandi","ad":"x","numara":4294967296})", false},
        {R"({"tur":"Baglandi","ad":"x","numara":-1})", false},
        {R"({"tur":"Baglandi","ad":"x","numara":1.0})", false},
        {R"({"tur":"Baglandi","ad":"x","numara":1e2})", false},
        {R"({"tur":"Baglandi","ad":null,"numara":1})", false},
        {R"({"tur":"Baglandi","ad":"x"})", false},
        {R"({"tur":"Baglandi","ad":"x","ad":"y","numara":1})", false},
        {R"({"tur":"OnayIste","kimlik":18446744073709551615,"ad":"x","numara":1})", true},
        {R"({"tur":"OnayIste","kimlik":18446744073709551616,"ad":"x","numara":1})", false},
        {R"({"tur":"OnayIste","kimlik":1,"ad":"x","numara":1,"adres":"10.0.0.2"})", true},
        {R"({"tur":"OnayIste","kimlik":1,"ad":"x","numara":1,"adres":null})", true},
        {R"({"tur":"OnayIste","kimlik":1,"ad":"x","numara":1,"adres":5})", false},
    };
    for (const auto& t : tablo) EXPECT_EQ(sunucudan_json_oku(t.satir).has_value(), t.okunur) << t.satir;
}

TEST(BoruMesajlari, TheApprovalRequestsAddressIsAKeyOfItsOwnThatALineMayLack) {
    // A host before the key: the request reads, with no address.
    const auto eski = sunucudan_json_oku(R"({"tur":"OnayIste","kimlik":3,"ad":"Ayşe","numara":5})");
    // Stops the test here if the line was refused, since the next line takes the value out of the
    // optional.
    ASSERT_TRUE(eski);
    EXPECT_EQ(std::get<s::OnayIste>(*eski), (s::OnayIste{3, "Ayşe", 5, std::nullopt}));
    // The writer puts it after the fields a reader before it knows, which skips it.
    EXPECT_EQ(sunucudan_json_yaz(s::OnayIste{3, "Ayşe", 5, "10.0.0.2"}),
              R"({"tur":"OnayIste","kimlik":3,"ad":"Ayşe","numara":5,"adres":"10.0.0.2"})");
}

TEST(BoruMesajlari, ClientLinesAreAcceptedOrRefusedByTheRules) {
    // The rules reach into the nested settings: a repeated key or a null there refuses the whole
    // message. The last row names a type that only the service sends, so the client reader does
    // not know it.
    const Okuma tablo[] = {
        {R"({"tur":"OnayYanit","kimlik":1,"izin":true})", true},
        {R"({"tur":"OnayYanit","kimlik":1})", false},
        {R"({"tur":"OnayYanit","kimlik":1,"izin":1})", false},
        {R"({"tur":"Ayarlar","ayarlar":{"onay":true,"onay":false}})", false},
        {R"({"tur":"Ayarlar","ayarlar":{"onay":null}})", false},
        {R"({"tur":"Ayarlar","ayarlar":null})", false},
        {R"({"tur":"Ayarlar"})", false},
        {R"({"tur":"Durum"})", false},
    };
    for (const auto& t : tablo) EXPECT_EQ(istemciden_json_oku(t.satir).has_value(), t.okunur) << t.satir;
}

TEST(BoruMesajlari, MissingAndExtraKeysTakeTheirMeaning) {
    // Kalici without sifre removes the permanent password.
    EXPECT_EQ(istemciden_json_oku(R"({"tur":"Kalici"})"), Istemciden{i::Kalici{}});
    // An empty settings object gives the defaults; an extra key is skipped.
    EXPECT_EQ(istemciden_json_oku(R"({"tur":"Ayarlar","ayarlar":{}})"), Istemciden{i::Ayarlar{}});
    // Only one field differs from the defaults; the keys the line leaves out must keep theirs.
    uygulama::Ayarlar onayli;
    onayli.onay = true;
    EXPECT_EQ(istemciden_json_oku(R"({"tur":"Ayarlar","ayarlar":{"onay":true,"yeni":[1]}})"),
              Istemciden{i::Ayarlar{onayli}});

    // Holds every key a Durum must have and leaves the object open, so each case below adds its
    // own ending and closes it.
    const std::string zorunlu = R"({"tur":"Durum","numara":1,"ad":"pc","port":7070,"guvenlik_kodu":"K",)"
                                R"("gecici":"g","kalici_var":false,"sinama":false)";
    Durum d;
    d.numara = 1;
    d.ad = "pc";
    d.port = 7070;
    d.guvenlik_kodu = "K";
    d.gecici = "g";
    EXPECT_EQ(sunucudan_json_oku(zorunlu + "}"), Sunucudan{d});
    // A null optional part reads the same as a missing one, and an unknown key is skipped whole,
    // nested object included.
    EXPECT_EQ(sunucudan_json_oku(zorunlu + R"(,"internet":null,"ek":{"x":1}})"), Sunucudan{d});
    // A pair is an array of exactly two elements: one is too few here and three are too many in
    // the next line.
    EXPECT_FALSE(sunucudan_json_oku(zorunlu + R"(,"internet":[true]})"));
    EXPECT_FALSE(sunucudan_json_oku(zorunlu + R"(,"internet":[true,"a","b"]})"));
    EXPECT_FALSE(sunucudan_json_oku(zorunlu + R"(,"port":65536})"));
    // The name is the one key left out, and a missing required key refuses the line instead of
    // giving an empty name.
    EXPECT_FALSE(sunucudan_json_oku(R"({"tur":"Durum","numara":1,"port":7070,"guvenlik_kodu":"K","gecici":"g",)"
                                    R"("kalici_var":false,"sinama":false})"));
}

TEST(BoruMesajlari, DeepNestingIsRefused) {
    // The brackets are balanced and stand under an unknown key, which is otherwise skipped, so
    // only their depth of 200 can be the reason for refusal. Without a limit, a short line could
    // drive a recursive reader as deep as it likes.
    std::string derin = R"({"tur":"Bitti","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_FALSE(sunucudan_json_oku(derin));
}

// The number is the field's place in the order the writer uses, from 0 to 7. Names are matched
// exactly, so "Onay" is unknown, and `tur` belongs to the message around the settings, not to
// them.
TEST(BoruMesajlari, SettingsKeysAreTheRecordsEightExactNames) {
    EXPECT_EQ(ayarlar_alan_kimligi("sifre_uzunlugu"), 0u);
    EXPECT_EQ(ayarlar_alan_kimligi("yerel_ag"), 7u);
    EXPECT_FALSE(ayarlar_alan_kimligi("Onay"));
    EXPECT_FALSE(ayarlar_alan_kimligi("tur"));
}

}  // namespace
