// The viewer's side of a remote session: connect, prove, wait for the host's answer, then run
// the session's tasks (host messages, window requests, input, uploads, round trip, incoming
// streams and datagrams) and the loop that orders, decodes and acknowledges screen updates.
// The window is reached only through the channels and cells the caller hands in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "oturum/birim_sirasi.hpp"
#include "dosya/dosya.hpp"
#include "temel/kanal.hpp"
#include "oturum/oturum.hpp"
#include "oturum/ortak.hpp"
#include "temel/konsol_metni.hpp"

namespace cekirdek {

// ================================================================ the session

// The host's answer to an accepted connection, reported once before any session task starts.
struct OturumBilgisi {
    std::string ad;
    std::string klavye;
    Anahtar32 acik{};
    std::uint32_t numara = 0;
    bool yonetici = false;
    bool hesapla = false;
    bool kalici_sifre = false;
    // The flags of the host's acceptance: input, file transfer, clipboard sharing allowed.
    bool kontrol = false;
    bool dosya = false;
    bool pano = false;
};

// Files the user chose to send, and the folder on the host to put them in.
struct YuklemeIstegi {
    std::vector<fs::path> dosyalar;
    std::optional<std::string> klasor;
};

// Capacities the viewer process gives its channels.
inline constexpr std::size_t GIRDI_KANALI = 256;
inline constexpr std::size_t GIDEN_KANALI = 8;
inline constexpr std::size_t KARE_KANALI = 2;

// Everything a session takes; it owns all of it from the start. Empty pointers, empty handles
// and empty functions are absent inputs.
struct BaglananOturumGirdisi {
    // A client endpoint over a socket bound by the connect flow (relay or hole punch); absent:
    // a new client endpoint of the session protocol.
    std::optional<QuicUcu> uc_nokta;
    asio::ip::udp::endpoint hedef_adres;
    // The hello data, the password and the host key the caller expects.
    BaglananElSikismaGirdisi el_sikisma;

