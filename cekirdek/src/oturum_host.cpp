// The host context's helpers and the host session of an admitted viewer.
#include <asio/experimental/awaitable_operators.hpp>

#include "oturum.hpp"

namespace cekirdek {

// Zero maps to the longest duration, a limit that no elapsed time reaches. Adding it to a current
// time point would overflow, so compare it with an elapsed time instead.
std::chrono::steady_clock::duration sifre_omru(std::uint32_t dakika) {
    if (dakika == 0) return std::chrono::steady_clock::duration::max();
    return std::chrono::minutes(dakika);
}

void host_bildir(const HostBaglami& b, HostBildirimi n) {
    // Without a sender the notification is dropped.
    if (b.bildirim_gonderici) b.bildirim_gonderici->gonder(std::move(n));
}

namespace {

// A little longer than the 30 announced to the viewer, so an answer that comes in just after that
// still counts.
inline constexpr std::chrono::seconds ONAY_BEKLEME{32};

// The local user's answer: none when the connection ended first, else the refusal text or empty.
asio::awaitable<std::optional<std::string>> onay_iste(QuicBaglantisi& baglanti, QuicAkisi& kontrol,
                                                      const KabulEdilenIzleyici& izleyici, HostBaglami& b) {
    using namespace asio::experimental::awaitable_operators;
    const OturumMesaji bekleme = OnayBeklemesi{30};
    co_await mesaj_yaz(kontrol, bekleme);
    OnayAlicisi alici = b.onay_kancasi(izleyici.ad, izleyici.numara);
    // The first operand to finish cancels the other: index 1 means that the connection closed,
    // index 0 an answer or a timeout.
    auto yanit = co_await (sureyle(alici->al(), ONAY_BEKLEME) || baglanti.kapanis_bekle());
    if (yanit.index() == 1) co_return std::nullopt;
    // An empty value at either level ends in the no-answer text; only an inner true admits the
    // viewer.
    std::optional<std::optional<bool>> cevap = std::get<0>(yanit);
    if (cevap && *cevap && **cevap) co_return std::string();
    if (cevap && *cevap) co_return std::string("Bilgisayardaki kullanıcı bağlantıyı reddetti");
    co_return std::string("Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)");
}

}  // namespace

asio::awaitable<bool> host_oturumu(QuicBaglantisi baglanti, QuicAkisi kontrol, KabulEdilenIzleyici izleyici,
                                   std::shared_ptr<HostBaglami> b) {
    // A successful login forgives earlier wrong passwords.
    b->sifre_kilidi->ile([](SifreKilidi& k) { kilidi_sifirla(k); });

    if (b->onay_kancasi) {
        std::optional<std::string> ret = co_await onay_iste(baglanti, kontrol, izleyici, *b);
        if (!ret) co_return false;
        if (!ret->empty()) {
            const OturumMesaji yanit = ret_yaniti(*ret);
            co_await mesaj_yaz(kontrol, yanit);
            kontrol.bitir();
            // Closing at once could discard the refusal still in flight, so the viewer gets a
            // limited time to close first.
            co_await sureyle(baglanti.kapanis_bekle(), b->sureler.ret_sonrasi);
            baglanti.kapat(0, "bitti");
            co_return false;
        }
    }

    host_bildir(*b, BaglantiKuruldu{izleyici.ad, izleyici.numara});
    const OturumMesaji kabul = BaglantiYaniti{true, std::nullopt, true, b->dosya_alma.has_value(), b->pano_arkasi != nullptr};
    co_await mesaj_yaz(kontrol, kabul);
    // Until the viewer ends the control stream or the connection goes.
    try {
        // Messages are read and ignored; the exception thrown when the stream or connection ends
        // is the loop's only exit.
        for (;;) co_await mesaj_oku(kontrol);
    } catch (const std::exception&) {
    }
    baglanti.kapat(0, "bitti");
    co_return true;
}

}  // namespace cekirdek
