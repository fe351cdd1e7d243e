#include "izleyici/baglan.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "goruntu/girdi.hpp"
#include "izleyici/baglanti_gorevi.hpp"
#include "calisma/gorev.hpp"
#include "calisma/ortam.hpp"
#include "goruntuleyici/sdl_pencere.hpp"
#include "calisma/numara.hpp"
#include "goruntu/masaustu.hpp"
#include "pano/pano.hpp"
#include "kayit/yerel.hpp"

namespace uygulama {

using namespace std::chrono_literals;

namespace {

void pencere_goster_zamanlayici(std::shared_ptr<OlayVekili> vekil) {
    std::this_thread::sleep_for(1500ms);
    vekil->gonder(Goster{});
}

asio::awaitable<void> pencere_saati(std::shared_ptr<OlayVekili> vekil) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (;;) {
        t.expires_after(500ms);
        co_await t.async_wait(asio::use_awaitable);
        if (!vekil->gonder(AktarimYokla{})) co_return;
    }
}

asio::awaitable<void> kareleri_pencereye_ilet(std::shared_ptr<OlayVekili> vekil,
                                              cekirdek::KanalAlici<cekirdek::EkranKaresi> kareler) {
    for (;;) {
        std::optional<cekirdek::EkranKaresi> k = co_await kareler.al();
        if (!k) co_return;
        if (!vekil->gonder(KareGeldi{std::move(k->tuval), k->zaman, std::move(k->degisim)})) co_return;
    }
}

void duz_is_parcacigi(std::function<void()> f) {
    try {
        std::thread(std::move(f)).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace

// Only a new value is posted: the window draws nothing for an unchanged one, and each post wakes
// its loop (and makes an X round trip here).
void gecikme_bildirici(std::shared_ptr<OlayVekili> vekil, std::shared_ptr<std::atomic<std::uint32_t>> gecikme,
                       std::chrono::milliseconds aralik) {
    std::optional<std::uint32_t> son;
    for (;;) {
        std::this_thread::sleep_for(aralik);
        const std::uint32_t ms = gecikme->load();
        if (ms == son) continue;
        if (!vekil->gonder(Gecikme{ms})) return;
        son = ms;
    }
}

void baglan_calistir(const std::string& hedef, const std::string& sifre, const Argumanlar& a, GirisOrtami& o) {
    // Never destroyed while the connection task still runs: its frames would be torn down under it.
    auto* ortam = new CalismaOrtami(IZLEYICI_CALISMA_ISCISI);
    auto ex = ortam->io.get_executor();
    const std::optional<std::string> sunucu = sunucu_adresi(a);
    const std::optional<std::uint32_t> kendi_numara = numara_dosyasi_oku();

    // Without a display the window can still be drawn off screen when its picture dump is asked for.
    SdlDongusu dongu(std::getenv("NORVU_EKRAN_KAYDET") != nullptr);
    std::shared_ptr<SdlOlayVekili> vekil = dongu.vekil();
    duz_is_parcacigi([vekil] { pencere_goster_zamanlayici(vekil); });

    auto girdi = cekirdek::sinirli_kanal<cekirdek::GirdiOlayi>(ex, cekirdek::GIRDI_KANALI);
    auto komutlar = std::make_shared<cekirdek::SinirsizKanal<GoruntuleyiciKomutu>>(ex);
    auto kareler = cekirdek::sinirli_kanal<cekirdek::EkranKaresi>(ex, cekirdek::KARE_KANALI);
    auto aktarim = std::make_shared<cekirdek::AktarimIlerlemesi>(ex);
    auto gecikme = std::make_shared<std::atomic<std::uint32_t>>(0);
    duz_is_parcacigi([vekil, gecikme] { gecikme_bildirici(vekil, gecikme); });

    auto yukleme_kuyrugu = std::make_shared<cekirdek::SinirsizKanal<cekirdek::YuklemeIstegi>>(ex);
    auto yuklemeler = std::make_shared<PaylasilanYukleme>(ex, yukleme_kuyrugu);
    asio::co_spawn(ex, pencere_saati(vekil), asio::detached);

    auto kimlik = std::make_shared<const cekirdek::ImzaAnahtari>(kimlik_yukle(kimlik_yolu()));
    const std::string klavye = cekirdek::klavye_duzeni_etiketi();
    asio::co_spawn(ex, kareleri_pencereye_ilet(vekil, std::move(kareler.second)), asio::detached);

    auto ekran_alani = std::make_shared<std::atomic<std::uint64_t>>(0);
    BaglantiGoreviGirdisi g;
    g.vekil = vekil;
    g.hedef = hedef;
    g.sunucu = sunucu;
    g.sifre = sifre;
    g.klavye = klavye;
    g.kendi_numara = kendi_numara;
    g.kimlik = kimlik;
    g.girdi = std::make_shared<PaylasilanGirdi>(ex, std::move(girdi.second));
    g.komutlar = std::make_shared<PaylasilanKomut>(ex, komutlar);
    g.yuklemeler = yuklemeler;
    g.yukleme_kuyrugu = yukleme_kuyrugu;
    g.aktarim = aktarim;
    g.gecikme = gecikme;
    g.ekran_boyutu = ekran_alani;
    g.kareler = std::move(kareler.first);
    g.pano = [] { return pano_arkasi_olustur(); };
    BaglantiAraclari araclar;
    araclar.cikti = &o.cikti;
    Gorev gorev(ex, baglanti_gorevi(std::move(g), std::move(araclar)));

    PencereGirdisi pg;
    pg.hedef = hedef;
    pg.girdi = std::move(girdi.first);
    pg.komutlar = komutlar;
    pg.aktarim = aktarim;
    ortam_degiskenlerini_oku(pg);
    GoruntuleyiciPenceresi pencere(std::move(pg));
    std::exception_ptr hata;
    try {
        goruntuleyiciyi_calistir(pencere, dongu, *ekran_alani, o.hata);
        // "Bitir", the window's close, a cancelled wait: the user ended it, and that is an end too.
        if (!pencere.bitis_satiri_yazildi) o.hata << "Bağlantı bitti: " << KAPATILDI_METNI << "\n" << std::flush;
        komutlar->gonder(OturumuBitir{});
        // The session says goodbye meanwhile.
        std::this_thread::sleep_for(300ms);
    } catch (...) {
        // A failed loop sends no goodbye; the connection task still has to stop.
        hata = std::current_exception();
        komutlar->gonder(OturumuBitir{});
    }
    // A connection still opening (an approval wait, a reconnect) is stopped: its session closes the
    // connection, so the host's user is not left with a question nobody waits for.
    const bool durduruldu = !gorev.bitti();
    if (durduruldu) gorev.iptal();
    const auto son = std::chrono::steady_clock::now() + 1s;
    while (!gorev.bitti() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(10ms);
    if (gorev.bitti() && !durduruldu) {
        delete ortam;
        if (hata) std::rethrow_exception(hata);
        return;
    }
    // The stopped session unwinds on the runtime meanwhile and says goodbye to the host.
    if (durduruldu) std::this_thread::sleep_for(200ms);
    // Tasks that were stopped or still wait on the network: nothing may be torn down under them.
    if (hata) o.hata << hata_satiri(hata);
    o.cikti.flush();
    o.hata.flush();
    std::fflush(nullptr);
    std::_Exit(hata ? 1 : 0);
}

}  // namespace uygulama
