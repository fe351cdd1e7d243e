// The console commands that talk to the service-side host over the local channel.
#pragma once

#include "calisma/secenekler.hpp"

namespace uygulama {

// `hizmet yenile`: sends the host its own settings, so that it restarts with them.
void hizmet_yenile_komutu(GirisOrtami& o);
// `hizmet durum [--pano]`: the host's number, password and internet line; with `--pano` also how
// the host sees the clipboard.
void hizmet_durum_komutu(const Argumanlar& a, GirisOrtami& o);
// `hizmet kur [--veri DIR]` and `hizmet kaldir`: the operation, its "kur: tamam" (or the error)
// line in the service log, then the success line.
void hizmet_kur_kaldir_komutu(const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
