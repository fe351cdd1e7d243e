// The console commands that talk to the service-side host over the local channel.
#pragma once

#include <string_view>

#include "calisma/secenekler.hpp"

namespace uygulama {

// `hizmet --help`.
inline constexpr std::string_view HIZMET_KULLANIMI =
    "kullanım: norvu-connect hizmet [kur [--veri KLASÖR] | kaldir | yenile | durum [--pano]]\n"
    "  kur     hizmeti kurar ve başlatır (yönetici)\n"
    "  kaldir  hizmeti durdurur ve kaldırır (yönetici)\n"
    "  yenile  hizmetin host'unu ayarlarıyla yeniden başlatır\n"
    "  durum   hizmetin numarasını, şifresini ve internet durumunu gösterir\n"
    "  Sözcük verilmezse hizmetin kendisi çalışır: onu yalnız hizmet yöneticisi başlatır.\n";

// `hizmet yenile`: sends the host its own settings, so that it restarts with them.
void hizmet_yenile_komutu(GirisOrtami& o);
// `hizmet durum [--pano]`: the host's number, password and internet line; with `--pano` also how
// the host sees the clipboard.
void hizmet_durum_komutu(const Argumanlar& a, GirisOrtami& o);
// `hizmet kur [--veri DIR]` and `hizmet kaldir`: the operation, its "kur: tamam" (or the error)
// line in the service log, then the success line.
void hizmet_kur_kaldir_komutu(const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