    std::shared_ptr<TekAtim<OturumBilgisi>> bilgi_gonderici;
    // Host messages for the window: approval notices, then what the dispatcher passes on.
    // Closed by the session when it ends.
    std::shared_ptr<SinirsizKanal<OturumMesaji>> mesaj_gonderici;
    // Messages the window wants written to the host.
    KanalAlici<OturumMesaji> giden_alici;
    // The window's input events (required).
    KanalAlici<GirdiOlayi> girdi_alici;
    // Upload requests; closed by the session when it ends.
    std::shared_ptr<SinirsizKanal<YuklemeIstegi>> secim_alici;
    // Pictures for the window (required); only ever offered into a free slot. The session ends,
    // successfully, once the window has let go of its receiver.
    KanalGonderici<EkranKaresi> kare_gonderici;
    // Round trip in milliseconds, kept current while the session runs.
    std::shared_ptr<std::atomic<std::uint32_t>> gecikme_hucresi;
    // Preferred display size: width << 32 | height, 0 while the window does not know it yet.
    std::shared_ptr<std::atomic<std::uint64_t>> ekran_boyutu_hucresi;
    // Enables the clipboard watcher when the host shares its clipboard.
    PanoArkaUretici pano_fabrikasi;
    // The folder of the file-receive state: files the host sends are built here (partial files,
    // clipboard files; the clipboard staging folder). Without it, or when the host allows no file
    // transfer, this end accepts no files.
    std::optional<fs::path> indirme_klasoru;
    // The receive state's second folder: completed download groups move here (the received-files
    // folder); absent: they stay in the folder above.
    std::optional<fs::path> ek_klasor;
    // Transfer progress shared with the window; absent: a fresh record.
    std::shared_ptr<AktarimIlerlemesi> aktarim_durumu;
};

// One session, from the connection to its close. Completes normally only when the window gave
// up its picture receiver and the host was told OturumSonu; every other end throws a Hata with
// the text the viewer shows (the handshake's texts, the host's refusal, "beklenmeyen yanıt",
// the close reason from kopma_nedeni, a write error). However it ends, the session's tasks are
// stopped and the connection is closed with code 0 "bitti".
asio::awaitable<void> baglanan_oturumu(BaglananOturumGirdisi g);

// The summary of an accepted connection.
OturumBilgisi oturum_bilgisi(const ElSikismaSonucu& el_sikisma, const BaglantiYaniti& yanit);
// The display-size request for a size cell's value: only for at least 640 x 480.
std::optional<EkranBoyutuIstegi> ekran_boyutu_istegi(std::uint64_t hucre);

// ================================================================ incoming units

// One received copy of a screen-update unit.
struct GelenBirim {
    Baytlar veri;
    KareBasligi baslik;
    std::uint8_t kaynak = 0;  // 0 a stream, 1 a datagram
    bool karo = false;
};
inline constexpr std::uint8_t KAYNAK_AKIS = 0;
inline constexpr std::uint8_t KAYNAK_DATAGRAM = 1;
// Units queued between the stream tasks and datagram pump and the session loop.
inline constexpr std::size_t BIRIM_KANALI = 64;

// Accepts every unidirectional stream of the host and runs one stream task for each, detached.
// Ends when the connection does.
asio::awaitable<void> baglanan_akislari_kabul(QuicBaglantisi baglanti, KanalGonderici<GelenBirim> birimler,
                                              std::shared_ptr<OturumOrtagi> o);
// One host stream: a video (1) or tile (3) unit into the channel, a file (2) to the file
// receive, anything else dropped unread. Nothing is reported: a bad stream only ends this task.
asio::awaitable<void> baglanan_akis_gorevi(QuicAkisi akis, KanalGonderici<GelenBirim> birimler,
                                           std::shared_ptr<OturumOrtagi> o);
// Every datagram of the host into the channel; malformed ones are dropped. Ends when the
// connection does.
asio::awaitable<void> datagram_pompasi(QuicBaglantisi baglanti, KanalGonderici<GelenBirim> birimler);
// One datagram as a unit: FF FF in front marks a tile unit and is removed before parsing.
std::optional<GelenBirim> datagram_birimi(std::span<const std::uint8_t> datagram);

// ================================================================ dispatcher and senders

// A received clipboard text or image as the watcher takes it.
PanoOgesi pano_ogesi(const PanoVerisi& v);

// Reads the host's messages until the control stream fails: file and clipboard-file messages
// are handled on the spot, clipboard updates go to the watcher, everything else to the
// window's message channel; what nobody can take is dropped, and so is a message that does not
// decode (the first such one is reported on stderr).
template <OkunurAkis S>
asio::awaitable<void> baglanan_mesaj_dagitici(S kontrol, std::shared_ptr<SinirsizKanal<PanoOgesi>> pano,
                                              std::shared_ptr<OturumOrtagi> o,
                                              std::shared_ptr<SinirsizKanal<OturumMesaji>> mesajlar) {
    bool bozuk_bildirildi = false;
    for (;;) {
        Baytlar cerceve;
        try {
            cerceve = co_await cerceve_oku(kontrol);
        } catch (const std::exception&) {
            co_return;
        }
        // A frame that does not decode is dropped and the stream goes on: the frames around it are
        // whole. The first one is reported.
        OturumMesaji m;
        try {
            m = coz<OturumMesaji>(cerceve);
        } catch (const std::exception& e) {
            if (!std::exchange(bozuk_bildirildi, true))
                hata_satiri(std::string("karşı taraftan bozuk ileti geldi, atlandı: ") + e.what());
            continue;
        }
        std::optional<OturumMesaji> kalan = co_await dosya_mesaji_isle(o, std::move(m));
        if (!kalan) continue;
        if (auto* p = std::get_if<PanoGuncellemesi>(&*kalan)) {
            if (pano) pano->gonder(pano_ogesi(p->icerik));
        } else if (mesajlar) {
            mesajlar->gonder(std::move(*kalan));
        }
    }
}

// Writes the window's messages until their channel ends or a write fails; each request is noted
// in `istenenler` (when given) before it goes.
asio::awaitable<void> baglanan_gonderici(KanalAlici<OturumMesaji> giden, std::shared_ptr<MesajYazici> yazici,
                                         std::shared_ptr<Istenenler> istenenler = nullptr);
// Opens the input stream (priority 10, kind byte 0) and writes each input event as one frame
// until the channel ends or a write fails.
asio::awaitable<void> baglanan_akis_ac(QuicBaglantisi baglanti, KanalAlici<GirdiOlayi> girdi);
// Offers each upload request as a batch until the channel ends.
asio::awaitable<void> baglanan_secilenleri_gonder(std::shared_ptr<SinirsizKanal<YuklemeIstegi>> secimler,
                                                  std::shared_ptr<OturumOrtagi> o);
// Stores the round trip in the cell every 500 ms until the connection closes.
asio::awaitable<void> baglanan_zamanlayici(QuicBaglantisi baglanti, std::shared_ptr<std::atomic<std::uint32_t>> hucre);
// A round trip in whole milliseconds, the largest u32 when it does not fit.
std::uint32_t rtt_milisaniye(std::chrono::nanoseconds rtt);

}  // namespace cekirdek
