// The main window's background work: the tasks on its runtime (host events, approvals, LAN scan,
// online poll), its worker threads, and its own tray icon. Each reports only through the
// window's event channel followed by a repaint request.
#pragma once

#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// Host events into the window; an elevated takeover ends this process 800 ms later (exit 0).
void boru_pompasi_baslat(AnaPencere& p, std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::HostBildirimi>> kanal);
// Approval requests and withdrawals of the in-process host (the window counts as one who shows them).
void onay_pompasi_baslat(AnaPencere& p, std::shared_ptr<OnayMerkezi> merkez);
// Follows the book and the favourites when another process (a window, the console) changes their
// files: an inotify watch of the data folder wakes a task, which after 100 ms without further
// changes reads the book again (DefterSonucu, dosyadan) and the favourites (SikKullanilanlarOkundu).
// Nothing runs while nothing changes; nothing in the demo.
void dosya_izleyici_baslat(AnaPencere& p);
// The address-book jobs, one thread each, strictly in turn on the store: the change, the book
// read back and its view (DefterSonucu). Nothing without a store; the busy flag is set.
void defter_isi_yukle(AnaPencere& p);
void defter_isi_sifre(AnaPencere& p, const std::string& hedef, const std::string& ad, const std::string& sifre);
void defter_isi_kayit_sil(AnaPencere& p, const std::string& id);
void defter_isi_sube_sil(AnaPencere& p, const std::string& id);
void defter_isi_kaydet(AnaPencere& p, std::optional<std::string> id, std::optional<std::string> grup, KayitIcerik icerik);
void defter_isi_csv(AnaPencere& p, std::vector<CsvSatiri> satirlar);
void defter_isi_sube(AnaPencere& p, std::optional<std::string> id, std::string ad);
void defter_isi_etiketler(AnaPencere& p, std::vector<Etiket> etiketler);

// The elevated copy with these arguments (YetkiSonucu).
void yetkili_calistir_isi(AnaPencere& p, std::vector<std::string> argumanlar);
// "İşlem tamamlanamadı (kod {}); ayrıntı: {}" with the service's log folder.
std::string yetki_hatasi_metni(std::uint32_t kod);
// The update threads (the updater's services are not in this build: each fails with its text).
void guncelleme_kur_isi(AnaPencere& p, const std::string& yol);
void surum_denetle_isi(AnaPencere& p);
void guncelleme_indir_isi(AnaPencere& p, Surum s, std::shared_ptr<std::atomic<std::uint64_t>> alinan);
void yenileme_tiktaki(AnaPencere& p);
void elle_denetle_isi(AnaPencere& p);

// The LAN scan: probes every `dongu` for `sure`, then exactly one AgSonucu (sorted by the names'
// bytes, the first reply of a number kept, the own number dropped; empty when a probe cannot go).
struct TaramaAyarlari {
    asio::ip::udp::endpoint hedef{asio::ip::address_v4::broadcast(), 7071};
    std::chrono::milliseconds sure{1500}, dongu{300};
};
void ag_taramasi_baslat(AnaPencere& p, TaramaAyarlari a = {});
// The online poll of `yoklanacak_numaralar` against the window's server, in chunks, every `ara`;
// a failed chunk sends nothing.
struct YoklamaAyarlari {
    std::chrono::milliseconds baglanma{8000}, yanit{8000}, ara{30000};
    std::size_t parca = 1000;
};
void cevrimici_yoklayici_baslat(AnaPencere& p, YoklamaAyarlari a = {});
// Wakes the window when what it shows of its host changes (number, internet state, passwords,
// the connected viewer): those cells change on the host's tasks, which draw nothing themselves.
// A look every `ara` on the runtime, no frame while nothing changed.
void host_gozcusu_baslat(AnaPencere& p, std::chrono::milliseconds ara = std::chrono::seconds(1));
// A new temporary password from the service-side host.
void gecici_sifre_boruya(AnaPencere& p);

// The program's picture: an accent square with the mark (a red badge when someone is connected).
sistem::RgbaResim program_simgesi(std::uint32_t boy, bool bagli);
// The tray icon of a window with an in-process host ("Norvu Vezarov'u aç", "Kapat"); nothing
// when the tray cannot be made.
void kendi_tepsisini_kur(AnaPencere& p);
// Whether the icon is on a tray now (only then does closing the window hide it).
bool tepsi_gorunur(const KendiTepsisi& t);

}  // namespace uygulama::arayuz
