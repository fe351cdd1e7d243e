#include "boru/sunucu.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <sstream>
#include <thread>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "boru/satir_okuyucu.hpp"
#include "pano/oturumda.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/sifreler.hpp"
#include "kimlik/sifre.hpp"
#include "sistem/masaustu_panosu.hpp"
#include "sistem/oturum.hpp"
#include "sistem/sistem_hatasi.hpp"
#include "temel/hata.hpp"
#include "temel/ikili.hpp"

namespace uygulama::boru {

namespace fs = std::filesystem;
using cekirdek::Hata;
using yerel = asio::local::stream_protocol;

namespace {

constexpr std::chrono::milliseconds TIK{500};

// What a connection task acts on, in arrival order.
struct Satir {
    std::string metin;
};
struct Koptu {};
struct Tik {};
using BaglantiOlayi = std::variant<Satir, Koptu, cekirdek::HostBildirimi, OnayOlayi, Tik>;
using OlayKanali = cekirdek::SinirsizKanal<BaglantiOlayi>;

[[noreturn]] void sistem_hatasi_at(const std::string& ne) {
    throw Hata(ne + ": " + cekirdek::sistem_hata_metni(errno));
}


class KanalKilidi {
public:
    explicit KanalKilidi(const fs::path& yol) {
        fd_ = ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) sistem_hatasi_at(yol.string());
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd_);
            if (e == EWOULDBLOCK) throw Hata("bu oturumun kanalını başka bir host sunuyor");
            errno = e;
            sistem_hatasi_at(yol.string());
        }
    }
    KanalKilidi(const KanalKilidi&) = delete;
    KanalKilidi& operator=(const KanalKilidi&) = delete;
    ~KanalKilidi() { ::close(fd_); }

private:
    int fd_ = -1;
};

// Bound under the lock: a killed host's socket is replaced, anything else in its place is not.
yerel::acceptor dinleyici_ac(asio::any_io_executor ex, const fs::path& yol) {
    struct stat st {};
    if (::lstat(yol.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) throw Hata(yol.string() + " bir soket değil");
        if (::unlink(yol.c_str()) != 0) sistem_hatasi_at(yol.string());
    }
    yerel::acceptor a(ex);
    a.open();
    a.bind(yerel::endpoint(yol.string()));
    // Everyone may connect; admission looks at who did.
    if (::chmod(yol.c_str(), 0666) != 0) sistem_hatasi_at(yol.string());
    a.listen();
    return a;
}

