// The main window's background work: the tasks on its runtime (host events, approvals, LAN scan,
// online poll), its worker threads, and its own tray icon. Each reports only through the
// window's event channel followed by a repaint request.
#pragma once

#include <memory>
#include <string>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// Host events into the window; an elevated takeover ends this process 800 ms later (exit 0).
void boru_pompasi_baslat(AnaPencere& p, std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> kanal);
// Approval requests and withdrawals of the in-process host.
void onay_pompasi_baslat(AnaPencere& p, OnayMerkezi& merkez);
// The first view of the opened book, on a thread of its own.
void defter_isi_yukle(AnaPencere& p);

// Work that the next steps build; until then each reports that it is not there yet.
void defter_isi_sifre(AnaPencere& p, const std::string& hedef, const std::string& ad, const std::string& sifre);
void defter_isi_kayit_sil(AnaPencere& p, const std::string& id);
void defter_isi_sube_sil(AnaPencere& p, const std::string& id);
void guncelleme_kur_isi(AnaPencere& p, const std::string& yol);
void ag_taramasi_baslat(AnaPencere& p);
void cevrimici_yoklayici_baslat(AnaPencere& p);
void gecici_sifre_boruya(AnaPencere& p);

// The program's picture: an accent square with the mark (a red badge when someone is connected).
cekirdek::RgbaResim program_simgesi(std::uint32_t boy, bool bagli);
// The tray icon of a window with an in-process host ("Norvu Vezarov'i aç", "Kapat"); nothing
// when the tray cannot be made.
void kendi_tepsisini_kur(AnaPencere& p);
// Whether the icon is on a tray now (only then does closing the window hide it).
bool tepsi_gorunur(const KendiTepsisi& t);

}  // namespace uygulama::arayuz
