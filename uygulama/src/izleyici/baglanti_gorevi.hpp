// The connection task of a viewer process: it finds the host, runs one session attempt after
// another, prints the status lines the main window reads, feeds the window with events,
// remembers the host's key, reconnects after an elevated restart or a dropped session, and
// always ends with BaglantiSonu.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "oturum/baglanan.hpp"
#include "izleyici/deneme_gorevleri.hpp"
#include "goruntuleyici/olaylar.hpp"
#include "baglanti/sinyal.hpp"

namespace uygulama {

inline constexpr std::string_view YETKIYLE_YENIDEN_METNI = "Yönetici yetkisiyle yeniden bağlanılıyor…";
inline constexpr std::string_view KOPMA_METNI =
    "Bağlantı koptu (karşıdaki oturum değişiyor olabilir); yeniden bağlanılıyor…";
inline constexpr std::string_view YENIDEN_BAGLANILAMADI_METNI = "yeniden bağlanılamadı";
inline constexpr std::string_view KAPATILDI_METNI = "kapatıldı";
inline constexpr std::string_view YANIT_YOK_METNI = "karşı bilgisayar yanıt vermedi";

// What the viewer process hands the task; every shared item outlives the attempts.
struct BaglantiGoreviGirdisi {
    std::shared_ptr<OlayVekili> vekil;
    std::string hedef;  // as typed
    std::optional<std::string> sunucu;
    std::string sifre;
    std::string klavye;
    std::optional<std::uint32_t> kendi_numara;
    std::shared_ptr<const cekirdek::ImzaAnahtari> kimlik;

    std::shared_ptr<PaylasilanGirdi> girdi;
    std::shared_ptr<PaylasilanKomut> komutlar;
    std::shared_ptr<PaylasilanYukleme> yuklemeler;
    // The upload queue's sending side, for every attempt's command handler.
    std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> yukleme_kuyrugu;
    std::shared_ptr<cekirdek::AktarimIlerlemesi> aktarim;
    std::shared_ptr<std::atomic<std::uint32_t>> gecikme;
    // The window's preferred display size (width << 32 | height), 0 until it knows.
    std::shared_ptr<std::atomic<std::uint64_t>> ekran_boyutu;
    cekirdek::KanalGonderici<cekirdek::EkranKaresi> kareler;
    // Makes the clipboard backend of a session; empty: no clipboard sharing.
    cekirdek::PanoArkaUretici pano;
};

struct BaglantiSureleri {
    std::uint32_t azami_hata = 8;
    std::chrono::milliseconds hata_sonrasi{1000};
    std::chrono::milliseconds yetki_sonrasi{1500};
    std::chrono::milliseconds kopma_sonrasi{800};
    std::chrono::milliseconds yeniden_acilis{4000};
    // A host that accepts the connection and then stalls must not hold the viewer for ever.
    std::chrono::milliseconds ilk_acilis{45'000};
};

using BaglanIslevi =
    std::function<asio::awaitable<cekirdek::BaglantiYolu>(std::optional<std::string> sunucu, std::string hedef)>;
using AnahtarSaklayici = std::function<void(std::string_view hedef, const cekirdek::Anahtar32& anahtar)>;

// What the task calls out to; empty members take the real ones (the connect flow with the known
// keys, the viewer session, anahtari_hatirla, standard output).
struct BaglantiAraclari {
    BaglanIslevi baglan;
    OturumIslevi oturum;
    AnahtarSaklayici anahtar_sakla;
    std::ostream* cikti = nullptr;
    BaglantiSureleri sureler;
};

// The connect flow with this installation's known host keys and their refusal text.
cekirdek::HedefAyarlari hedef_ayarlari(std::ostream* cikti);

// ---------------------------------------------------------------- the decision after an attempt

// The state that runs across attempts.
struct BaglantiDurumu {
    std::uint32_t sayac = 0;     // failed attempts while reconnecting
    bool yeniden = false;        // reconnect mode
};

// How one attempt ended.
struct DenemeSonucu {
    bool baglanti_kuruldu = false;  // the connect flow gave a route
    bool acildi = false;            // the session sent its opening report
    bool yetki_verildi = false;
    bool ctrl_alt_del_var = false;
    bool kullanici_bitirdi = false;
    std::optional<std::string> neden;  // the end reason, none for a session that ended cleanly
};

struct SonrakiAdim {
    bool devam = false;  // another attempt; otherwise the task ends with the reason
    std::chrono::milliseconds bekleme{0};
    std::optional<std::string> durum_metni;  // DurumMetni to show before waiting
};

// Updates the state and says what comes next. After the user ended the session nothing is ever
// tried again, whatever the close reason.
SonrakiAdim sonraki_adim(BaglantiDurumu& d, const DenemeSonucu& s, const BaglantiSureleri& sureler);

// ---------------------------------------------------------------- the task

// Runs until it has sent BaglantiSonu; nothing waits for it.
asio::awaitable<void> baglanti_gorevi(BaglantiGoreviGirdisi g, BaglantiAraclari a = {});

}  // namespace uygulama