std::optional<ucred> karsi_kimlik(yerel::socket& s) {
    ucred c{};
    socklen_t n = sizeof c;
    if (::getsockopt(s.native_handle(), SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return std::nullopt;
    return c;
}

asio::awaitable<void> satirlari_oku(std::shared_ptr<yerel::socket> s, std::shared_ptr<OlayKanali> k) {
    SatirOkuyucu o;
    std::array<char, 8192> tampon;
    try {
        for (;;) {
            const std::size_t n = co_await s->async_read_some(asio::buffer(tampon), asio::use_awaitable);
            bool asti = false;
            o.ekle(std::string_view(tampon.data(), n), [&](std::string satir) { k->gonder(Satir{std::move(satir)}); },
                   asti);
            if (asti) break;
        }
    } catch (const std::exception&) {
    }
    k->gonder(Koptu{});
}

asio::awaitable<void> olaylari_aktar(cekirdek::YayinAlicisi<cekirdek::HostBildirimi> al, std::shared_ptr<OlayKanali> k) {
    for (;;) {
        auto o = co_await al.al();
        if (o.bitti()) break;
        if (o.deger) k->gonder(std::move(*o.deger));
    }
    k->gonder(Koptu{});
}

// Read only once the connection is a tray; what came before waits in the subscription.
asio::awaitable<void> onaylari_aktar(cekirdek::YayinAlicisi<OnayOlayi> al, std::shared_ptr<cekirdek::Bildirim> tepsi,
                                     std::shared_ptr<OlayKanali> k) {
    co_await tepsi->bekle();
    for (;;) {
        auto o = co_await al.al();
        if (o.bitti()) co_return;
        if (o.deger) k->gonder(std::move(*o.deger));
    }
}

asio::awaitable<void> tikla(std::shared_ptr<OlayKanali> k) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (;;) {
        k->gonder(Tik{});
        t.expires_after(TIK);
        co_await t.async_wait(asio::use_awaitable);
    }
}

struct Durdurucu {
    std::vector<std::shared_ptr<cekirdek::Bildirim>> v;
    void baslat(asio::any_io_executor ex, asio::awaitable<void> is) {
        auto d = std::make_shared<cekirdek::Bildirim>(ex);
        v.push_back(d);
        asio::co_spawn(ex, cekirdek::iptal_edilebilir(std::move(is), d), asio::detached);
    }
    ~Durdurucu() {
        for (auto& d : v) d->bildir();
    }
};

asio::awaitable<void> boru_baglantisi(yerel::socket soket, std::shared_ptr<SunucuBaglami> b,
                                      cekirdek::YayinAlicisi<cekirdek::HostBildirimi> olay_al,
                                      cekirdek::YayinAlicisi<OnayOlayi> onay_al, bool baska_oturumdan,
                                      bool yonetici_istemci) {
    auto ex = co_await asio::this_coro::executor;
    auto s = std::make_shared<yerel::socket>(std::move(soket));
    auto kanal = std::make_shared<OlayKanali>(ex);
    auto tepsi_oldu = std::make_shared<cekirdek::Bildirim>(ex);
    bool tepsi_baglantisi = false;
    std::optional<Durum> son_gonderilen_durum;
    {
        Durdurucu gorevler;
        // The reader is not cancelled but ends on the socket's shutdown below: a cancellation
        // that reached its read after the socket was closed touched the closed socket's state.
        asio::co_spawn(ex, satirlari_oku(s, kanal), asio::detached);
        gorevler.baslat(ex, olaylari_aktar(std::move(olay_al), kanal));
        gorevler.baslat(ex, onaylari_aktar(std::move(onay_al), tepsi_oldu, kanal));
        gorevler.baslat(ex, tikla(kanal));

        for (bool devam = true; devam;) {
            auto olay = co_await kanal->al();
            if (!olay) break;
            std::vector<Sunucudan> kuyruk;
            if (auto* satir = std::get_if<Satir>(&*olay)) {
                if (!cekirdek::utf8_gecerli(satir->metin)) break;
                auto istek = istemciden_json_oku(satir->metin);
                if (istek) {
                    const bool tepsi = std::holds_alternative<istemciden::Tepsi>(*istek);
                    const bool onay = std::holds_alternative<istemciden::OnayYanit>(*istek);
                    if ((tepsi || onay) && baska_oturumdan) {
                    } else if (tepsi && !tepsi_baglantisi) {
                        tepsi_baglantisi = true;
                        ++b->host.onay_merkezi->dinleyici_sayisi;
                        tepsi_oldu->bildir();
                    } else if (onay && !tepsi_baglantisi) {
                    } else {
                        const Istemciden i = *istek;
                        auto isle = [b, i, yonetici_istemci] { return istemci_istegini_isle(*b, i, yonetici_istemci); };
                        kuyruk.push_back(co_await cekirdek::engelli_is(std::move(isle)));
                        son_gonderilen_durum.reset();
                    }
                }
            } else if (std::holds_alternative<Koptu>(*olay)) {
                break;
            } else if (auto* h = std::get_if<cekirdek::HostBildirimi>(&*olay)) {
                if (auto* k = std::get_if<cekirdek::BaglantiKuruldu>(h)) kuyruk.push_back(sunucudan::Baglandi{k->ad, k->numara});
                else if (std::holds_alternative<cekirdek::BaglantiBitti>(*h)) kuyruk.push_back(sunucudan::Bitti{});
            } else if (auto* o = std::get_if<OnayOlayi>(&*olay)) {
                if (o->geri_cekme()) kuyruk.push_back(sunucudan::OnayIptal{o->kimlik});
                else
                    kuyruk.push_back(sunucudan::OnayIste{
                        o->kimlik, o->ad, o->numara, o->adres.empty() ? std::nullopt : std::optional<std::string>(o->adres)});
            }
            Durum d = durum_olustur(b->host);
            if (!son_gonderilen_durum || *son_gonderilen_durum != d) {
                son_gonderilen_durum = d;
                kuyruk.push_back(std::move(d));
            }
            for (const auto& m : kuyruk) {
                const std::string satir = satir_yap(m);
                try {
                    co_await asio::async_write(*s, asio::buffer(satir), asio::use_awaitable);
                } catch (const std::exception&) {
                    devam = false;
                    break;
                }
            }
        }
    }
    if (tepsi_baglantisi) --b->host.onay_merkezi->dinleyici_sayisi;
    // The socket itself closes with its last owner, the reader, once its read has ended.
    asio::error_code yoksay;
    s->shutdown(yerel::socket::shutdown_both, yoksay);
}

std::string tirnakli(std::string_view s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') r += '\\', r += static_cast<char>(c);
        else if (c == '\n') r += "\\n";
        else if (c == '\r') r += "\\r";
        else if (c == '\t') r += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char t[8];
            std::snprintf(t, sizeof t, "\\u{%x}", c);
            r += t;
        } else r += static_cast<char>(c);
    }
    return r + "\"";
}

