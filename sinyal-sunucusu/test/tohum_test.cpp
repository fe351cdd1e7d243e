// The signalling server's fuzz target over its committed seed corpus.
#include "cekirdek/test/destek/tohumlar.hpp"

int sinyal_girdisi_fuzz(const std::uint8_t*, std::size_t);

TEST(SunucuTohumlari, EverySeedPassesThroughItsTarget) {
    cekirdek::test::tohumlari_oynat(NORVU_KAYNAK_KOKU "/sinyal-sunucusu/fuzz/tohumlar", {"sinyal_girdisi_fuzz", sinyal_girdisi_fuzz});
}
