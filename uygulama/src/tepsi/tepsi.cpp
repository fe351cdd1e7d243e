/*
 * Keeps the tray process's state and turns it, frame by frame, into a menu, an icon and the form
 * of the window. Events reach it through tepsiye_gonder and a channel, and tepsi_guncelle empties
 * that channel, updates the icon and then has the window drawn. Approval requests go through a
 * queue with one on screen at a time, and answers and menu choices leave through tepsiden_gonder.
 * The connected person and the transfer counts are not events but are read from the mirror u.ayna.
 */
#include "tepsi/tepsi.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "gorsel/bilesenler.hpp"
#include "acilis/acilis.hpp"
#include "calisma/ortam.hpp"
#include "calisma/secenekler.hpp"
#include "dosya/dosya.hpp"
#include "guncelleme/guncelleme.hpp"
#include "kayit/yerel.hpp"
#include "kimlik/kimlik.hpp"
#include "sistem/kilit.hpp"
#include "sistem/surec.hpp"
#include "temel/hata.hpp"
#include "tepsi/pencereler.hpp"
#include "gorsel/simge.hpp"

namespace uygulama::tepsi {

void BaglamYuvasi::koy(std::shared_ptr<gorsel::Baglam> b) {
    b_.ile([&](auto& v) {
        // The first context stays; later ones are ignored.
        if (!v) v = std::move(b);
    });
}

void BaglamYuvasi::yeniden_ciz() {
    if (auto b = b_.kopya()) b->yeniden_ciz();
}

// Queued first, woken second: the other way round, the frame could find the channel still empty
// and leave the event for a later one.
void tepsiye_gonder(TepsiOlayKanali& k, BaglamYuvasi& y, TepsiOlayi o) {
    k.gonder(std::move(o));
    y.yeniden_ciz();
}

std::atomic<bool>& gizle_bayragi() {
    static std::atomic<bool> b{false};
    return b;
}

std::optional<BagliIzleyici> bagli_kisiyi_oku(const HostBaglantisi& ayna) {
    if (!ayna.bagli) return std::nullopt;
    return ayna.bagli->kopya();
}

void tepsiden_gonder(TepsiUygulamasi& u, boru::Istemciden istek) {
    // Without a pipe client the request is dropped silently.
    if (u.ayna.boru_istemcisi) boru::hizmete_gonder(*u.ayna.boru_istemcisi, std::move(istek));
}

void onay_yanitla(TepsiUygulamasi& u, std::uint64_t kimlik, bool izin) {
    // A press for a request that is gone or replaced is ignored. Clearing before sending also
    // keeps each request to one answer.
    if (!u.bekleyen || u.bekleyen->kimlik != kimlik) return;
    u.bekleyen.reset();
    tepsiden_gonder(u, boru::istemciden::OnayYanit{kimlik, izin});
}

void ana_pencereyi_ac() {
    try {
        sistem::ayri_baslat({{calisan_program_yolu().string()}, std::nullopt, std::nullopt});
    } catch (const std::exception&) {
        // Not starting the window changes nothing here.
    }
}

namespace {

// The next waiting request takes the window once the shown one has gone; one whose 30 s have run
// out while it waited goes without being shown (the host has refused it by then).
void siradakini_goster(TepsiUygulamasi& u, Saat::time_point simdi) {
    while (!u.bekleyen && !u.onay_kuyrugu.empty()) {
        BekleyenOnay b = std::move(u.onay_kuyrugu.front());
        u.onay_kuyrugu.pop_front();
        if (onay_suresi_doldu(simdi - b.alindi)) continue;
        // alindi stays as it is, so waiting uses up the 30 s: a request that arrived together with
        // one answered after 15 s has 15 s left when it is shown.
        b.gosterildi = simdi;
        u.bekleyen = std::move(b);
        u.one_getir = true;
    }
}

void olayi_isle(TepsiUygulamasi& u, TepsiOlayi& o, Saat::time_point simdi) {
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Simge>) {
                if (v.dugme == 1 && v.birakildi && u.ana_pencereyi_ac) u.ana_pencereyi_ac();
            } else if constexpr (std::is_same_v<T, Menu>) {
                if (v.kimlik == MENU_AC) {
                    if (u.ana_pencereyi_ac) u.ana_pencereyi_ac();
                } else if (v.kimlik == MENU_KES) {
                    tepsiden_gonder(u, boru::istemciden::Kes{});
                } else if (v.kimlik == MENU_KAPAT) {
                    tepsiden_gonder(u, boru::istemciden::TepsiKapat{});
                    // The channel task needs a moment to put the line out.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    if (u.cik) u.cik(0);
                }
            } else if constexpr (std::is_same_v<T, Bildirim>) {
                if (std::holds_alternative<cekirdek::BaglantiKuruldu>(v.bildirim)) u.oturum_baslangici = simdi;
            } else if constexpr (std::is_same_v<T, OnayIstegi>) {
                // Never in place of the one shown: a press meant for that one would answer this one.
                u.onay_kuyrugu.push_back(BekleyenOnay{std::move(v.ad), v.kimlik, simdi, std::move(v.adres)});
                siradakini_goster(u, simdi);
            } else if constexpr (std::is_same_v<T, OnayGeriCekildi>) {
                // A withdrawn request may be on screen or still waiting, so both places are
                // cleared.
                if (u.bekleyen && u.bekleyen->kimlik == v.kimlik) u.bekleyen.reset();
                std::erase_if(u.onay_kuyrugu, [&](const BekleyenOnay& b) { return b.kimlik == v.kimlik; });
            } else if constexpr (std::is_same_v<T, YeniSurum>) {
                u.yeni_surum = v.surum;
            }
        },
        o);
}

}  // namespace