std::size_t karakter_sayisi(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `n` characters of a UTF-8 text.
std::string ilk_karakterler(const std::string& s, std::size_t n) {
    std::size_t i = 0, sayi = 0;
    while (i < s.size() && sayi < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++sayi;
    }
    return s.substr(0, i);
}

}  // namespace

void kanal_klasoru_hazirla(const fs::path& k) {
    if (::mkdir(k.c_str(), 0755) != 0 && errno != EEXIST) sistem_hatasi_at(k.string());
    struct stat st {};
    if (::lstat(k.c_str(), &st) != 0) sistem_hatasi_at(k.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022))
        throw Hata(k.string() + " root'a ait, yalnız onun yazabildiği bir klasör değil");
}

fs::path kanal_yolu(std::uint32_t oturum) {
    return fs::path(cekirdek::kanal_klasoru()) / ("NorvuConnect-" + std::to_string(oturum));
}

fs::path kanal_kilidi_yolu(std::uint32_t oturum) {
    return fs::path(cekirdek::kanal_klasoru()) / ("NorvuConnect-" + std::to_string(oturum) + ".lock");
}

std::atomic<bool>& tepsi_kapatma_istendi() {
    static std::atomic<bool> bayrak{false};
    return bayrak;
}

std::string pano_tanisi() {
    std::string metin;
    cekirdek::MasaustuPanosu pano;
    if (auto b = pano.bicimler()) {
        metin += "biçimler: ";
        for (std::size_t k = 0; k < b->size(); ++k) metin += (k ? ", " : "") + (*b)[k];
        metin += "\n";
    } else {
        metin += "pano açılamadı: " + std::string(pano.bagli() ? "biçimler okunamadı" : "ekran yok") + "\n";
    }
    if (auto m = pano.metin_al()) metin += "metin: Ok(" + tirnakli(ilk_karakterler(*m, 40)) + ")\n";
    else metin += "metin: Err(\"panoda metin yok\")\n";
    if (auto d = pano.dosyalari_al()) {
        metin += "dosyalar: Ok([";
        for (std::size_t k = 0; k < d->size(); ++k) metin += (k ? ", " : "") + tirnakli((*d)[k].string());
        metin += "])\n";
    } else {
        metin += "dosyalar: Err(\"panoda dosya yok\")\n";
    }
    const auto cikti = oturumda_calistir_oku("pano-dosyalar", std::chrono::seconds(3));
    metin += "kullanıcı adına: " + (cikti ? "Some(" + tirnakli(*cikti) + ")" : std::string("None"));
    return metin;
}

Sunucudan istemci_istegini_isle(SunucuBaglami& b, const Istemciden& istek, bool yonetici_istemci) {
    return std::visit(
        [&](const auto& m) -> Sunucudan {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, istemciden::SifreYenile>) {
                b.host.gecici->ata(cekirdek::sifre_uret(6));
                return sunucudan::Tamam{};
            } else if constexpr (std::is_same_v<T, istemciden::Kalici>) {
                if (!yonetici_istemci) return sunucudan::Hata{"Kalıcı şifreyi yalnız yönetici değiştirebilir"};
                try {
                    kalici_sifre_kaydet(m.sifre);
                } catch (const std::exception& h) {
                    // A password that was to go is refused from now on, though its file stays.
                    if (!m.sifre) b.host.kalici->ata(std::nullopt);
                    return sunucudan::Hata{std::string(h.what())};
                }
                b.host.kalici->ata(m.sifre);
                return sunucudan::Tamam{};
            } else if constexpr (std::is_same_v<T, istemciden::Kes>) {
                // The signal keeps a wake-up: raised with no session it would end the next one at once.
                if (b.host.bagli->kopya()) b.kesme->bildir();
                return sunucudan::Tamam{};
            } else if constexpr (std::is_same_v<T, istemciden::PanoTani>) {
                // The answer must fit one line: cut at a character boundary until it does.
                std::string metin = pano_tanisi();
                while (satir_yap(sunucudan::Bilgi{metin}).size() > AZAMI_SATIR)
                    metin = ilk_karakterler(metin, karakter_sayisi(metin) * 3 / 4);
                return sunucudan::Bilgi{std::move(metin)};
            } else if constexpr (std::is_same_v<T, istemciden::OnayYanit>) {
                onay_yanitla(*b.host.onay_merkezi, m.kimlik, m.izin);
                return sunucudan::Tamam{};
            } else if constexpr (std::is_same_v<T, istemciden::Ayarlar>) {
                const Ayarlar simdiki = ayarlari_oku();
                if (!yonetici_istemci && simdiki.onay && !m.ayarlar.onay)
                    return sunucudan::Hata{"Bağlanırken onay istemeyi yalnız yönetici kapatabilir"};
                try {
                    ayarlari_yaz(m.ayarlar);
                } catch (const std::exception& h) {
                    return sunucudan::Hata{std::string(h.what())};
                }
                if (b.ayar_sonrasi_cikis) b.ayar_sonrasi_cikis();
                return sunucudan::Tamam{};
            } else if constexpr (std::is_same_v<T, istemciden::TepsiKapat>) {
                tepsi_kapatma_istendi() = true;
                return sunucudan::Tamam{};
            } else {
                return sunucudan::Tamam{};  // a repeated Tepsi
            }
        },
        istek);
}

