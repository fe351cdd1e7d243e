#include "izleyici/deneme_gorevleri.hpp"

#include <algorithm>

#include "kayit/yerel.hpp"

namespace uygulama {

using cekirdek::OturumMesaji;

namespace {

asio::awaitable<std::optional<cekirdek::GirdiOlayi>> al(cekirdek::KanalAlici<cekirdek::GirdiOlayi>& a) {
    co_return co_await a.al();
}
template <class T>
asio::awaitable<std::optional<T>> al(std::shared_ptr<cekirdek::SinirsizKanal<T>>& a) {
    co_return co_await a->al();
}

// Makes sure an item is in hand: the one an earlier attempt left, else the next one. False once
// the window's channel has ended. A wait that is stopped takes nothing.
template <class T, class A>
asio::awaitable<bool> siradaki(PaylasilanAlici<T, A>& p) {
    if (p.ertelenen) co_return true;
    std::optional<T> v = co_await al(p.alici);
    if (!v) co_return false;
    p.ertelenen = std::move(v);
    co_return true;
}

// Hands `v` to a channel of which this task is the only sender, waiting for room first so that
// a stop while waiting loses nothing. False when the channel's receiver has gone (v kept).
template <class T>
asio::awaitable<bool> yerlestir(cekirdek::KanalGonderici<T>& giden, T& v) {
    const bool yer = co_await giden.yer_bekle();
    co_return yer && giden.sigarsa_koy(v);
}

}  // namespace

asio::awaitable<void> girdi_aktarici(std::shared_ptr<PaylasilanGirdi> girdi,
                                     cekirdek::KanalGonderici<cekirdek::GirdiOlayi> giden) {
    for (;;) {
        auto tutucu = co_await girdi->kilit.kilitle();
        const bool var = co_await siradaki(*girdi);
        if (!var) co_return;
        const bool verildi = co_await yerlestir(giden, *girdi->ertelenen);
        if (!verildi) co_return;
        girdi->ertelenen.reset();
    }
}

std::optional<OturumMesaji> komut_mesaji(const GoruntuleyiciKomutu& k) {
    if (std::holds_alternative<YetkiIste>(k)) return OturumMesaji(cekirdek::YetkiIstegi{});
    if (std::holds_alternative<OturumuBitir>(k)) return OturumMesaji(cekirdek::OturumSonu{});
    if (auto* e = std::get_if<EkranSec>(&k)) return OturumMesaji(cekirdek::EkranSecimi{e->sira});
    if (std::holds_alternative<CtrlAltDelGonder>(k)) return OturumMesaji(cekirdek::CtrlAltDelIstegi{});
    if (auto* l = std::get_if<Listele>(&k)) return OturumMesaji(cekirdek::DizinIstegi{l->yol});
    if (auto* i = std::get_if<Indir>(&k)) return OturumMesaji(cekirdek::IndirmeIstegi{i->yollar});
    return std::nullopt;
}

namespace {

// The commands that stay on this side.
void yerel_komut(GoruntuleyiciKomutu& k, cekirdek::AktarimIlerlemesi* aktarim,
                 cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>* yukleme_kuyrugu) {
    if (std::holds_alternative<PanoyuAktar>(k)) {
        // Kept by the signal until the hand-over task waits for it.
        if (aktarim) aktarim->pano_onay_sinyali.bildir();
    } else if (auto* y = std::get_if<Yukle>(&k)) {
        cekirdek::YuklemeIstegi istek;
        istek.dosyalar = std::move(y->dosyalar);
        istek.klasor = std::move(y->klasor);
        // A closed queue drops it: the connection task is ending.
        if (yukleme_kuyrugu) yukleme_kuyrugu->gonder(std::move(istek));
    }
}

}  // namespace

asio::awaitable<void> komut_isleyici(std::shared_ptr<PaylasilanKomut> komutlar,
                                     std::shared_ptr<cekirdek::AktarimIlerlemesi> aktarim,
                                     std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> yukleme_kuyrugu,
                                     cekirdek::KanalGonderici<OturumMesaji> giden,
                                     std::shared_ptr<std::atomic<bool>> bitirildi) {
    for (;;) {
        auto tutucu = co_await komutlar->kilit.kilitle();
        const bool var = co_await siradaki(*komutlar);
        if (!var) co_return;
        GoruntuleyiciKomutu& k = *komutlar->ertelenen;
        if (std::holds_alternative<OturumuBitir>(k) && bitirildi) bitirildi->store(true);
        std::optional<OturumMesaji> m = komut_mesaji(k);
        if (!m) {
            yerel_komut(k, aktarim.get(), yukleme_kuyrugu.get());
        } else {
            const bool verildi = co_await yerlestir(giden, *m);
            if (!verildi) co_return;
        }
        komutlar->ertelenen.reset();
    }
}

asio::awaitable<void> komut_aktarici(std::shared_ptr<PaylasilanYukleme> yuklemeler,
                                     std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> giden) {
    for (;;) {
        auto tutucu = co_await yuklemeler->kilit.kilitle();
        const bool var = co_await siradaki(*yuklemeler);
        if (!var) co_return;
        // A copy: a closed channel drops what it is given, and the request must wait for the next attempt.
        if (!giden || !giden->gonder(*yuklemeler->ertelenen)) co_return;
        yuklemeler->ertelenen.reset();
    }
}

void AcilisSiniri::baslat() {
    std::lock_guard l(kilit_);
    son_ = Saat::now() + sure_;
}

void AcilisSiniri::onay_bekleniyor(std::uint32_t saniye) {
    const auto bekleme = std::max<Saat::duration>(sure_, std::chrono::seconds(saniye) + ONAY_PAYI);
    std::lock_guard l(kilit_);
    son_ = std::max(son_, Saat::now() + bekleme);
}

AcilisSiniri::Saat::time_point AcilisSiniri::son() const {
    std::lock_guard l(kilit_);
    return son_;
}

std::optional<GoruntuleyiciOlayi> host_mesaji_olayi(const OturumMesaji& m) {
    if (auto* y = std::get_if<cekirdek::YetkiCevabi>(&m)) return GoruntuleyiciOlayi(YetkiYaniti{y->hata, y->basarili});
    if (auto* e = std::get_if<cekirdek::EkranListesi>(&m)) {
        const auto sayi = static_cast<std::uint8_t>(std::min<std::size_t>(e->ekranlar.size(), 255));
        return GoruntuleyiciOlayi(Ekranlar{sayi, e->secili});
    }
    if (auto* c = std::get_if<cekirdek::CtrlAltDelDurumu>(&m)) return GoruntuleyiciOlayi(CtrlAltDelVar{c->var});
    if (auto* d = std::get_if<cekirdek::DizinIcerigi>(&m)) return GoruntuleyiciOlayi(DizinListesi{d->yol, d->ogeler, d->hata});
    if (auto* o = std::get_if<cekirdek::OnayBeklemesi>(&m)) return GoruntuleyiciOlayi(OnayBekleniyor{o->saniye});
    return std::nullopt;
}

asio::awaitable<void> oturum_olay_aktarici(std::shared_ptr<OlayVekili> vekil,
                                           std::shared_ptr<cekirdek::SinirsizKanal<OturumMesaji>> mesajlar,
                                           std::shared_ptr<std::atomic<bool>> yetki_verildi,
                                           std::shared_ptr<std::atomic<bool>> ctrl_alt_del_var,
                                           std::shared_ptr<AcilisSiniri> acilis) {
    for (;;) {
        std::optional<OturumMesaji> m = co_await mesajlar->al();
        if (!m) co_return;
        if (auto* y = std::get_if<cekirdek::YetkiCevabi>(&*m); y && yetki_verildi) yetki_verildi->store(y->basarili);
        if (auto* c = std::get_if<cekirdek::CtrlAltDelDurumu>(&*m); c && ctrl_alt_del_var) ctrl_alt_del_var->store(c->var);
        if (auto* o = std::get_if<cekirdek::OnayBeklemesi>(&*m); o && acilis) acilis->onay_bekleniyor(o->saniye);
        std::optional<GoruntuleyiciOlayi> olay = host_mesaji_olayi(*m);
        // A window that is gone cannot take it; the flags above still count.
        if (olay && vekil) vekil->gonder(std::move(*olay));
    }
}

namespace {

// Closes the session's outward ends however the session task ends.
struct OturumUclari {
    std::shared_ptr<cekirdek::TekAtim<cekirdek::OturumBilgisi>> bilgi;
    std::shared_ptr<cekirdek::SinirsizKanal<OturumMesaji>> mesajlar;
    std::shared_ptr<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>> yuklemeler;
    ~OturumUclari() {
        // Only the first send or close of the report counts, so an opened session keeps its report.
        if (bilgi) bilgi->kapat();
        if (mesajlar) mesajlar->kapat();
        if (yuklemeler) yuklemeler->kapat();
    }
};

}  // namespace

asio::awaitable<void> oturum_calistir(cekirdek::BaglananOturumGirdisi g, OturumIslevi oturum) {
    OturumUclari uclar{g.bilgi_gonderici, g.mesaj_gonderici, g.secim_alici};
    co_await oturum(std::move(g));
}

asio::awaitable<void> baglanan_oturum_gorevi(cekirdek::BaglananOturumGirdisi g, OturumIslevi oturum) {
    g.el_sikisma.gorunen_ad = gorunen_adi_oku();
    co_await oturum_calistir(std::move(g), std::move(oturum));
}

}  // namespace uygulama