TepsiKipi tepsi_durumunu_guncelle(TepsiUygulamasi& u, Saat::time_point simdi) {
    while (auto o = u.olaylar ? u.olaylar->hemen_al() : std::nullopt) olayi_isle(u, *o, simdi);
    if (u.ayna.boru_istemcisi && u.ayna.boru_istemcisi->koptu && u.cik) u.cik(0);
    // No answer is sent for a request that runs out. This comes before siradakini_goster, so the
    // next one can take the window in the same frame.
    if (u.bekleyen && onay_suresi_doldu(simdi - u.bekleyen->alindi)) u.bekleyen.reset();
    siradakini_goster(u, simdi);
    const auto bagli = bagli_kisiyi_oku(u.ayna);
    // Also covers a session whose BaglantiKuruldu event was not seen; its clock then counts from
    // this frame.
    if (bagli && !u.oturum_baslangici) u.oturum_baslangici = simdi;
    if (!bagli) u.oturum_baslangici.reset();

    const std::string numara = cekirdek::numara_bicimle(u.ayna.numara ? u.ayna.numara->load() : 0);
    u.gorunum.ac = u.yeni_surum ? "Norvu Vezarov'u aç · yeni sürüm hazır (" + gorsel::gosterilecek_metin(*u.yeni_surum) + ")"
                                : std::string("Norvu Vezarov'u aç");
    u.gorunum.numara = "Numara: " + numara;
    u.gorunum.kes_etkin = bagli.has_value();
    u.gorunum.rozet = bagli.has_value() || u.bekleyen.has_value();
    u.gorunum.ipucu = bagli ? "Norvu Vezarov · " + gorsel::arayan_adi(bagli->ad) + " bağlı" : "Norvu Vezarov · " + numara;
    // A request outranks the session: the strip gives way while one is shown and comes back
    // afterwards.
    if (u.bekleyen) return TepsiKipi::OnayPenceresi;
    return bagli ? TepsiKipi::Serit : TepsiKipi::Gizli;
}

void simgeye_uygula(TepsiUygulamasi& u) {
    if (!u.simge) return;
    const SimgeGorunumu& g = u.gorunum;
    // Null until something has been applied, so the first call sets every label and later ones
    // send only what differs.
    const auto* o = u.uygulanan ? &*u.uygulanan : nullptr;
    if (!o || o->ac != g.ac) u.simge->etiket_koy(MENU_AC, g.ac);
    if (!o || o->numara != g.numara) u.simge->etiket_koy(MENU_NUMARA, g.numara);
    if (!o || o->kes_etkin != g.kes_etkin) u.simge->etkin_koy(MENU_KES, g.kes_etkin);
    if (!o || o->ipucu != g.ipucu) u.simge->ipucu_koy(g.ipucu);
    if (u.simge_durumu != g.rozet) {
        const auto& dosya = g.rozet ? u.rozetli_simge_dosyasi : u.simge_dosyasi;
        if (dosya) u.simge->simge_koy(*dosya);
        u.simge_durumu = g.rozet;
    }
    u.uygulanan = g;
}

void tepsi_guncelle(TepsiUygulamasi& u, gorsel::Baglam& b, const Ekran& e, Saat::time_point simdi) {
    const TepsiKipi kip = tepsi_durumunu_guncelle(u, simdi);
    simgeye_uygula(u);
    // Sent once after a request takes the window. When one request directly follows another the
    // form does not change, and pencereyi_yerlestir gives no focus command of its own.
    if (std::exchange(u.one_getir, false)) b.komut_gonder(gorsel::Odakla{});
    // The menu, the icon and the strip's clock follow the mirror without input.
    b.yeniden_ciz(std::chrono::milliseconds(500));
    tepsi_pencerelerini_ciz(kip, u, b, e, simdi);
}

}  // namespace uygulama::tepsi
