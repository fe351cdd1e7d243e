// The core's fuzz targets over their committed seed corpora.
#include "cekirdek/test/destek/tohumlar.hpp"

int mesaj_fuzz(const std::uint8_t*, std::size_t);
int karo_fuzz(const std::uint8_t*, std::size_t);
int karo_guncelleme_fuzz(const std::uint8_t*, std::size_t);
int birim_fuzz(const std::uint8_t*, std::size_t);
int yerel_ag_fuzz(const std::uint8_t*, std::size_t);
int dosya_adi_fuzz(const std::uint8_t*, std::size_t);

class CekirdekTohumlari : public ::testing::TestWithParam<test::TohumKumesi> {};

TEST_P(CekirdekTohumlari, EverySeedPassesThroughItsTarget) {
    test::tohumlari_oynat(NORVU_KAYNAK_KOKU "/cekirdek/fuzz/tohumlar", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hedefler, CekirdekTohumlari,
                         ::testing::Values(test::TohumKumesi{"mesaj_fuzz", mesaj_fuzz},
                                           test::TohumKumesi{"karo_fuzz", karo_fuzz},
                                           test::TohumKumesi{"karo_guncelleme_fuzz", karo_guncelleme_fuzz},
                                           test::TohumKumesi{"birim_fuzz", birim_fuzz},
                                           test::TohumKumesi{"yerel_ag_fuzz", yerel_ag_fuzz},
                                           test::TohumKumesi{"dosya_adi_fuzz", dosya_adi_fuzz}),
                         [](const auto& i) { return std::string(i.param.ad); });
