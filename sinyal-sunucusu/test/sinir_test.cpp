#include "sinyal-sunucusu/sinir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sinyal_sunucusu {
namespace {

// A site is given a /64 and picks any address in it at will: the limits count the /64 as one
// source, as they count one IPv4 address (also when it comes mapped into IPv6).
TEST(KaynakSiniri, BirIpv6Alt64AgiVeEslenmisIpv4TekKaynakSayilir) {
    struct Durum {
        const char* ad;
        std::vector<std::string> adresler;  // one request from each, in turn, 12 in all
        int izinli;
    };
    const std::vector<Durum> durumlar = {
        {"one IPv4 address", {"192.0.2.1"}, 3},
        {"four IPv4 addresses of one /24", {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}, 12},
        {"an IPv4 address plain and mapped", {"192.0.2.1", "::ffff:192.0.2.1"}, 3},
        {"twelve addresses of one /64", {"2001:db8:1:2::1", "2001:db8:1:2::2", "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2:1::"}, 3},
        {"two /64s next to each other", {"2001:db8:1:2::1", "2001:db8:1:3::1"}, 6},
    };
    for (const Durum& d : durumlar) {
        KaynakSiniri s(1.0, 3.0);
        const Saat::time_point an{};
        int izinli = 0;
        for (int i = 0; i < 12; ++i) izinli += s.izin(asio::ip::make_address(d.adresler[i % d.adresler.size()]), an);
        EXPECT_EQ(izinli, d.izinli) << d.ad;
        // Each group refills on its own.
        izinli = 0;
        for (const auto& a : d.adresler) izinli += s.izin(asio::ip::make_address(a), an + std::chrono::seconds(1));
        EXPECT_GE(izinli, 1) << d.ad;
    }
}

}  // namespace
}  // namespace sinyal_sunucusu
