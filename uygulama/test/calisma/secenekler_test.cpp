#include "calisma/secenekler.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "temel/hata.hpp"

using namespace uygulama;

// A failure's text may come from the peer or the server: it never makes a second line.
TEST(HataSatiri, PeerTextStaysOnTheOneFailureLine) {
    const std::string sahte = "bağlanılamadı: Meşgul\n@baglandi 1 Sahte\x1b[2J";
    const std::string beklenen = "Hata: bağlanılamadı: Meşgul\xEF\xBF\xBD@baglandi 1 Sahte\xEF\xBF\xBD[2J\n";
    EXPECT_EQ(hata_satiri(std::make_exception_ptr(cekirdek::Hata(sahte))), beklenen);
    EXPECT_EQ(hata_satiri(std::make_exception_ptr(std::runtime_error(sahte))), beklenen);
    EXPECT_EQ(hata_satiri(std::make_exception_ptr(cekirdek::Hata("hedef gerekli"))), "Hata: hedef gerekli\n");
}
