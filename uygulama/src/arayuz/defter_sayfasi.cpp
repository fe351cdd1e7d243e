#include "arayuz/defter_sayfasi.hpp"

#include "arayuz/bilesenler.hpp"

namespace uygulama::arayuz {

void tumu_baglantisi(const std::optional<Sayfa>& sayfa, const Palet& pal, std::vector<SayfaIstegi>& istekler) {
    if (!sayfa) return;
    if (ekle(yazi_dugmesi(pal.vurgu_yazi, "Tümü")).tiklandi) istekler.push_back(SayfayaGit{*sayfa});
}

}  // namespace uygulama::arayuz
