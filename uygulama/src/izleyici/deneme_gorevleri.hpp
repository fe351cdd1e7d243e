// The tasks of one connection attempt of a viewer: they carry the window's input, commands and
// uploads to the attempt's session, and the host's messages back to the window. The window's
// channels outlive the attempts; their receivers are shared behind asynchronous locks, so that
// what the window sends while one attempt ends and the next begins goes to the next one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "oturum/baglanan.hpp"
#include "temel/eszaman.hpp"
#include "goruntuleyici/olaylar.hpp"
#include "temel/kanal.hpp"

namespace uygulama {

// A receiver shared by the attempts: one attempt's task takes from it at a time (under `kilit`),
// and an item that a task took but could not hand on waits in `ertelenen` for the next attempt.
template <class T, class Alici>
struct PaylasilanAlici {
    PaylasilanAlici(asio::any_io_executor ex, Alici a) : kilit(std::move(ex)), alici(std::move(a)) {}
    cekirdek::AsenkronKilit kilit;
    Alici alici;
    std::optional<T> ertelenen;  // only under kilit
};

using PaylasilanGirdi = PaylasilanAlici<cekirdek::GirdiOlayi, cekirdek::KanalAlici<cekirdek::GirdiOlayi>>;
using PaylasilanKomut =
    PaylasilanAlici<GoruntuleyiciKomutu, std::shared_ptr<cekirdek::SinirsizKanal<GoruntuleyiciKomutu>>>;
using PaylasilanYukleme =
    PaylasilanAlici<cekirdek::YuklemeIstegi, std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>>>;

// The window's input to the attempt's input channel; waits while that channel is full. Ends when
// the window's channel has ended or the attempt's has (the item in hand then waits for the next).
asio::awaitable<void> girdi_aktarici(std::shared_ptr<PaylasilanGirdi> girdi,
                                     cekirdek::KanalGonderici<cekirdek::GirdiOlayi> giden);

// The message a command becomes for the host; none for the commands handled on this side.
std::optional<cekirdek::OturumMesaji> komut_mesaji(const GoruntuleyiciKomutu& k);

// Carries out the window's commands: messages to the attempt's message channel (waiting while it
// holds 8), the clipboard go-ahead on the transfer record, uploads onto the upload queue.
// `bitirildi` is set as soon as an OturumuBitir is taken: the user ended the session.
asio::awaitable<void> komut_isleyici(std::shared_ptr<PaylasilanKomut> komutlar,
                                     std::shared_ptr<cekirdek::AktarimIlerlemesi> aktarim,
                                     std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> yukleme_kuyrugu,
                                     cekirdek::KanalGonderici<cekirdek::OturumMesaji> giden,
                                     std::shared_ptr<std::atomic<bool>> bitirildi);

// Upload requests from the shared queue to the attempt's upload channel.
asio::awaitable<void> komut_aktarici(std::shared_ptr<PaylasilanYukleme> yuklemeler,
                                     std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> giden);

// How long an attempt's session may take to open; pushed back whenever the host reports that it
// waits for its user's approval, so that a legitimate approval wait is not cut short.
class AcilisSiniri {
public:
    using Saat = std::chrono::steady_clock;
    explicit AcilisSiniri(std::chrono::milliseconds sure) : sure_(sure), son_(Saat::now() + sure) {}
    // The limit runs from now.
    void baslat();
    // The host waits `saniye` s for its user: at least that long and a margin more from now.
    void onay_bekleniyor(std::uint32_t saniye);
    Saat::time_point son() const;

private:
    const std::chrono::milliseconds sure_;
    mutable std::mutex kilit_;
    Saat::time_point son_;
};
inline constexpr std::chrono::seconds ONAY_PAYI{15};

// The window event a host message becomes; none for the others.
std::optional<GoruntuleyiciOlayi> host_mesaji_olayi(const cekirdek::OturumMesaji& m);

// The host's messages to the window until the session closes their channel. Sets `yetki_verildi`
// from YetkiCevabi and `ctrl_alt_del_var` from CtrlAltDelDurumu; a failed post is ignored.
asio::awaitable<void> oturum_olay_aktarici(std::shared_ptr<OlayVekili> vekil,
                                           std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::OturumMesaji>> mesajlar,
                                           std::shared_ptr<std::atomic<bool>> yetki_verildi,
                                           std::shared_ptr<std::atomic<bool>> ctrl_alt_del_var,
                                           std::shared_ptr<AcilisSiniri> acilis);

// The viewer session itself (replaced in tests).
using OturumIslevi = std::function<asio::awaitable<void>(cekirdek::BaglananOturumGirdisi)>;

// Runs the session; however it ends, its opening report, host-message channel and upload
// channel are closed, so that nobody waits on a session that is gone.
asio::awaitable<void> oturum_calistir(cekirdek::BaglananOturumGirdisi g, OturumIslevi oturum);
// The attempt's session: the display name read, then the session run as above.
asio::awaitable<void> baglanan_oturum_gorevi(cekirdek::BaglananOturumGirdisi g, OturumIslevi oturum);

}  // namespace uygulama