Durum durum_olustur(const HostBaglantisi& h) {
    Durum d;
    d.numara = h.numara->load();
    d.ad = h.ad;
    d.ip = h.ip;
    d.port = h.port;
    d.guvenlik_kodu = h.guvenlik_kodu;
    d.gecici = h.gecici->kopya();
    // What stands on disk counts too: a password that could not be removed comes back at the next start.
    d.kalici_var = h.kalici->kopya().has_value() || kalici_sifre_dosyasi_var();
    if (const auto i = h.internet->kopya(); i.metin && i.metin != SUNUCUYA_BAGLANILIYOR)
        d.internet = std::pair{i.kayitli, *i.metin};
    {
        std::lock_guard k(h.takma->kilit);
        d.takma = h.takma->ad;
    }
    d.sinama = h.sinama;
    if (const auto v = h.bagli->kopya()) d.bagli = std::pair{v->ad, v->numara};
    const auto& a = *h.aktarim;
    const std::uint64_t gb = a.gelen_biten, gt = a.gelen_toplam, cb = a.giden_biten, ct = a.giden_toplam;
    if (gb < gt) d.aktarim = std::tuple{true, a.gelen_ad(), mib_kes(gb), gt};
    else if (cb < ct) d.aktarim = std::tuple{false, a.giden_ad(), mib_kes(cb), ct};
    d.ayarlar = ayarlari_oku();
    return d;
}

asio::awaitable<void> boru_sunucusu(std::shared_ptr<SunucuBaglami> b) {
    auto ex = co_await asio::this_coro::executor;
    const std::uint32_t oturum = cekirdek::surec_oturumu();
    std::optional<KanalKilidi> kilit;
    std::optional<yerel::acceptor> dinleyici;
    try {
        kanal_klasoru_hazirla(cekirdek::kanal_klasoru());
        kilit.emplace(kanal_kilidi_yolu(oturum));
        dinleyici.emplace(dinleyici_ac(ex, kanal_yolu(oturum)));
    } catch (const std::exception& h) {
        std::cerr << "yerel kanal açılamadı: " << std::string(h.what()) << std::endl;
        co_return;
    }
    for (;;) {
        yerel::socket s(ex);
        try {
            s = co_await dinleyici->async_accept(asio::use_awaitable);
        } catch (const std::exception& h) {
            std::cerr << "yerel kanal açılamadı: " << std::string(h.what()) << std::endl;
            co_return;
        }
        const auto kimlik = karsi_kimlik(s);
        const auto sahip = cekirdek::oturum_sahibi(oturum);
        const bool ayni_oturum = kimlik && sahip && kimlik->uid == *sahip;
        const bool yonetici = kimlik && kimlik->uid == 0;
        if (!ayni_oturum && !yonetici) {
            std::cerr << "başka oturumdan yetkisiz bağlantı reddedildi ("
                      << (kimlik ? std::to_string(kimlik->uid) : std::string("?")) << ")" << std::endl;
            continue;
        }
        auto olay_al = b->olaylar.abone_ol();
        auto onay_al = onay_kanalina_abone_ol(*b->host.onay_merkezi);
        asio::co_spawn(ex,
                       boru_baglantisi(std::move(s), b, std::move(olay_al), std::move(onay_al), !ayni_oturum, yonetici),
                       asio::detached);
    }
}

}  // namespace uygulama::boru
