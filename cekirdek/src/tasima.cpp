// QUIC driver: ngtcp2 0.12 with its GnuTLS helper on an Asio UDP socket.
//
// ngtcp2 only builds and parses packets; this file owns the rest: the socket loop, the
// connection-id table, timers, retained send buffers, the priority scheduler, flow-control
// and stream credit, datagram queues, closing and draining.
#include "tasima.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "eszaman.hpp"
#include "etiketler.hpp"
#include "hata.hpp"

namespace cekirdek {

using asio::ip::udp;

// ================================================================ TLS

namespace {

// Allows TLS 1.3 alone, which QUIC requires, with three AEAD ciphers and two groups. The
// compatibility mode is off because QUIC does not permit TLS 1.3's middlebox workaround.
constexpr const char* TLS_ONCELIGI =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1";

// GnuTLS reports failure as a negative value, so zero and positive results pass. The thrown text
// joins the failing step with the library's own message.
void tls_denetle(int rv, const char* ne) {
    if (rv < 0) throw Hata(std::string(ne) + ": " + gnutls_strerror(rv));
}

// Frees the key when a later tls_denetle throws halfway through sunucu_yapilandir. Do not copy it:
// both copies would free the same handle.
struct X509Anahtar {
    gnutls_x509_privkey_t k = nullptr;
    X509Anahtar() { tls_denetle(gnutls_x509_privkey_init(&k), "anahtar"); }
    ~X509Anahtar() { gnutls_x509_privkey_deinit(k); }
};
struct X509Sertifika {
    gnutls_x509_crt_t c = nullptr;
    X509Sertifika() { tls_denetle(gnutls_x509_crt_init(&c), "sertifika"); }
    ~X509Sertifika() { gnutls_x509_crt_deinit(c); }
};

gnutls_certificate_credentials_t kimlik_bilgisi_yeni() {
    gnutls_certificate_credentials_t k = nullptr;
    tls_denetle(gnutls_certificate_allocate_credentials(&k), "TLS kimlik bilgisi");
    return k;
}

}  // namespace

struct TlsSunucu {
    gnutls_certificate_credentials_t kimlik = nullptr;
    std::string alpn;
    Baytlar sertifika;
    ~TlsSunucu() {
        if (kimlik) gnutls_certificate_free_credentials(kimlik);
    }
};

// HerSertifika: the client installs no certificate check at all (chain, name and dates are
// never looked at), while GnuTLS still verifies the server's TLS 1.3 CertificateVerify under
// the key of the certificate it sent; TLS 1.2 cannot be negotiated.
struct TlsIstemci {
    gnutls_certificate_credentials_t kimlik = nullptr;
    std::string alpn;
    ~TlsIstemci() {
        if (kimlik) gnutls_certificate_free_credentials(kimlik);
    }
};

// Makes a new P-256 key and a certificate signed by that same key on each call, so a new
// configuration means a new identity. The DER bytes are kept beside the credentials for
// sunucu_sertifikasi.
SunucuYapilandirmasi sunucu_yapilandir(std::string_view alpn) {
    return baglamla("sunucu yapılandırılamadı", [&] {
        X509Anahtar anahtar;
        tls_denetle(gnutls_x509_privkey_generate2(anahtar.k, GNUTLS_PK_ECDSA,
                                                  GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0, nullptr, 0),
                    "anahtar üretimi");
        X509Sertifika s;
        std::uint8_t seri[16];
        tls_denetle(gnutls_rnd(GNUTLS_RND_NONCE, seri, sizeof seri), "rastgele");
        // A certificate serial must be a positive integer, and DER takes a set top bit as a minus
        // sign. Clearing it turns a first byte of 0x9C into 0x1C.
        seri[0] &= 0x7F;
        std::time_t simdi = std::time(nullptr);
        tls_denetle(gnutls_x509_crt_set_version(s.c, 3), "sertifika sürümü");
        tls_denetle(gnutls_x509_crt_set_serial(s.c, seri, sizeof seri), "seri");
        // Starting an hour in the past keeps the certificate valid for a peer whose clock runs
        // somewhat behind.
        tls_denetle(gnutls_x509_crt_set_activation_time(s.c, simdi - 3600), "başlangıç");
        tls_denetle(gnutls_x509_crt_set_expiration_time(s.c, simdi + 3650LL * 86400), "bitiş");
        tls_denetle(gnutls_x509_crt_set_dn_by_oid(s.c, GNUTLS_OID_X520_COMMON_NAME, 0, SUNUCU_ADI.data(),
                                                  static_cast<unsigned>(SUNUCU_ADI.size())),
                    "ad");
        tls_denetle(gnutls_x509_crt_set_subject_alt_name(s.c, GNUTLS_SAN_DNSNAME, SUNUCU_ADI.data(),
                                                         static_cast<unsigned>(SUNUCU_ADI.size()), GNUTLS_FSAN_SET),
                    "alternatif ad");
        tls_denetle(gnutls_x509_crt_set_key(s.c, anahtar.k), "açık anahtar");
        // Zero marks the certificate as not being an authority, and -1 leaves the path length out.
        tls_denetle(gnutls_x509_crt_set_basic_constraints(s.c, 0, -1), "kısıtlar");
        tls_denetle(gnutls_x509_crt_set_key_usage(s.c, GNUTLS_KEY_DIGITAL_SIGNATURE), "anahtar kullanımı");
        // Passing the same certificate as subject and issuer makes it self-signed. This has to
        // come last, since the signature covers the fields set above.
        tls_denetle(gnutls_x509_crt_sign2(s.c, s.c, anahtar.k, GNUTLS_DIG_SHA256, 0), "imza");

        auto t = std::make_shared<TlsSunucu>();
        t->alpn = std::string(alpn);
        t->kimlik = kimlik_bilgisi_yeni();
        // The credentials keep their own copies of the certificate and the key.
        tls_denetle(gnutls_certificate_set_x509_key(t->kimlik, &s.c, 1, anahtar.k), "sertifika yükleme");
        gnutls_datum_t der{};
        tls_denetle(gnutls_x509_crt_export2(s.c, GNUTLS_X509_FMT_DER, &der), "sertifika dışa aktarımı");
        // The export buffer belongs to GnuTLS's allocator, so the bytes are copied out before
        // gnutls_free releases it.
        t->sertifika.assign(der.data, der.data + der.size);
        gnutls_free(der.data);
        return SunucuYapilandirmasi{std::move(t), tasima_ayarlari()};
    });
}

IstemciYapilandirmasi istemci_yapilandir(std::string_view alpn) {
    return baglamla("istemci yapılandırılamadı", [&] {
        auto t = std::make_shared<TlsIstemci>();
        t->alpn = std::string(alpn);
        t->kimlik = kimlik_bilgisi_yeni();
        return IstemciYapilandirmasi{std::move(t), tasima_ayarlari()};
    });
}

Baytlar sunucu_sertifikasi(const SunucuYapilandirmasi& y) { return y.tls ? y.tls->sertifika : Baytlar{}; }

TasimaAyarlari tasima_ayarlari() { return {}; }

// An application close made by this end with code 0 and reason "bitti" reads "bağlantı kapatıldı
// (kod 0): bitti". The timeout and local kinds ignore code and reason.
std::string KapanisBilgisi::metin() const {
    switch (tur) {
    case Tur::uygulama:
        return std::string(uzaktan ? "bağlantı karşı taraftan kapatıldı" : "bağlantı kapatıldı") + " (kod " +
               std::to_string(kod) + ")" + (neden.empty() ? "" : ": " + neden);
    case Tur::tasima:
        return std::string(uzaktan ? "karşı taraf QUIC hatasıyla kapattı" : "QUIC hatası") + " (kod " +
               std::to_string(kod) + ")" + (neden.empty() ? "" : ": " + neden);
    case Tur::zaman_asimi:
        return "bağlantı zaman aşımına uğradı";
    case Tur::yerel:
        break;
    }
    return "bağlantı yerel olarak kapatıldı";
}

// ================================================================ driver state

namespace tasima_ic {

namespace {

// Short-header packets carry the connection id without its length, so datagram_isle has to supply
// it. Ids that this end hands out must therefore have exactly this length.
constexpr std::size_t CID_UZUNLUGU = 18;
// Short header (1 + connection id + 4-byte packet number) + AEAD tag + DATAGRAM frame type and
// a 2-byte length: what a datagram payload must leave room for in one packet.
constexpr std::size_t DATAGRAM_EK_YUKU = 1 + NGTCP2_MAX_CIDLEN + 4 + 16 + 1 + 2;
// A chunk of the send buffer holds at most this much of one write.
constexpr std::size_t PARCA_SINIRI = 256 * 1024;
// Packets written in one go before the loop gives other work a turn.
constexpr int TUR_BASINA_PAKET = 64;

// Timestamps for ngtcp2 must come from one monotonic clock. The calls here all use this one, so
// expiry values from ngtcp2 can be compared with it directly.
ngtcp2_tstamp simdi_ns() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Connection ids are raw bytes that may contain zeros, so the length is given explicitly. The
// string serves only as a hash key.
std::string cid_anahtari(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A failure is fatal, since cb_rand has no way to report it, and ids or reset tokens must not be
// left with predictable bytes.
void rastgele(std::uint8_t* p, std::size_t n) {
    if (gnutls_rnd(GNUTLS_RND_RANDOM, p, n) < 0) olumcul("rastgele sayı üretilemedi");
}

// A socket address with its length, in the form that recvfrom, sendto and ngtcp2 share. den and uc
// convert from and to Asio's endpoint type.
struct Adres {
    sockaddr_storage ss{};
    socklen_t uzunluk = 0;
    static Adres den(const udp::endpoint& e) {
        Adres a;
        std::memcpy(&a.ss, e.data(), e.size());
        a.uzunluk = static_cast<socklen_t>(e.size());
        return a;
    }
    udp::endpoint uc() const {
        udp::endpoint e;
        std::memcpy(e.data(), &ss, uzunluk);
        e.resize(uzunluk);
        return e;
    }
};

Hata akis_hatasi(const char* ne, std::uint64_t kod) { return Hata(std::string(ne) + " (kod " + std::to_string(kod) + ")"); }

}  // namespace

struct Baglanti;

// One stream's state, guarded by the endpoint's mutex. The connection's table, the send queues and
// the handle share it, so it can outlive its table entry: a reader may still drain `gelen` after
// ngtcp2 closed the stream.
struct Akis {
    Akis(std::int64_t kimlik, asio::any_io_executor ex) : id(kimlik), okunabilir(ex), yazilabilir(ex), bitti(ex) {}
    std::int64_t id;
    bool okur = true, yazar = true;  // which directions this end has
    bool uzak = false;               // opened by the peer

    // receive side
    std::deque<Baytlar> gelen;
    std::size_t gelen_bas = 0;  // bytes of gelen.front() already read
    bool fin_geldi = false;
    // Set once a reader has seen the end, whereas fin_geldi only says that the end arrived.
    // kredi_denetle relies on the difference to hold back credit for streams not yet read to their
    // end.
    bool sona_okundu = false;
    std::optional<std::uint64_t> sifirlama_kodu;  // the peer reset its send side
    bool durduruldu = false;                      // we stopped the receive side
    Bildirim okunabilir;

    // send side: bytes from `taban` to `toplam` are kept until acknowledged
    std::deque<Baytlar> giden;
    // The offsets keep taban <= onaylanan <= gonderilen <= toplam. With three chunks of 100 bytes,
    // 250 sent and 150 acknowledged, the first chunk is gone: taban is 100, gonder_sira is 1 and
    // gonder_ic is 50.
    std::uint64_t taban = 0, gonderilen = 0, toplam = 0, onaylanan = 0;
    std::size_t gonder_sira = 0, gonder_ic = 0;  // cursor of the first unsent byte
    bool fin_istendi = false, fin_gonderildi = false;
    bool sifirlandi = false;                      // we reset the send side
    // The peer asked us to stop sending; ngtcp2 tells only that the send side is shut, and the
    // code once the stream closes.
    bool karsi_durdurdu = false;
    std::optional<std::uint64_t> durdurma_kodu;
    bool yazma_bekliyor = false;
    Bildirim yazilabilir;
    Bildirim bitti;

    // Higher values are served first, because hazir is ordered by std::greater.
    int oncelik = 0;
    // Set while the stream sits in `hazir`, which keeps it from being queued twice.
    bool kuyrukta = false;
    // Out of the peer's flow-control credit. hazirla refuses the stream until
    // cb_extend_stream_data or paket_al clears this.
    bool engelli = false;
    bool kapandi = false;  // closed by ngtcp2 (both directions done)
    // The last handle is gone, so nobody will read the stream any more.
    bool tutulmuyor = false;
    // Lets kredi_denetle, which is called from several places, return the stream's credit only
    // once.
    bool kredi_verildi = false;

    std::uint64_t gonderilmemis() const { return toplam - gonderilen; }
    // A finish without data also counts as something to send, which is how an empty stream gets
    // its end across.
    bool gonderecek() const {
        return !sifirlandi && !karsi_durdurdu && (gonderilmemis() > 0 || (fin_istendi && !fin_gonderildi));
    }
};

struct Uc;

// One QUIC connection. It holds its endpoint and is held by the endpoint's tables; sil and
// Uc::kapat break that cycle. ngtcp2 and the TLS session keep raw pointers to it, so it must stay
// at one address.
struct Baglanti : std::enable_shared_from_this<Baglanti> {
    // The handshake leads to acik. A close from this side goes to kapaniyor and one from the peer
    // to suzuluyor, and both end in bitti through sil. Silent timeouts go to bitti directly.
    enum class Durum { el_sikisma, acik, kapaniyor, suzuluyor, bitti };

    Baglanti(std::shared_ptr<Uc> u, bool sunucu_mu, TasimaAyarlari a, asio::any_io_executor ex);
    ~Baglanti();

    std::shared_ptr<Uc> uc;
    asio::any_io_executor ex;
    bool sunucu;
    TasimaAyarlari ayarlar;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref ref{};
    Adres yerel, uzak;
    // The keys under which cid_tablosu knows this connection. cb_new_cid and cb_remove_cid keep
    // the two in step, so that sil can remove them all.
    std::vector<std::string> cidler;
    std::string alpn_beklenen;
    bool alpn_hatasi = false;

    Durum durum = Durum::el_sikisma;
    // Set once and never cleared. Operations test it to see whether the connection has closed, and
    // its text is what they throw.
    std::optional<KapanisBilgisi> kapanis;
    Baytlar kapanis_paketi;
    std::uint64_t kapanista_gelen = 0;

    std::unordered_map<std::int64_t, std::shared_ptr<Akis>> akislar;
    // The highest stream id seen from the peer for each kind, or -1 before the first.
    std::int64_t en_buyuk_uzak[2] = {-1, -1};  // bidirectional, unidirectional
    std::deque<std::shared_ptr<Akis>> gelen_cift, gelen_tek;
    Bildirim gelen_cift_b, gelen_tek_b;
    Bildirim kredi_cift, kredi_tek;
    // Streams with something to send, grouped by priority and served in turn within one priority.
    std::map<int, std::deque<std::shared_ptr<Akis>>, std::greater<>> hazir;
    std::vector<std::shared_ptr<Akis>> engelliler;
    // Writers held back by the connection-wide buffer limit. Space freed by one stream may serve
    // another, so they are listed per connection and woken together.
    std::vector<std::shared_ptr<Akis>> yazma_bekleyenler;
    // The sum of toplam - onaylanan over the streams, which yaz holds against gonderme_penceresi.
    std::uint64_t tampondaki = 0;

    std::deque<Baytlar> giden_dg, gelen_dg;
    // These totals must change together with the queues above, since the loops that drop the
    // oldest datagrams rely on them.
    std::size_t giden_dg_bayt = 0, gelen_dg_bayt = 0;
    std::uint64_t dg_sayaci = 0;
    Bildirim dg_geldi;

    Bildirim el_sikisma_b;
    Bildirim kapandi_b;

    asio::steady_timer zamanlayici;
    // The timer's generation. Arming or removal raises it, so a handler already queued for an
    // older wait sees a different number and does nothing.
    std::uint64_t zaman_kusagi = 0;
    // The deadline the timer is armed for, UINT64_MAX when there is none.
    ngtcp2_tstamp kurulu_an = UINT64_MAX;
    // Already listed in uc->kirliler.
    bool kirli = false;

    // All of the following run with the endpoint's mutex held.
    void kur_ngtcp2(const ngtcp2_cid* dcid, const ngtcp2_cid* scid, std::uint32_t surum, const ngtcp2_cid* odcid,
                    const void* tls_kimlik);
    void paket_al(const std::uint8_t* p, std::size_t n, const Adres& kimden);
    void paketleri_yaz();
    void zamanlayici_kur();
    void zaman_doldu(std::uint64_t kusak);
    void gonderim_iste();
    void kapat_yerel(std::uint64_t kod, std::string_view neden, KapanisBilgisi::Tur tur = KapanisBilgisi::Tur::uygulama);
    void hata_ile_kapat(int liberr);
    void kapanis_paketi_gonder(const ngtcp2_connection_close_error& ce);
    void kapanisa_gec(KapanisBilgisi k, Durum d);
    void herkesi_uyandir();
    void sil();
    void paket_gonder(const std::uint8_t* p, std::size_t n);
    std::shared_ptr<Akis> akis_bul(std::int64_t id);
    std::shared_ptr<Akis> akis_yeni(std::int64_t id, bool uzak_mi);
    void hazirla(const std::shared_ptr<Akis>& a);
    void kredi_denetle(Akis& a);
    void onaylandi(Akis& a, std::uint64_t ofset);
    void akis_birak(Akis& a);
    void gonderimi_birak(Akis& a);
    std::size_t azami_datagram() const;
    static QuicAkisi tutamac(std::shared_ptr<BaglantiSahibi> s, std::shared_ptr<Akis> a);
    void kapali_mi_firlat() const {
        if (kapanis) throw Hata(kapanis->metin());
    }
    // The result points into this object's own addresses, so use it at once and do not keep it
    // beyond the connection's life.
    ngtcp2_path yol() {
        return ngtcp2_path{{reinterpret_cast<ngtcp2_sockaddr*>(&yerel.ss), yerel.uzunluk},
                           {reinterpret_cast<ngtcp2_sockaddr*>(&uzak.ss), uzak.uzunluk},
                           nullptr};
    }
};

// One UDP socket and the connections that share it. Its mutex guards the state of those
// connections and their streams as well, so handle methods, timers and the receive loop take it
// before they touch any of them.
struct Uc : std::enable_shared_from_this<Uc> {
    Uc(udp::socket s) : ex(s.get_executor()), soket(std::move(s)), kabul_b(ex), gonderim_zamanlayici(ex) {}
    asio::any_io_executor ex;
    udp::socket soket;
    std::mutex m;
    std::optional<SunucuYapilandirmasi> sunucu;
    std::optional<IstemciYapilandirmasi> istemci;
    // A connection appears here once for each of its current ids.
    std::unordered_map<std::string, std::shared_ptr<Baglanti>> cid_tablosu;
    std::vector<std::shared_ptr<Baglanti>> baglantilar;
    std::deque<std::shared_ptr<Baglanti>> kabul_kuyrugu;
    Bildirim kabul_b;
    bool kapali = false;
    udp::endpoint yerel;
    bool v6 = false;
    bool bagli = false;  // a connected socket sends without an address
    // Shared scratch space for outgoing packets, used with the mutex held. Received bytes live in
    // a different buffer, as datagram_isle may write an answer here while it still needs the
    // packet.
    std::array<std::uint8_t, 65536> tampon{};

    std::vector<std::shared_ptr<Baglanti>> kirliler;
    // A run of kirlileri_bosalt is already posted.
    bool bosaltma_planli = false;
    // Packets that the socket refused for now (its buffer was full), sent when it has room.
    std::deque<std::pair<Baytlar, Adres>> bekleyen_paketler;
    asio::steady_timer gonderim_zamanlayici;
    bool gonderim_bekliyor = false;

    void datagram_isle(const std::uint8_t* p, std::size_t n, const Adres& kimden);
    void yeni_sunucu_baglantisi(const std::uint8_t* p, std::size_t n, const Adres& kimden);
    void kirlileri_bosalt();
    void bosaltma_planla();
    void ham_gonder(const std::uint8_t* p, std::size_t n, const Adres& kime);
    void bekleyenleri_gonder();
    void kapat();
    void cikar(Baglanti* b);
    // A dual-stack IPv6 socket reaches an IPv4 address only in its v4-mapped form; uzak_adres
    // undoes this for callers.
    Adres hedef(udp::endpoint e) const {
        if (v6 && e.address().is_v4())
            e = udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, e.address().to_v4()), e.port());
        return Adres::den(e);
    }
};

// What the public endpoint handles share. The pending receive wait keeps the Uc itself alive, so a
// destructor there would not run in time; this owner closes the socket when the last handle goes.
struct UcSahibi {
    explicit UcSahibi(std::shared_ptr<Uc> x) : u(std::move(x)) {}
    std::shared_ptr<Uc> u;
    ~UcSahibi() { u->kapat(); }
};

// Shared by the connection handle and its stream handles. It also holds the endpoint's owner, so
// dropping the endpoint handle does not close a connection in use. The last one to go closes the
// connection with code 0 if nothing closed it before.
struct BaglantiSahibi {
    BaglantiSahibi(std::shared_ptr<UcSahibi> x, std::shared_ptr<Baglanti> y) : uc(std::move(x)), b(std::move(y)) {}
    std::shared_ptr<UcSahibi> uc;
    std::shared_ptr<Baglanti> b;
    ~BaglantiSahibi() {
        // The mutex is not recursive: the last handle must not be dropped while the endpoint's
        // lock is held, or this would deadlock.
        std::lock_guard k(b->uc->m);
        if (!b->kapanis) b->kapat_yerel(0, "");
    }
};

// Holds the connection's owner, so a stream handle on its own is enough to keep the connection
// open.
struct AkisTutucu {
    AkisTutucu(std::shared_ptr<BaglantiSahibi> x, std::shared_ptr<Akis> y) : bs(std::move(x)), a(std::move(y)) {}
    std::shared_ptr<BaglantiSahibi> bs;
    std::shared_ptr<Akis> a;
    ~AkisTutucu() {
        std::lock_guard k(bs->b->uc->m);
        bs->b->akis_birak(*a);
    }
};

// ---------------------------------------------------------------- ngtcp2 callbacks

namespace {

Baglanti& B(void* u) { return *static_cast<Baglanti*>(u); }

// ngtcp2 delivers stream data in order and only lends the buffer, hence the copy. No flow-control
// credit is returned here; oku does that as the data is consumed, so a slow reader slows the peer
// down.
int cb_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t, const std::uint8_t* data,
                        std::size_t n, void* u, void*) {
    auto a = B(u).akis_bul(id);
    // Unknown streams are ignored with a zero result, because a callback error would close the
    // whole connection.
    if (!a) return 0;
    // The end can arrive with no data at all, and data for a stopped stream is discarded.
    if (n && !a->durduruldu) a->gelen.emplace_back(data, data + n);
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) a->fin_geldi = true;
    a->okunabilir.bildir();
    return 0;
}

// The acknowledged range ends at ofset + n: 500 bytes from offset 1000 acknowledge everything
// below 1500.
int cb_acked(ngtcp2_conn*, std::int64_t id, std::uint64_t ofset, std::uint64_t n, void* u, void*) {
    auto& b = B(u);
    auto it = b.akislar.find(id);
    if (it == b.akislar.end()) return 0;
    auto a = it->second;  // onaylandi may drop the table's reference
    b.onaylandi(*a, ofset + n);
    return 0;
}

// Takes the stream out of the table, though a handle may keep it. Received data stays readable,
// unacknowledged output is abandoned, and waiting readers and writers are woken to look at the new
// state.
int cb_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t kod, void* u, void*) {
    auto& b = B(u);
    auto it = b.akislar.find(id);
    if (it == b.akislar.end()) return 0;
    auto a = it->second;
    b.akislar.erase(it);
    a->kapandi = true;
    if (a->karsi_durdurdu && !a->durdurma_kodu && (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET))
        a->durdurma_kodu = kod;
    b.gonderimi_birak(*a);
    a->okunabilir.bildir();
    b.kredi_denetle(*a);
    return 0;
}

// A reset discards what was received but not yet read; the next oku throws the peer's code.
int cb_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t kod, void* u, void*) {
    auto a = B(u).akis_bul(id);
    if (!a) return 0;
    a->sifirlama_kodu = kod;
    a->gelen.clear();
    a->gelen_bas = 0;
    a->okunabilir.bildir();
    return 0;
}

// The peer allows more streams, so an akis_ac waiting for credit tries again.
int cb_extend_streams_bidi(ngtcp2_conn*, std::uint64_t, void* u) {
    B(u).kredi_cift.bildir();
    return 0;
}
int cb_extend_streams_uni(ngtcp2_conn*, std::uint64_t, void* u) {
    B(u).kredi_tek.bildir();
    return 0;
}

// Only a stream set aside as engelli needs requeueing here. Its leftover entry in engelliler is
// cleared by paket_al.
int cb_extend_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t, void* u, void*) {
    auto& b = B(u);
    auto it = b.akislar.find(id);
    if (it != b.akislar.end() && it->second->engelli) {
        it->second->engelli = false;
        b.hazirla(it->second);
    }
    return 0;
}

// Datagrams are unreliable, so the oldest give way when the reader lags. With a limit of 1000
// bytes, 900 held and 300 arriving, the total of 1200 makes the loop drop from the front until at
// most 1000 remain.
int cb_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t n, void* u) {
    auto& b = B(u);
    b.gelen_dg.emplace_back(data, data + n);
    b.gelen_dg_bayt += n;
    while (b.gelen_dg_bayt > b.ayarlar.datagram_alma_tamponu && !b.gelen_dg.empty()) {
        b.gelen_dg_bayt -= b.gelen_dg.front().size();
        b.gelen_dg.pop_front();
    }
    b.dg_geldi.bildir();
    return 0;
}

void cb_rand(std::uint8_t* p, std::size_t n, const ngtcp2_rand_ctx*) { rastgele(p, n); }

int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t n, void* u);
int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* u);
int cb_handshake_completed(ngtcp2_conn*, void* u);

ngtcp2_conn* ref_conn(ngtcp2_crypto_conn_ref* r) { return static_cast<Baglanti*>(r->user_data)->conn; }

}  // namespace

// ---------------------------------------------------------------- connection

Baglanti::Baglanti(std::shared_ptr<Uc> u, bool sunucu_mu, TasimaAyarlari a, asio::any_io_executor e)
    : uc(std::move(u)), ex(e), sunucu(sunucu_mu), ayarlar(a), gelen_cift_b(e), gelen_tek_b(e), kredi_cift(e),
      kredi_tek(e), dg_geldi(e), el_sikisma_b(e), kapandi_b(e), zamanlayici(e) {}

// ngtcp2 holds the TLS session's handle, so its connection goes first. Either may be null when
// kur_ngtcp2 threw.
Baglanti::~Baglanti() {
    if (conn) ngtcp2_conn_del(conn);
    if (tls) gnutls_deinit(tls);
}

// Creates the ngtcp2 connection and the TLS session and links them to each other. yerel, uzak and
// alpn_beklenen must be set before the call, and only the server needs odcid. After a throw the
// destructor frees whatever exists.
void Baglanti::kur_ngtcp2(const ngtcp2_cid* dcid, const ngtcp2_cid* scid, std::uint32_t surum, const ngtcp2_cid* odcid,
                          const void* tls_kimlik) {
    ngtcp2_callbacks cb{};
    if (sunucu) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = cb_rand;
    cb.get_new_connection_id = cb_new_cid;
    cb.remove_connection_id = cb_remove_cid;
    cb.handshake_completed = cb_handshake_completed;
    cb.recv_stream_data = cb_recv_stream_data;
    cb.acked_stream_data_offset = cb_acked;
    cb.stream_close = cb_stream_close;
    cb.stream_reset = cb_stream_reset;
    cb.extend_max_local_streams_bidi = cb_extend_streams_bidi;
    cb.extend_max_local_streams_uni = cb_extend_streams_uni;
    cb.extend_max_stream_data = cb_extend_stream_data;
    cb.recv_datagram = cb_recv_datagram;

    auto ns = [](auto d) { return static_cast<ngtcp2_duration>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); };
    ngtcp2_settings st;
    ngtcp2_settings_default(&st);
    st.initial_ts = simdi_ns();
    st.cc_algo = NGTCP2_CC_ALGO_BBR;
    st.initial_rtt = ns(ayarlar.ilk_rtt);
    st.max_tx_udp_payload_size = ayarlar.azami_udp_yuku;
    // The handshake may last as long as an established connection may stay idle.
    st.handshake_timeout = ns(ayarlar.bosta_zaman_asimi);
    // Fixed windows: the auto-tuning ceilings equal the initial windows.
    st.max_window = ayarlar.baglanti_alma_penceresi;
    st.max_stream_window = ayarlar.akis_alma_penceresi;

    ngtcp2_transport_params tp;
    ngtcp2_transport_params_default(&tp);
    tp.initial_max_stream_data_bidi_local = ayarlar.akis_alma_penceresi;
    tp.initial_max_stream_data_bidi_remote = ayarlar.akis_alma_penceresi;
    tp.initial_max_stream_data_uni = ayarlar.akis_alma_penceresi;
    // Transport parameters travel as QUIC variable-length integers, so the window is cut to the
    // largest value they can hold.
    tp.initial_max_data = std::min<std::uint64_t>(ayarlar.baglanti_alma_penceresi, NGTCP2_MAX_VARINT);
    tp.initial_max_streams_bidi = ayarlar.cift_yonlu_akis_siniri;
    tp.initial_max_streams_uni = ayarlar.tek_yonlu_akis_siniri;
    tp.max_idle_timeout = ns(ayarlar.bosta_zaman_asimi);
    // Zero would tell the peer that datagrams are not accepted. This value leaves their size to
    // the packet limits.
    tp.max_datagram_frame_size = 65535;

    ngtcp2_path p = yol();
    int rv;
    if (sunucu) {
        // The client compares this id with the one it first sent, so the server has to echo it in
        // its transport parameters.
        tp.original_dcid = *odcid;
        tp.stateless_reset_token_present = 1;
        rastgele(tp.stateless_reset_token, sizeof tp.stateless_reset_token);
        rv = ngtcp2_conn_server_new(&conn, dcid, scid, &p, surum, &cb, &st, &tp, nullptr, this);
    } else {
        rv = ngtcp2_conn_client_new(&conn, dcid, scid, &p, surum, &cb, &st, &tp, nullptr, this);
    }
    if (rv != 0) throw Hata(std::string("QUIC bağlantısı kurulamadı: ") + ngtcp2_strerror(rv));

    // QUIC does not use TLS's EndOfEarlyData message, hence the last flag.
    tls_denetle(gnutls_init(&tls, (sunucu ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_ENABLE_EARLY_DATA |
                                      GNUTLS_NO_END_OF_EARLY_DATA),
                "TLS oturumu");
    tls_denetle(gnutls_priority_set_direct(tls, TLS_ONCELIGI, nullptr), "TLS önceliği");
    if (sunucu ? ngtcp2_crypto_gnutls_configure_server_session(tls) : ngtcp2_crypto_gnutls_configure_client_session(tls))
        throw Hata("TLS oturumu QUIC için ayarlanamadı");
    ref.get_conn = ref_conn;
    ref.user_data = this;
    // The GnuTLS helper of ngtcp2 takes the session pointer as a conn_ref.
    gnutls_session_set_ptr(tls, &ref);
    tls_denetle(gnutls_credentials_set(tls, GNUTLS_CRD_CERTIFICATE, const_cast<void*>(tls_kimlik)), "TLS kimlik bilgisi");
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(alpn_beklenen.data()), static_cast<unsigned>(alpn_beklenen.size())};
    // The mandatory flag makes the handshake fail when the two sides share no protocol;
    // cb_handshake_completed checks the outcome once more.
    tls_denetle(gnutls_alpn_set_protocols(tls, &alpn, 1, GNUTLS_ALPN_MANDATORY), "ALPN");
    if (!sunucu)
        tls_denetle(gnutls_server_name_set(tls, GNUTLS_NAME_DNS, SUNUCU_ADI.data(), SUNUCU_ADI.size()), "sunucu adı");
    ngtcp2_conn_set_tls_native_handle(conn, tls);
    // Keep-alive packets stop a quiet but living connection from reaching the idle timeout.
    ngtcp2_conn_set_keep_alive_timeout(conn, ns(ayarlar.canli_tutma));
}

// Bit 1 of a QUIC stream id marks a unidirectional stream: id 4 is bidirectional, id 7 is not. A
// unidirectional stream can be written only by the end that opened it. The peer's streams also
// enter the accept queue of their kind.
std::shared_ptr<Akis> Baglanti::akis_yeni(std::int64_t id, bool uzak_mi) {
    auto a = std::make_shared<Akis>(id, ex);
    a->uzak = uzak_mi;
    bool cift = (id & 2) == 0;
    if (!cift) {
        a->okur = uzak_mi;
        a->yazar = !uzak_mi;
    }
    akislar.emplace(id, a);
    if (uzak_mi) {
        (cift ? gelen_cift : gelen_tek).push_back(a);
        (cift ? gelen_cift_b : gelen_tek_b).bildir();
    }
    return a;
}

// Finds a stream, creating it when the peer uses a new id. Null means a stream that is already
// finished with, which the callbacks ignore.
std::shared_ptr<Akis> Baglanti::akis_bul(std::int64_t id) {
    auto it = akislar.find(id);
    if (it != akislar.end()) return it->second;
    if (ngtcp2_conn_is_local_stream(conn, id)) return nullptr;  // already closed
    // A peer's stream at or below the highest one seen was already handed out and forgotten.
    // Opening one opens the lower ones of its kind too, in order, as QUIC implies.
    std::int64_t& en_buyuk = en_buyuk_uzak[(id & 2) ? 1 : 0];
    if (id <= en_buyuk) return nullptr;
    std::shared_ptr<Akis> a;
    // Ids of one kind are four apart. If the first one seen is 8, the loop starts at 8 & 3 = 0 and
    // creates 0, 4 and 8; a following 12 creates only itself.
    for (std::int64_t x = en_buyuk < 0 ? (id & 3) : en_buyuk + 4; x <= id; x += 4) a = akis_yeni(x, true);
    en_buyuk = id;
    return a;
}

// Does not write by itself: ngtcp2 forbids that inside its callbacks, and some of them lead here.
// The connection is listed once and a posted kirlileri_bosalt writes for it, so several requests
// in a row share one pass.
void Baglanti::gonderim_iste() {
    if (kirli || durum == Durum::bitti) return;
    kirli = true;
    uc->kirliler.push_back(shared_from_this());
    uc->bosaltma_planla();
}

// Queues the stream unless it is queued already, blocked or without anything to send. A write is
// requested in each case, since control frames may be waiting too.
void Baglanti::hazirla(const std::shared_ptr<Akis>& a) {
    if (!a->kuyrukta && !a->engelli && a->gonderecek()) {
        hazir[a->oncelik].push_back(a);
        a->kuyrukta = true;
    }
    gonderim_iste();
}

// Takes the offset below which the peer has everything and frees the output up to there.
void Baglanti::onaylandi(Akis& a, std::uint64_t ofset) {
    // Repeated or older reports change nothing; without this test the unsigned subtraction below
    // would wrap.
    if (ofset <= a.onaylanan) return;
    ofset = std::min(ofset, a.toplam);
    tampondaki -= ofset - a.onaylanan;
    a.onaylanan = ofset;
    // Only whole chunks are freed. A partly acknowledged one stays, since ngtcp2 may need its
    // bytes for a retransmission. The send cursor is an index into giden, so it moves down with
    // each removed chunk.
    while (!a.giden.empty() && a.taban + a.giden.front().size() <= a.onaylanan) {
        a.taban += a.giden.front().size();
        a.giden.pop_front();
        if (a.gonder_sira > 0) --a.gonder_sira;
    }
    for (auto& y : yazma_bekleyenler) y->yazilabilir.bildir();
    yazma_bekleyenler.clear();
    if (a.fin_gonderildi && a.onaylanan == a.toplam) {
        a.bitti.bildir();
        kredi_denetle(a);
    }
}

// Abandons all output of a stream. Its unacknowledged bytes go back to the connection's budget and
// the offsets jump to toplam, so nothing counts as unsent. Writers and finish waiters are woken to
// find out why.
void Baglanti::gonderimi_birak(Akis& a) {
    tampondaki -= a.toplam - a.onaylanan;
    a.onaylanan = a.gonderilen = a.taban = a.toplam;
    a.giden.clear();
    a.gonder_sira = a.gonder_ic = 0;
    a.yazilabilir.bildir();
    a.bitti.bildir();
    for (auto& y : yazma_bekleyenler) y->yazilabilir.bildir();
    yazma_bekleyenler.clear();
}

// Gives the peer one new stream for each finished one. A direction that this end does not have
// counts as done, and a close by ngtcp2 settles both. Without this the peer would run out of
// streams once the initial limit is used up.
void Baglanti::kredi_denetle(Akis& a) {
    if (!a.uzak || a.kredi_verildi || kapanis) return;
    // ngtcp2 0.12 does not report the close of a peer's unidirectional stream, so the credit
    // follows what this side is done with.
    bool okuma_bitti = !a.okur || a.sona_okundu || a.sifirlama_kodu || a.durduruldu || a.tutulmuyor;
    bool yazma_bitti = !a.yazar || a.sifirlandi || a.karsi_durdurdu || (a.fin_gonderildi && a.onaylanan == a.toplam);
    if (!a.kapandi && !(okuma_bitti && yazma_bitti)) return;
    a.kredi_verildi = true;
    // ngtcp2 never closes the receiving end of a unidirectional stream; forget it here.
    if ((a.id & 2) != 0 && !a.kapandi) akislar.erase(a.id);
    // The peer may open one more stream of this kind.
    if ((a.id & 2) == 0)
        ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    else
        ngtcp2_conn_extend_max_streams_uni(conn, 1);
    gonderim_iste();
}

// Runs when the last handle goes: output already buffered is still sent and then finished, while
// the peer is asked to stop sending. Input that nobody can read any more is freed.
void Baglanti::akis_birak(Akis& a) {
    a.tutulmuyor = true;
    if (kapanis) return;
    if (a.yazar && !a.fin_istendi && !a.sifirlandi && !a.karsi_durdurdu && !a.kapandi) {
        a.fin_istendi = true;
        auto it = akislar.find(a.id);
        if (it != akislar.end()) hazirla(it->second);
    }
    if (a.okur && !a.fin_geldi && !a.sifirlama_kodu && !a.durduruldu && !a.kapandi) {
        ngtcp2_conn_shutdown_stream_read(conn, a.id, 0);
        a.durduruldu = true;
        gonderim_iste();
    }
    a.gelen.clear();
    kredi_denetle(a);
}

// The smaller of the peer's frame limit and the room in one packet, or 0 when datagrams cannot be
// sent. A path payload of 1200 bytes leaves 1200 - 44 = 1156 for the datagram.
std::size_t Baglanti::azami_datagram() const {
    if (kapanis || durum != Durum::acik) return 0;
    auto* tp = ngtcp2_conn_get_remote_transport_params(conn);
    if (!tp || tp->max_datagram_frame_size <= 3) return 0;
    // Three bytes of the peer's limit go to the frame type and a 2-byte length.
    std::size_t cerceve = static_cast<std::size_t>(std::min<std::uint64_t>(tp->max_datagram_frame_size, 65535)) - 3;
    std::size_t yuk = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn);
    std::size_t paket = yuk > DATAGRAM_EK_YUKU ? yuk - DATAGRAM_EK_YUKU : 0;
    return std::min(cerceve, paket);
}

void Baglanti::paket_gonder(const std::uint8_t* p, std::size_t n) { uc->ham_gonder(p, n, uzak); }

void Baglanti::paket_al(const std::uint8_t* p, std::size_t n, const Adres& kimden) {
    if (durum == Durum::kapaniyor) {
        // Answer the peer's packets with our close, less and less often.
        ++kapanista_gelen;
        // n & (n - 1) is zero only for powers of two, so the close is repeated at packets 1, 2, 4,
        // 8 and so on.
        if ((kapanista_gelen & (kapanista_gelen - 1)) == 0 && !kapanis_paketi.empty())
            paket_gonder(kapanis_paketi.data(), kapanis_paketi.size());
        return;
    }
    // Draining forbids sending, and a removed connection has nothing left to process.
    if (durum == Durum::suzuluyor || durum == Durum::bitti) return;
    Adres k = kimden;
    ngtcp2_path yol_ = yol();
    // The sender's actual address goes in, not the stored one, so that ngtcp2 can notice when the
    // peer has moved to another path.
    yol_.remote = {reinterpret_cast<ngtcp2_sockaddr*>(&k.ss), k.uzunluk};
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(conn, &yol_, &pi, p, n, simdi_ns());
    if (rv != 0) {
        hata_ile_kapat(rv);
        return;
    }
    // Any packet may have raised the connection-wide limit, which no stream callback reports, so
    // each blocked stream gets another try. One still without credit is set aside again by
    // paketleri_yaz.
    for (auto& a : engelliler) {
        a->engelli = false;
        hazirla(a);
    }
    engelliler.clear();
    gonderim_iste();
}

// Fills and sends packets until ngtcp2 has no more to send, the burst limit is reached or the
// socket is full. Datagrams come first, then streams by priority, then ngtcp2's own frames; the
// MORE flags let several of them share one packet. Call it outside ngtcp2's callbacks, with the
// mutex held.
void Baglanti::paketleri_yaz() {
    if (durum != Durum::el_sikisma && durum != Durum::acik) return;
    if (uc->kapali) return;
    ngtcp2_tstamp ts = simdi_ns();
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    std::uint8_t* buf = uc->tampon.data();
    std::size_t boy = std::min(uc->tampon.size(), ngtcp2_conn_get_path_max_tx_udp_payload_size(conn));
    int paketler = 0;
    bool dg_kabul_edilmedi = false;
    auto gonder = [&](ngtcp2_ssize n) {
        // ngtcp2 picks the path. Following it here sends later packets, the close included, to the
        // peer's current address.
        if (ps.path.remote.addrlen > 0 && ps.path.remote.addrlen <= sizeof uzak.ss) {
            std::memcpy(&uzak.ss, ps.path.remote.addr, ps.path.remote.addrlen);
            uzak.uzunluk = static_cast<socklen_t>(ps.path.remote.addrlen);
        }
        paket_gonder(buf, static_cast<std::size_t>(n));
        ++paketler;
    };
    for (;;) {
        // With packets stuck in the socket's queue no new pass is requested here:
        // bekleyenleri_gonder asks for one once that queue is empty.
        if (paketler >= TUR_BASINA_PAKET || !uc->bekleyen_paketler.empty()) {
            // Let other connections and the receive side have a turn; come back soon.
            if (uc->bekleyen_paketler.empty()) gonderim_iste();
            break;
        }
        if (!giden_dg.empty() && durum == Durum::acik) {
            auto& d = giden_dg.front();
            ngtcp2_vec v{d.data(), d.size()};
            int kabul = 0;
            // The flag keeps the packet open for further frames. kabul tells whether the datagram
            // went in and n > 0 that a finished packet must be sent, so both have to be looked at.
            ngtcp2_ssize n = ngtcp2_conn_writev_datagram(conn, &ps.path, &pi, buf, boy, &kabul,
                                                         NGTCP2_WRITE_DATAGRAM_FLAG_MORE, dg_sayaci++, &v, 1, ts);
            auto dg_cikar = [&] {
                giden_dg_bayt -= giden_dg.front().size();
                giden_dg.pop_front();
                dg_kabul_edilmedi = false;
            };
            // The datagram was taken and the packet still has room, so go on filling it.
            if (n == NGTCP2_ERR_WRITE_MORE) {
                dg_cikar();
                continue;
            }
            // The datagram exceeds the peer's limit, so trying again could not help.
            if (n == NGTCP2_ERR_INVALID_ARGUMENT) {
                dg_cikar();
                continue;
            }
            if (n < 0) {
                hata_ile_kapat(static_cast<int>(n));
                return;
            }
            if (kabul) {
                dg_cikar();
            } else if (n == 0 || dg_kabul_edilmedi) {
                // It does not fit even an empty packet: drop it rather than block the queue.
                if (n == 0 && ngtcp2_conn_get_cwnd_left(conn) == 0) break;
                dg_cikar();
            } else {
                // Other frames filled this packet. The datagram is tried again in the next one,
                // and a second refusal drops it.
                dg_kabul_edilmedi = true;
            }
            if (n == 0) break;
            gonder(n);
            continue;
        }
        std::shared_ptr<Akis> a;
        // Takes the first usable stream of the highest priority. Entries that became blocked or
        // have nothing left are removed only now, and an emptied priority level is erased.
        for (auto it = hazir.begin(); it != hazir.end() && !a;) {
            auto& q = it->second;
            while (!q.empty() && (q.front()->engelli || !q.front()->gonderecek())) {
                q.front()->kuyrukta = false;
                q.pop_front();
            }
            if (q.empty())
                it = hazir.erase(it);
            else
                a = q.front();
        }
        ngtcp2_ssize yazilan = -1;
        ngtcp2_ssize n;
        bool fin = false;
        if (a) {
            // At most 16 chunks are offered in one call; what is not taken is offered again later
            // from the cursor.
            ngtcp2_vec v[16];
            std::size_t nv = 0;
            std::size_t sira = a->gonder_sira, ic = a->gonder_ic;
            while (nv < 16 && sira < a->giden.size()) {
                auto& c = a->giden[sira];
                v[nv++] = ngtcp2_vec{c.data() + ic, c.size() - ic};
                ++sira;
                ic = 0;
            }
            // The end may be announced only if the offered pieces reach the end of the buffer.
            // With 20 chunks and the cursor at the first, sira stops at 16 and no finish goes out
            // yet.
            fin = a->fin_istendi && sira == a->giden.size();
            std::uint32_t bayrak = NGTCP2_WRITE_STREAM_FLAG_MORE | (fin ? NGTCP2_WRITE_STREAM_FLAG_FIN : 0);
            n = ngtcp2_conn_writev_stream(conn, &ps.path, &pi, buf, boy, &yazilan, bayrak, a->id, v, nv, ts);
        } else {
            // Stream -1 carries no stream data. It lets ngtcp2 send acknowledgements and other
            // control frames, and completes a packet left open by an earlier MORE write.
            n = ngtcp2_conn_writev_stream(conn, &ps.path, &pi, buf, boy, nullptr, NGTCP2_WRITE_STREAM_FLAG_NONE, -1,
                                          nullptr, 0, ts);
        }
        if (a) {
            // Moves the cursor by what ngtcp2 took, which may span chunks. From position 50 in a
            // 100-byte chunk, 120 written bytes use up its last 50 and leave gonder_ic at 70 in
            // the next, if that one is longer. The bytes themselves stay in giden until
            // acknowledged.
            if (yazilan > 0) {
                a->gonderilen += static_cast<std::uint64_t>(yazilan);
                std::size_t kalan = static_cast<std::size_t>(yazilan);
                while (kalan > 0) {
                    std::size_t parca = a->giden[a->gonder_sira].size() - a->gonder_ic;
                    if (kalan >= parca) {
                        kalan -= parca;
                        ++a->gonder_sira;
                        a->gonder_ic = 0;
                    } else {
                        a->gonder_ic += kalan;
                        kalan = 0;
                    }
                }
            }
            // yazilan is -1 when the stream frame was not accepted, but 0 when a finish without
            // data was, so the test has to include zero.
            if (yazilan >= 0 && fin && a->gonderilen == a->toplam) {
                a->fin_gonderildi = true;
                if (a->onaylanan == a->toplam) a->bitti.bildir();
            }
            auto& q = hazir[a->oncelik];
            if (!q.empty() && q.front() == a) {
                q.pop_front();
                if (a->gonderecek() && n != NGTCP2_ERR_STREAM_DATA_BLOCKED && n != NGTCP2_ERR_STREAM_SHUT_WR &&
                    n != NGTCP2_ERR_STREAM_NOT_FOUND)
                    q.push_back(a);  // round robin among equals
                else
                    a->kuyrukta = false;
            }
            // The stream has no credit: set it aside and let the others use the packet.
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                a->engelli = true;
                engelliler.push_back(a);
                continue;
            }
            // The stream can take no more output, either because this end reset it or because the
            // peer asked it to stop; sifirlandi tells which.
            if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                if (!a->sifirlandi) a->karsi_durdurdu = true;
                gonderimi_birak(*a);
                continue;
            }
        }
        if (n == NGTCP2_ERR_WRITE_MORE) continue;
        if (n < 0) {
            hata_ile_kapat(static_cast<int>(n));
            return;
        }
        // There is nothing to send, or congestion control and pacing hold it back. The timer or a
        // coming packet leads back here.
        if (n == 0) break;
        gonder(n);
    }
    // Tells ngtcp2 when this burst left, from which it works out the pacing of the next one.
    ngtcp2_conn_update_pkt_tx_time(conn, ts);
}

// Arms the timer for ngtcp2's next deadline, but only if that is earlier than the armed one. A
// later deadline needs no change: the early wake-up finds nothing due and arms the timer again.
void Baglanti::zamanlayici_kur() {
    if (durum != Durum::el_sikisma && durum != Durum::acik) return;
    ngtcp2_tstamp e = ngtcp2_conn_get_expiry(conn);
    if (e == UINT64_MAX || (kurulu_an != UINT64_MAX && e >= kurulu_an)) return;
    kurulu_an = e;
    std::uint64_t kusak = ++zaman_kusagi;
    ngtcp2_tstamp now = simdi_ns();
    // A deadline already past fires at once; the comparison keeps the unsigned difference from
    // wrapping.
    zamanlayici.expires_after(std::chrono::nanoseconds(e > now ? e - now : 0));
    // The weak pointer lets the connection go away while the wait is pending. The handler runs
    // from the event loop without the lock, so it takes it first.
    zamanlayici.async_wait([w = weak_from_this(), kusak](const asio::error_code& ec) {
        if (ec) return;
        if (auto b = w.lock()) {
            std::lock_guard k(b->uc->m);
            b->zaman_doldu(kusak);
        }
    });
}

// In the closing states the timer marks the end of the waiting period and the connection is
// removed. Otherwise it drives ngtcp2's loss detection and timeouts, then sends whatever these
// produced.
void Baglanti::zaman_doldu(std::uint64_t kusak) {
    if (kusak != zaman_kusagi) return;
    kurulu_an = UINT64_MAX;
    if (durum == Durum::kapaniyor || durum == Durum::suzuluyor) {
        sil();
        return;
    }
    if (durum == Durum::bitti) return;
    ngtcp2_tstamp now = simdi_ns();
    if (now >= ngtcp2_conn_get_expiry(conn)) {
        int rv = ngtcp2_conn_handle_expiry(conn, now);
        if (rv != 0) {
            hata_ile_kapat(rv);
            return;
        }
    }
    paketleri_yaz();
    zamanlayici_kur();
}

namespace {
// A stopped io_context may be tearing down: its waiting operations are gone, so nobody is
// left to wake (a handle dropped from a destroyed coroutine frame gets here).
bool durmus(const asio::any_io_executor& ex) {
    // Another kind of executor gives a null target and counts as running.
    auto* io = ex.target<asio::io_context::executor_type>();
    return io && io->context().stopped();
}
}  // namespace

// Wakes the operations waiting on this connection so that they find `kapanis` set, which is why it
// must be stored before this call.
void Baglanti::herkesi_uyandir() {
    if (durmus(ex)) return;
    for (auto& [id, a] : akislar) {
        a->okunabilir.bildir();
        a->yazilabilir.bildir();
        a->bitti.bildir();
    }
    for (auto& a : yazma_bekleyenler) a->yazilabilir.bildir();
    for (Bildirim* b : {&gelen_cift_b, &gelen_tek_b, &kredi_cift, &kredi_tek, &dg_geldi, &el_sikisma_b, &kapandi_b})
        b->bildir();
}

// The common entry to closing and draining. The reason is stored before anyone is woken, and the
// raised generation disarms a pending ngtcp2 deadline: from here on the timer only waits to call
// sil.
void Baglanti::kapanisa_gec(KapanisBilgisi k, Durum d) {
    kapanis = std::move(k);
    durum = d;
    herkesi_uyandir();
    // Closing and draining last three PTOs, then the connection ids are forgotten.
    std::uint64_t kusak = ++zaman_kusagi;
    kurulu_an = UINT64_MAX;
    zamanlayici.expires_after(std::chrono::nanoseconds(3 * ngtcp2_conn_get_pto(conn)));
    zamanlayici.async_wait([w = weak_from_this(), kusak](const asio::error_code& ec) {
        if (ec) return;
        if (auto b = w.lock()) {
            std::lock_guard kl(b->uc->m);
            b->zaman_doldu(kusak);
        }
    });
}

// If ngtcp2 produces no packet, kapanis_paketi stays empty and paket_al answers the peer with
// nothing.
void Baglanti::kapanis_paketi_gonder(const ngtcp2_connection_close_error& ce) {
    if (uc->kapali) return;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, uc->tampon.data(), uc->tampon.size(), &ce,
                                                        simdi_ns());
    if (n > 0) {
        // Kept to answer the peer's further packets while closing.
        kapanis_paketi.assign(uc->tampon.data(), uc->tampon.data() + n);
        paket_gonder(kapanis_paketi.data(), kapanis_paketi.size());
    }
}

// The first close wins; later calls change nothing. tur affects only the local record, since the
// peer is sent an application close in each case.
void Baglanti::kapat_yerel(std::uint64_t kod, std::string_view neden, KapanisBilgisi::Tur tur) {
    if (kapanis) return;
    ngtcp2_connection_close_error ce;
    ngtcp2_connection_close_error_set_application_error(&ce, kod, reinterpret_cast<const std::uint8_t*>(neden.data()),
                                                         neden.size());
    kapanis_paketi_gonder(ce);
    kapanisa_gec(KapanisBilgisi{tur, false, kod, std::string(neden)}, Durum::kapaniyor);
}

namespace {
std::string tasima_hatasi_metni(std::uint64_t kod) {
    // QUIC carries TLS alerts as error codes 0x100 to 0x1FF; 0x178, for example, is alert 120.
    if (kod >= 0x100 && kod <= 0x1FF) return "TLS uyarısı " + std::to_string(kod - 0x100);
    return {};
}
}  // namespace

// Turns an ngtcp2 error into one of three endings: draining after the peer's close, silent
// removal, or a close packet from this end followed by the closing period.
void Baglanti::hata_ile_kapat(int liberr) {
    if (kapanis) return;
    // The peer has closed, so its code and reason are taken over and nothing is sent back.
    if (liberr == NGTCP2_ERR_DRAINING) {
        const ngtcp2_connection_close_error* ce = nullptr;
        ngtcp2_connection_close_error e;
        ngtcp2_conn_get_connection_close_error(conn, &e);
        ce = &e;
        KapanisBilgisi k;
        k.uzaktan = true;
        k.kod = ce->error_code;
        k.neden.assign(reinterpret_cast<const char*>(ce->reason), ce->reason ? ce->reasonlen : 0);
        k.tur = ce->type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? KapanisBilgisi::Tur::uygulama
                                                                               : KapanisBilgisi::Tur::tasima;
        if (k.tur == KapanisBilgisi::Tur::tasima && k.neden.empty()) k.neden = tasima_hatasi_metni(k.kod);
        kapanisa_gec(std::move(k), Durum::suzuluyor);
        return;
    }
    // Nothing is sent and no waiting period follows. The reason is stored before the waiters wake,
    // and sil comes last because it takes the connection out of the tables.
    if (liberr == NGTCP2_ERR_IDLE_CLOSE || liberr == NGTCP2_ERR_HANDSHAKE_TIMEOUT || liberr == NGTCP2_ERR_DROP_CONN) {
        kapanis = KapanisBilgisi{liberr == NGTCP2_ERR_DROP_CONN ? KapanisBilgisi::Tur::tasima
                                                                : KapanisBilgisi::Tur::zaman_asimi,
                                 false, 0, ngtcp2_strerror(liberr)};
        herkesi_uyandir();
        sil();
        return;
    }
    ngtcp2_connection_close_error ce;
    if (liberr == NGTCP2_ERR_CRYPTO)
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ce, ngtcp2_conn_get_tls_alert(conn), nullptr, 0);
    else
        ngtcp2_connection_close_error_set_transport_error_liberr(&ce, liberr, nullptr, 0);
    kapanis_paketi_gonder(ce);
    // ngtcp2 knows the ALPN mismatch only as a failed callback, so the flag set in
    // cb_handshake_completed picks a clearer text.
    std::string neden = alpn_hatasi ? "ALPN uyuşmadı" : ngtcp2_strerror(liberr);
    if (std::string t = tasima_hatasi_metni(ce.error_code); !t.empty()) neden += ", " + t;
    kapanisa_gec(KapanisBilgisi{KapanisBilgisi::Tur::tasima, false, ce.error_code, neden}, Durum::kapaniyor);
}

// Takes the connection out of the endpoint; calling it again does nothing. Handles may still hold
// the object, whose `kapanis` stays readable.
void Baglanti::sil() {
    if (durum == Durum::bitti && cidler.empty()) return;
    durum = Durum::bitti;
    ++zaman_kusagi;
    asio::error_code ec;
    zamanlayici.cancel();
    auto ben = shared_from_this();  // the tables may hold the last references
    for (auto& c : cidler) {
        // An entry is erased only while it still points to this connection.
        auto it = uc->cid_tablosu.find(c);
        if (it != uc->cid_tablosu.end() && it->second.get() == this) uc->cid_tablosu.erase(it);
    }
    cidler.clear();
    uc->cikar(this);
    hazir.clear();
    engelliler.clear();
}

namespace {

// ngtcp2 announces the new id to the peer, which may use it from then on, so it is entered in the
// table before it goes out.
int cb_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* jeton, std::size_t n, void* u) {
    auto& b = B(u);
    rastgele(cid->data, n);
    cid->datalen = n;
    rastgele(jeton, NGTCP2_STATELESS_RESET_TOKENLEN);
    auto k = cid_anahtari(cid->data, n);
    b.uc->cid_tablosu[k] = b.shared_from_this();
    b.cidler.push_back(std::move(k));
    return 0;
}

int cb_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* u) {
    auto& b = B(u);
    auto k = cid_anahtari(cid->data, cid->datalen);
    auto it = b.uc->cid_tablosu.find(k);
    if (it != b.uc->cid_tablosu.end() && it->second.get() == &b) b.uc->cid_tablosu.erase(it);
    std::erase(b.cidler, k);
    return 0;
}

// The protocol check comes before the connection counts as open. An error returned here comes back
// from ngtcp2_conn_read_pkt, and paket_al passes it to hata_ile_kapat.
int cb_handshake_completed(ngtcp2_conn*, void* u) {
    auto& b = B(u);
    gnutls_datum_t d{};
    if (gnutls_alpn_get_selected_protocol(b.tls, &d) != 0 ||
        std::string_view(reinterpret_cast<const char*>(d.data), d.size) != b.alpn_beklenen) {
        b.alpn_hatasi = true;
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    b.durum = Baglanti::Durum::acik;
    if (b.sunucu) {
        // A server connection reaches kabul only now, so unfinished handshakes are not handed out.
        b.uc->kabul_kuyrugu.push_back(b.shared_from_this());
        b.uc->kabul_b.bildir();
    } else {
        b.el_sikisma_b.bildir();
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- endpoint

void Uc::ham_gonder(const std::uint8_t* p, std::size_t n, const Adres& kime) {
    if (kapali) return;
    // Packets already waiting go first, which keeps the sending order.
    if (!bekleyen_paketler.empty()) {
        bekleyen_paketler.emplace_back(Baytlar(p, p + n), kime);
        return;
    }
    int fd = soket.native_handle();
    ssize_t r = bagli ? ::send(fd, p, n, MSG_DONTWAIT)
                      : ::sendto(fd, p, n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&kime.ss), kime.uzunluk);
    if (r >= 0) return;
    // A full buffer is temporary, so the packet is queued. It has to be copied, because p may
    // point into the shared buffer that the next packet overwrites.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
        bekleyen_paketler.emplace_back(Baytlar(p, p + n), kime);
        bekleyenleri_gonder();
    }
    // Other errors (unreachable address...) lose the packet; QUIC's loss recovery deals with it.
}

// Sends queued packets until the socket refuses again, then waits for it to become writable. Any
// other error drops the packet at the front.
void Uc::bekleyenleri_gonder() {
    int fd = soket.native_handle();
    while (!bekleyen_paketler.empty()) {
        auto& [p, kime] = bekleyen_paketler.front();
        ssize_t r = bagli ? ::send(fd, p.data(), p.size(), MSG_DONTWAIT)
                          : ::sendto(fd, p.data(), p.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&kime.ss),
                                     kime.uzunluk);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) break;
        bekleyen_paketler.pop_front();
    }
    if (bekleyen_paketler.empty()) {
        // Every connection may have been held back by the full socket.
        for (auto& b : baglantilar) b->gonderim_iste();
        return;
    }
    // One wait at a time is enough, as its handler works through the whole queue.
    if (gonderim_bekliyor) return;
    gonderim_bekliyor = true;
    soket.async_wait(udp::socket::wait_write, [w = weak_from_this()](const asio::error_code& ec) {
        auto u = w.lock();
        if (!u) return;
        std::lock_guard k(u->m);
        u->gonderim_bekliyor = false;
        if (ec || u->kapali) return;
        u->bekleyenleri_gonder();
    });
}

// Posts one flush however many connections ask before it runs. Posting also moves the writing out
// of ngtcp2's callbacks.
void Uc::bosaltma_planla() {
    if (bosaltma_planli) return;
    bosaltma_planli = true;
    asio::post(ex, [w = weak_from_this()] {
        auto u = w.lock();
        if (!u) return;
        std::lock_guard k(u->m);
        u->bosaltma_planli = false;
        u->kirlileri_bosalt();
    });
}

void Uc::kirlileri_bosalt() {
    while (!kirliler.empty()) {
        // The list is moved out because writing may add entries to kirliler.
        auto liste = std::move(kirliler);
        kirliler.clear();
        for (auto& b : liste) {
            // Cleared before writing; otherwise a request made by paketleri_yaz itself would be
            // lost.
            b->kirli = false;
            b->paketleri_yaz();
            b->zamanlayici_kur();
        }
        // With the socket full, more writing would only lengthen the queue. bekleyenleri_gonder
        // marks the connections again when it has emptied it.
        if (!bekleyen_paketler.empty()) break;
        // A connection that gave others a turn is dirty again: leave it to the next round.
        if (!kirliler.empty()) {
            bosaltma_planli = false;
            bosaltma_planla();
            break;
        }
    }
}

void Uc::cikar(Baglanti* b) {
    std::erase_if(baglantilar, [b](const auto& x) { return x.get() == b; });
    std::erase_if(kabul_kuyrugu, [b](const auto& x) { return x.get() == b; });
}

// Opens a server connection for the first packet of an unknown peer. What ngtcp2_accept does not
// recognise as such a packet is ignored.
void Uc::yeni_sunucu_baglantisi(const std::uint8_t* p, std::size_t n, const Adres& kimden) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, p, n) != 0) return;
    auto b = std::make_shared<Baglanti>(shared_from_this(), true, sunucu->ayarlar, ex);
    b->yerel = Adres::den(yerel);
    b->uzak = kimden;
    b->alpn_beklenen = sunucu->tls->alpn;
    ngtcp2_cid scid;
    scid.datalen = CID_UZUNLUGU;
    rastgele(scid.data, scid.datalen);
    // A failed setup costs only this packet: nothing has been registered yet, so dropping `b`
    // leaves no trace.
    try {
        b->kur_ngtcp2(&hd.scid, &scid, hd.version, &hd.dcid, sunucu->tls->kimlik);
    } catch (const Hata&) {
        return;
    }
    // Until the client learns the new id it keeps using the destination id it made up itself, so
    // both must lead to this connection.
    for (const ngtcp2_cid* c : {static_cast<const ngtcp2_cid*>(&hd.dcid), static_cast<const ngtcp2_cid*>(&scid)}) {
        auto k = cid_anahtari(c->data, c->datalen);
        cid_tablosu[k] = b;
        b->cidler.push_back(std::move(k));
    }
    baglantilar.push_back(b);
    // The packet that opened the connection still has to be processed by it.
    b->paket_al(p, n, kimden);
}

// Sorts a received packet: an unsupported version is answered with the supported one, a known id
// goes to its connection, and a server takes the rest as possible new connections.
void Uc::datagram_isle(const std::uint8_t* p, std::size_t n, const Adres& kimden) {
    if (n == 0) return;
    ngtcp2_version_cid vc;
    int rv = ngtcp2_pkt_decode_version_cid(&vc, p, n, CID_UZUNLUGU);
    if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
        if (!sunucu) return;
        std::uint32_t surum = NGTCP2_PROTO_VER_V1;
        std::uint8_t r;
        rastgele(&r, 1);
        // The ids are swapped, so that the packet's source becomes the destination of the answer.
        ngtcp2_ssize m = ngtcp2_pkt_write_version_negotiation(tampon.data(), tampon.size(), r, vc.scid, vc.scidlen,
                                                              vc.dcid, vc.dcidlen, &surum, 1);
        if (m > 0) ham_gonder(tampon.data(), static_cast<std::size_t>(m), kimden);
        return;
    }
    if (rv != 0) return;  // not QUIC (relay keep-alives, garbage)
    auto it = cid_tablosu.find(cid_anahtari(vc.dcid, vc.dcidlen));
    if (it != cid_tablosu.end()) {
        // The copy keeps the connection alive if paket_al removes it from the table.
        auto b = it->second;
        b->paket_al(p, n, kimden);
        return;
    }
    // The top bit marks a long header, which a connection's first packet has. Short-header packets
    // with an unknown id are ignored.
    if (sunucu && (p[0] & 0x80)) yeni_sunucu_baglantisi(p, n, kimden);
}

// Closes the connections, then the socket. The close packets must go out before kapali is set,
// because ham_gonder refuses afterwards. A second call returns at once.
void Uc::kapat() {
    std::lock_guard k(m);
    if (kapali) return;
    // A copy, since sil removes entries from baglantilar during the loop.
    auto liste = baglantilar;
    for (auto& b : liste) {
        b->kapat_yerel(0, "", KapanisBilgisi::Tur::yerel);
        b->sil();
    }
    kapali = true;
    cid_tablosu.clear();
    baglantilar.clear();
    kabul_kuyrugu.clear();
    kirliler.clear();
    bekleyen_paketler.clear();
    asio::error_code ec;
    soket.close(ec);
    if (!durmus(ex)) kabul_b.bildir();
}

namespace {

// Waits for the socket to become readable, then takes a batch. The wait is started under the
// endpoint's lock, like every other use of the socket, so a close from another thread can never
// run into the start of a wait.
void alma_baslat(std::shared_ptr<Uc> u) {
    if (u->kapali) return;
    // The handler's strong reference keeps the endpoint alive as long as it receives. Closing the
    // socket in Uc::kapat aborts the wait and releases it.
    u->soket.async_wait(udp::socket::wait_read, [u](const asio::error_code& ec) {
        std::lock_guard k(u->m);
        if (ec || u->kapali) return;
        const int fd = u->soket.native_handle();
        // One buffer per thread is enough for several endpoints, since each packet is processed
        // before the next read.
        static thread_local std::vector<std::uint8_t> tampon(65536);
        // Take a batch, then answer once for all of it.
        for (int i = 0; i < 64; ++i) {
            Adres a;
            a.uzunluk = sizeof a.ss;
            ssize_t n = ::recvfrom(fd, tampon.data(), tampon.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a.ss),
                                   &a.uzunluk);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                continue;  // an ICMP error reported on a connected socket
            }
            u->datagram_isle(tampon.data(), static_cast<std::size_t>(n), a);
            if (u->kapali) return;
        }
        // Writing only after the batch lets one acknowledgement cover several packets.
        u->kirlileri_bosalt();
        alma_baslat(u);
    });
}

}  // namespace

}  // namespace tasima_ic

// ================================================================ public handles

using namespace tasima_ic;

namespace {

Hata durdurma_hatasi(const Akis& a) {
    return a.durdurma_kodu ? akis_hatasi("akış durduruldu", *a.durdurma_kodu) : Hata("akış durduruldu");
}

// Waits for `b` unless the connection closed, in which case the close is thrown (and passed on
// to the next waiter of the same wake-up).
void kapanis_firlat(Baglanti& b, Bildirim& bil) {
    if (b.kapanis) {
        bil.bildir();
        throw Hata(b.kapanis->metin());
    }
}

}  // namespace

// Returns as soon as some data is there, and 0 only at the end of the stream or for an empty
// hedef. Buffered data and a received end are still delivered after the connection closed, but a
// reset or a stop takes precedence over them.
asio::awaitable<std::size_t> QuicAkisi::oku(std::span<std::uint8_t> hedef) {
    // The coroutine keeps its own reference, so the stream's state outlives the handle while this
    // waits.
    auto t = t_;
    if (!t) throw Hata("akış yok");
    Baglanti& b = *t->bs->b;
    Akis& a = *t->a;
    if (hedef.empty()) co_return 0;
    for (;;) {
        {
            // The lock ends before co_await. Held across a suspension it would block the other
            // users of the endpoint, and the coroutine might resume on another thread.
            std::lock_guard k(b.uc->m);
            if (!a.okur) throw Hata("akış okunamaz");
            if (a.sifirlama_kodu) {
                a.sona_okundu = true;
                b.kredi_denetle(a);
                throw akis_hatasi("akış sıfırlandı", *a.sifirlama_kodu);
            }
            if (a.durduruldu) throw Hata("akış durduruldu");
            if (!a.gelen.empty()) {
                std::size_t n = 0;
                while (n < hedef.size() && !a.gelen.empty()) {
                    auto& c = a.gelen.front();
                    std::size_t al = std::min(hedef.size() - n, c.size() - a.gelen_bas);
                    std::memcpy(hedef.data() + n, c.data() + a.gelen_bas, al);
                    n += al;
                    a.gelen_bas += al;
                    if (a.gelen_bas == c.size()) {
                        a.gelen.pop_front();
                        a.gelen_bas = 0;
                    }
                }
                if (!b.kapanis && !a.kapandi) {
                    // Both the stream's and the connection's window grow by the n bytes consumed.
                    // Without this the peer would stall after one window of data.
                    ngtcp2_conn_extend_max_stream_offset(b.conn, a.id, n);
                    ngtcp2_conn_extend_max_offset(b.conn, n);
                    b.gonderim_iste();
                }
                co_return n;
            }
            if (a.fin_geldi) {
                // A reader has now seen the end, which may allow the peer a new stream.
                a.sona_okundu = true;
                b.kredi_denetle(a);
                co_return 0;
            }
            kapanis_firlat(b, a.okunabilir);
        }
        // A wake-up only means that something changed, so the loop checks the conditions anew.
        co_await a.okunabilir.bekle();
    }
}

asio::awaitable<Baytlar> QuicAkisi::sona_kadar_oku(std::size_t sinir) {
    Baytlar sonuc;
    std::uint8_t parca[16384];
    for (;;) {
        std::size_t n = co_await oku(std::span<std::uint8_t>(parca, sizeof parca));
        if (n == 0) co_return sonuc;
        // Checked before appending, so the result never exceeds sinir. With a limit of 20000,
        // reads of 16384 and 3616 bytes pass and one more byte throws.
        if (sonuc.size() + n > sinir) throw Hata("akış çok uzun");
        sonuc.insert(sonuc.end(), parca, parca + n);
    }
}

// Returns once all of veri is copied into the send buffer, not when it is sent or acknowledged. A
// failure midway leaves the earlier pieces queued.
asio::awaitable<void> QuicAkisi::yaz(std::span<const std::uint8_t> veri) {
    auto t = t_;
    if (!t) throw Hata("akış yok");
    Baglanti& b = *t->bs->b;
    Akis& a = *t->a;
    std::size_t i = 0;
    while (i < veri.size()) {
        {
            std::lock_guard k(b.uc->m);
            if (!a.yazar) throw Hata("akış yazılamaz");
            if (a.karsi_durdurdu) throw durdurma_hatasi(a);
            if (a.sifirlandi) throw Hata("akış sıfırlandı");
            if (a.fin_istendi) throw Hata("akış bitirildi");
            kapanis_firlat(b, a.yazilabilir);
            std::uint64_t pencere = b.ayarlar.gonderme_penceresi;
            // The window is shared by the connection's streams: with a limit of 1000 and 700
            // buffered, 300 more bytes fit. The comparison keeps the unsigned subtraction from
            // wrapping.
            std::uint64_t bos = b.tampondaki < pencere ? pencere - b.tampondaki : 0;
            if (bos > 0) {
                std::size_t al = static_cast<std::size_t>(std::min<std::uint64_t>({veri.size() - i, bos, PARCA_SINIRI}));
                a.giden.emplace_back(veri.data() + i, veri.data() + i + al);
                a.toplam += al;
                b.tampondaki += al;
                i += al;
                b.hazirla(t->a);
                continue;
            }
            // Registered under the same lock as the check, so that an acknowledgement arriving in
            // between cannot be missed.
            b.yazma_bekleyenler.push_back(t->a);
        }
        co_await a.yazilabilir.bekle();
    }
}

// Only marks the end: buffered data goes first, and paketleri_yaz attaches the finish to the last
// of it. yaz throws from now on.
void QuicAkisi::bitir() {
    if (!t_) return;
    Baglanti& b = *t_->bs->b;
    Akis& a = *t_->a;
    std::lock_guard k(b.uc->m);
    if (!a.yazar || a.fin_istendi || a.sifirlandi || a.karsi_durdurdu || b.kapanis) return;
    a.fin_istendi = true;
    b.hazirla(t_->a);
}

// Waits until the finish was sent and the peer has acknowledged all data, so call bitir first.
asio::awaitable<void> QuicAkisi::bitis_bekle() {
    auto t = t_;
    if (!t) co_return;
    Baglanti& b = *t->bs->b;
    Akis& a = *t->a;
    for (;;) {
        {
            std::lock_guard k(b.uc->m);
            // A reset or fully closed stream has nothing left to wait for, so this returns without
            // an error.
            if (!a.yazar || a.sifirlandi || a.kapandi) co_return;
            if (a.karsi_durdurdu) throw durdurma_hatasi(a);
            if (a.fin_gonderildi && a.onaylanan == a.toplam) co_return;
            kapanis_firlat(b, a.bitti);
        }
        co_await a.bitti.bekle();
    }
}

// Ends sending abruptly: unacknowledged data is given up, and the peer gets kod instead of a
// finish.
void QuicAkisi::sifirla(std::uint64_t kod) {
    if (!t_) return;
    Baglanti& b = *t_->bs->b;
    Akis& a = *t_->a;
    std::lock_guard k(b.uc->m);
    if (!a.yazar || a.sifirlandi || a.karsi_durdurdu || a.kapandi || b.kapanis) return;
    ngtcp2_conn_shutdown_stream_write(b.conn, a.id, kod);
    a.sifirlandi = true;
    b.gonderimi_birak(a);
    b.gonderim_iste();
}

// Asks the peer to stop sending with kod, discards unread data and wakes a waiting reader, whose
// oku then throws. It does nothing once the end has arrived.
void QuicAkisi::durdur(std::uint64_t kod) {
    if (!t_) return;
    Baglanti& b = *t_->bs->b;
    Akis& a = *t_->a;
    std::lock_guard k(b.uc->m);
    if (!a.okur || a.durduruldu || a.fin_geldi || a.sifirlama_kodu || a.kapandi || b.kapanis) return;
    ngtcp2_conn_shutdown_stream_read(b.conn, a.id, kod);
    a.durduruldu = true;
    a.gelen.clear();
    a.gelen_bas = 0;
    a.okunabilir.bildir();
    b.gonderim_iste();
}

void QuicAkisi::oncelik_ata(int oncelik) {
    if (!t_) return;
    Baglanti& b = *t_->bs->b;
    std::lock_guard k(b.uc->m);
    auto& a = t_->a;
    if (a->oncelik == oncelik) return;
    // The stream must leave its old queue before the priority changes, and kuyrukta must be
    // cleared, or hazirla would not enter it under the new one.
    if (a->kuyrukta) {
        auto it = b.hazir.find(a->oncelik);
        if (it != b.hazir.end()) std::erase(it->second, a);
        a->kuyrukta = false;
    }
    a->oncelik = oncelik;
    if (!b.kapanis) b.hazirla(a);
}

int QuicAkisi::oncelik() const {
    if (!t_) return 0;
    std::lock_guard k(t_->bs->b->uc->m);
    return t_->a->oncelik;
}

// Counts bytes not yet sent as well as those sent but unacknowledged.
std::uint64_t QuicAkisi::onaysiz_bayt() const {
    if (!t_) return 0;
    std::lock_guard k(t_->bs->b->uc->m);
    return t_->a->toplam - t_->a->onaylanan;
}

// The id does not change after construction, so no lock is needed.
std::int64_t QuicAkisi::kimlik() const { return t_ ? t_->a->id : -1; }

// ---------------------------------------------------------------- connection handle

QuicAkisi Baglanti::tutamac(std::shared_ptr<BaglantiSahibi> s, std::shared_ptr<Akis> a) {
    return QuicAkisi(std::make_shared<AkisTutucu>(std::move(s), std::move(a)));
}

Baglanti& QuicBaglantisi::ic() const {
    if (!sahip_) throw Hata("bağlantı yok");
    return *sahip_->b;
}

namespace {

// Opens a stream, waiting while the peer's stream limit is used up. The peer learns of the stream
// only when something is sent on it.
asio::awaitable<QuicAkisi> akis_ac(std::shared_ptr<BaglantiSahibi> sahip, bool cift) {
    Baglanti& b = *sahip->b;
    Bildirim& kredi = cift ? b.kredi_cift : b.kredi_tek;
    for (;;) {
        std::shared_ptr<Akis> a;
        {
            std::lock_guard k(b.uc->m);
            kapanis_firlat(b, kredi);
            std::int64_t id = -1;
            int rv = cift ? ngtcp2_conn_open_bidi_stream(b.conn, &id, nullptr)
                          : ngtcp2_conn_open_uni_stream(b.conn, &id, nullptr);
            if (rv == 0) {
                a = b.akis_yeni(id, false);
                // One notification may stand for several new streams, so the wake-up is passed on
                // while credit remains.
                if ((cift ? ngtcp2_conn_get_streams_bidi_left(b.conn) : ngtcp2_conn_get_streams_uni_left(b.conn)) > 0)
                    kredi.bildir();
            } else if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
                throw Hata(std::string("akış açılamadı: ") + ngtcp2_strerror(rv));
            }
        }
        if (a) co_return Baglanti::tutamac(sahip, std::move(a));
        co_await kredi.bekle();
    }
}

// Hands out the peer's streams in the order they were created. Those queued before a close are
// still returned; the close is thrown only when the queue is empty.
asio::awaitable<QuicAkisi> akis_kabul(std::shared_ptr<BaglantiSahibi> sahip, bool cift) {
    Baglanti& b = *sahip->b;
    Bildirim& bil = cift ? b.gelen_cift_b : b.gelen_tek_b;
    auto& kuyruk = cift ? b.gelen_cift : b.gelen_tek;
    for (;;) {
        std::shared_ptr<Akis> a;
        {
            std::lock_guard k(b.uc->m);
            if (!kuyruk.empty()) {
                a = std::move(kuyruk.front());
                kuyruk.pop_front();
                if (!kuyruk.empty()) bil.bildir();
            } else {
                kapanis_firlat(b, bil);
            }
        }
        if (a) co_return Baglanti::tutamac(sahip, std::move(a));
        co_await bil.bekle();
    }
}

}  // namespace

// Not a coroutine itself, so ic() throws at the call rather than at the first await. akis_ac
// receives its own copy of the owner, which keeps the connection open meanwhile.
asio::awaitable<QuicAkisi> QuicBaglantisi::cift_yonlu_ac() { ic(); return akis_ac(sahip_, true); }
asio::awaitable<QuicAkisi> QuicBaglantisi::tek_yonlu_ac() { ic(); return akis_ac(sahip_, false); }
asio::awaitable<QuicAkisi> QuicBaglantisi::cift_yonlu_kabul() { ic(); return akis_kabul(sahip_, true); }
asio::awaitable<QuicAkisi> QuicBaglantisi::tek_yonlu_kabul() { ic(); return akis_kabul(sahip_, false); }

// Queues a datagram without waiting for it to be sent. Above the send buffer's limit the oldest
// queued ones are dropped without notice, so a slow link loses old data instead of delaying new
// data.
void QuicBaglantisi::datagram_gonder(std::span<const std::uint8_t> v) {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    if (b.kapanis) throw Hata(b.kapanis->metin());
    std::size_t az = b.azami_datagram();
    if (az == 0) throw Hata("karşı taraf datagram almıyor");
    if (v.size() > az) throw Hata("datagram çok büyük");
    b.giden_dg.emplace_back(v.begin(), v.end());
    b.giden_dg_bayt += v.size();
    while (b.giden_dg_bayt > b.ayarlar.datagram_gonderme_tamponu && !b.giden_dg.empty()) {
        b.giden_dg_bayt -= b.giden_dg.front().size();
        b.giden_dg.pop_front();
    }
    b.gonderim_iste();
}

asio::awaitable<Baytlar> QuicBaglantisi::datagram_al() {
    // Keeps the connection's state alive while waiting, even if the handle goes away.
    auto sahip = sahip_;
    Baglanti& b = ic();
    for (;;) {
        {
            std::lock_guard k(b.uc->m);
            if (!b.gelen_dg.empty()) {
                Baytlar d = std::move(b.gelen_dg.front());
                b.gelen_dg.pop_front();
                b.gelen_dg_bayt -= d.size();
                // One wake-up may cover several datagrams, so the next reader is called while any
                // remain.
                if (!b.gelen_dg.empty()) b.dg_geldi.bildir();
                co_return d;
            }
            kapanis_firlat(b, b.dg_geldi);
        }
        co_await b.dg_geldi.bekle();
    }
}

std::size_t QuicBaglantisi::azami_datagram() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    return b.azami_datagram();
}

std::chrono::nanoseconds QuicBaglantisi::rtt() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    ngtcp2_conn_stat cs;
    ngtcp2_conn_get_conn_stat(b.conn, &cs);
    return std::chrono::nanoseconds(cs.smoothed_rtt);
}

asio::ip::udp::endpoint QuicBaglantisi::uzak_adres() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    udp::endpoint e = b.uzak.uc();
    // Turns the v4-mapped form used on a dual-stack socket back into plain IPv4.
    if (e.address().is_v6() && e.address().to_v6().is_v4_mapped())
        e = udp::endpoint(asio::ip::make_address_v4(asio::ip::v4_mapped, e.address().to_v6()), e.port());
    return e;
}

std::string QuicBaglantisi::alpn() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    gnutls_datum_t d{};
    if (gnutls_alpn_get_selected_protocol(b.tls, &d) != 0) return {};
    return std::string(reinterpret_cast<const char*>(d.data), d.size);
}

// The DER bytes of the peer's own certificate, which comes first in the chain; empty when it sent
// none.
Baytlar QuicBaglantisi::karsi_sertifika() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    unsigned n = 0;
    const gnutls_datum_t* z = gnutls_certificate_get_peers(b.tls, &n);
    if (!z || n == 0) return {};
    return Baytlar(z[0].data, z[0].data + z[0].size);
}

void QuicBaglantisi::kapat(std::uint64_t kod, std::string_view neden) {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    b.kapat_yerel(kod, neden);
}

asio::awaitable<KapanisBilgisi> QuicBaglantisi::kapanis_bekle() {
    auto sahip = sahip_;
    Baglanti& b = ic();
    for (;;) {
        {
            std::lock_guard k(b.uc->m);
            if (b.kapanis) {
                // Passes the wake-up on, so that others waiting for the close get it too.
                b.kapandi_b.bildir();
                co_return *b.kapanis;
            }
        }
        co_await b.kapandi_b.bekle();
    }
}

std::optional<KapanisBilgisi> QuicBaglantisi::kapanis() const {
    Baglanti& b = ic();
    std::lock_guard k(b.uc->m);
    return b.kapanis;
}

// Derives 32 bytes from the TLS session with its exporter. Both ends of one connection get the
// same value if they use the same label, while another connection gives a different one. The
// handshake must be complete.
std::array<std::uint8_t, 32> tls_disa_aktar(const QuicBaglantisi& baglanti) {
    Baglanti& b = baglanti.ic();
    std::lock_guard k(b.uc->m);
    std::array<std::uint8_t, 32> cikti{};
    int rv = gnutls_prf_rfc5705(b.tls, etiket::DISA_AKTARIM.size(), etiket::DISA_AKTARIM.data(), 0, nullptr,
                                cikti.size(), reinterpret_cast<char*>(cikti.data()));
    if (rv < 0) olumcul(std::string("TLS 1.3 dışa aktarım: ") + gnutls_strerror(rv));
    return cikti;
}

// ---------------------------------------------------------------- endpoint handle

Uc& QuicUcu::ic() const {
    if (!sahip_) throw Hata("uç yok");
    return *sahip_->u;
}

// Starts a handshake and waits until it completes, or throws the reason if the connection closes
// first. The endpoint needs a client configuration.
asio::awaitable<QuicBaglantisi> QuicUcu::baglan(const asio::ip::udp::endpoint& adres) {
    auto sahip = sahip_;
    Uc& u = ic();
    std::shared_ptr<Baglanti> b;
    {
        std::lock_guard k(u.m);
        if (u.kapali) throw Hata("uç kapalı");
        if (!u.istemci) throw Hata("bu uçta istemci yapılandırması yok");
        if (!u.v6 && adres.address().is_v6()) throw Hata("adres bu uçtan kullanılamaz");
        b = std::make_shared<Baglanti>(u.shared_from_this(), false, u.istemci->ayarlar, u.ex);
        b->yerel = Adres::den(u.yerel);
        b->uzak = u.hedef(adres);
        b->alpn_beklenen = u.istemci->tls->alpn;
        ngtcp2_cid dcid, scid;
        dcid.datalen = scid.datalen = CID_UZUNLUGU;
        // The client makes up a first destination id, which the server later replaces with its
        // own. Only scid is registered, since the server's packets carry that one.
        rastgele(dcid.data, dcid.datalen);
        rastgele(scid.data, scid.datalen);
        b->kur_ngtcp2(&dcid, &scid, NGTCP2_PROTO_VER_V1, nullptr, u.istemci->tls->kimlik);
        auto key = cid_anahtari(scid.data, scid.datalen);
        u.cid_tablosu[key] = b;
        b->cidler.push_back(std::move(key));
        u.baglantilar.push_back(b);
        b->gonderim_iste();
    }
    // From here the connection closes if this coroutine is cancelled or fails.
    auto bs = std::make_shared<BaglantiSahibi>(sahip, b);
    for (;;) {
        {
            std::lock_guard k(u.m);
            if (b->durum == Baglanti::Durum::acik) break;
            if (b->kapanis) throw Hata(b->kapanis->metin());
        }
        co_await b->el_sikisma_b.bekle();
    }
    co_return QuicBaglantisi(std::move(bs));
}

// Returns connections whose handshake is complete, oldest first. Those that closed before anyone
// took them are skipped.
asio::awaitable<QuicBaglantisi> QuicUcu::kabul() {
    auto sahip = sahip_;
    Uc& u = ic();
    for (;;) {
        std::shared_ptr<Baglanti> b;
        {
            std::lock_guard k(u.m);
            if (u.kapali) {
                // Passes the wake-up on, so that other waiting kabul calls end as well.
                u.kabul_b.bildir();
                throw Hata("uç kapalı");
            }
            if (!u.sunucu) throw Hata("bu uçta sunucu yapılandırması yok");
            while (!u.kabul_kuyrugu.empty() && !b) {
                b = std::move(u.kabul_kuyrugu.front());
                u.kabul_kuyrugu.pop_front();
                if (b->kapanis) b.reset();
            }
            if (b && !u.kabul_kuyrugu.empty()) u.kabul_b.bildir();
        }
        if (b) co_return QuicBaglantisi(std::make_shared<BaglantiSahibi>(sahip, std::move(b)));
        co_await u.kabul_b.bekle();
    }
}

void QuicUcu::istemci_yapilandirmasi_ata(IstemciYapilandirmasi y) {
    Uc& u = ic();
    std::lock_guard k(u.m);
    u.istemci = std::move(y);
}

void QuicUcu::sunucu_yapilandirmasi_ata(SunucuYapilandirmasi y) {
    Uc& u = ic();
    std::lock_guard k(u.m);
    u.sunucu = std::move(y);
}

asio::ip::udp::endpoint QuicUcu::yerel_adres() const { return ic().yerel; }
asio::any_io_executor QuicUcu::yurutucu() const { return ic().ex; }
void QuicUcu::kapat() { ic().kapat(); }

// ---------------------------------------------------------------- construction

QuicUcu uc_kur(udp::socket soket, std::optional<SunucuYapilandirmasi> sunucu, std::optional<IstemciYapilandirmasi> istemci) {
    if (!soket.is_open()) throw Hata("soket açık değil");
    asio::error_code ec;
    soket.non_blocking(true, ec);
    if (ec) throw Hata("soket ayarlanamadı: " + ec.message());
    // Larger socket buffers keep bulk transfers from losing packets in the kernel.
    soket.set_option(asio::socket_base::receive_buffer_size(4 << 20), ec);
    // A refused size is tolerated: the next call overwrites ec.
    soket.set_option(asio::socket_base::send_buffer_size(4 << 20), ec);
    auto u = std::make_shared<Uc>(std::move(soket));
    u->yerel = u->soket.local_endpoint(ec);
    if (ec) throw Hata("soket adresi okunamadı: " + ec.message());
    u->v6 = u->yerel.protocol() == udp::v6();
    // Succeeds only on a connected socket, on which packets are sent without an address.
    u->soket.remote_endpoint(ec);
    u->bagli = !ec;
    u->sunucu = std::move(sunucu);
    u->istemci = std::move(istemci);
    {
        // alma_baslat expects the lock, and packets may be handled on another thread as soon as
        // the wait has started.
        std::lock_guard k(u->m);
        alma_baslat(u);
    }
    return QuicUcu(std::make_shared<UcSahibi>(std::move(u)));
}

namespace {

udp::socket soket_bagla(asio::any_io_executor ex, const udp::endpoint& adres) {
    udp::socket s(ex);
    asio::error_code ec;
    s.open(adres.protocol(), ec);
    // Lets the IPv6 socket carry IPv4 too, which has to be set before binding. Each step runs only
    // if those before it succeeded, so the first error is the one reported.
    if (!ec && adres.protocol() == udp::v6()) s.set_option(asio::ip::v6_only(false), ec);
    if (!ec) s.bind(adres, ec);
    if (ec) throw Hata("UDP soketi " + adres.address().to_string() + ":" + std::to_string(adres.port()) +
                       " adresine bağlanamadı: " + ec.message());
    return s;
}

}  // namespace

// Port 0 lets the system choose. IPv6 is tried first because that socket serves both families, and
// IPv4 alone is the fallback where IPv6 is not available.
QuicUcu uc_olustur(asio::any_io_executor ex, std::string_view alpn) {
    udp::socket s(ex);
    try {
        s = soket_bagla(ex, udp::endpoint(udp::v6(), 0));
    } catch (const Hata&) {
        s = soket_bagla(ex, udp::endpoint(udp::v4(), 0));
    }
    auto y = istemci_yapilandir(alpn);
    return uc_kur(std::move(s), std::nullopt, std::move(y));
}

QuicUcu oturum_istemci_ucu(asio::any_io_executor ex) { return uc_olustur(std::move(ex), OTURUM_ALPN); }
QuicUcu sinyal_istemci_ucu(asio::any_io_executor ex) { return uc_olustur(std::move(ex), SINYAL_ALPN); }

// Works on a socket that the caller already opened, so its local port is kept. In the client role
// receiving starts before a configuration is set; packets with unknown ids are ignored meanwhile.
QuicUcu cift_yonlu_uc(udp::socket soket, bool sunucu) {
    if (sunucu) {
        auto y = sunucu_yapilandir(OTURUM_ALPN);
        return uc_kur(std::move(soket), std::move(y), std::nullopt);
    }
    auto u = uc_kur(std::move(soket), std::nullopt, std::nullopt);
    u.istemci_yapilandirmasi_ata(istemci_yapilandir(OTURUM_ALPN));
    return u;
}

QuicUcu sunucu_ucu(asio::any_io_executor ex, const udp::endpoint& adres, SunucuYapilandirmasi y) {
    return uc_kur(soket_bagla(std::move(ex), adres), std::move(y), std::nullopt);
}

// Each call makes a new key and certificate, so the endpoint's identity changes with every start.
QuicUcu sunucu_yapilandirmasi(asio::any_io_executor ex, const udp::endpoint& adres) {
    auto y = sunucu_yapilandir(OTURUM_ALPN);
    return sunucu_ucu(std::move(ex), adres, std::move(y));
}

asio::awaitable<QuicBaglantisi> quic_baglan(QuicUcu& uc, const udp::endpoint& adres) {
    co_return co_await uc.baglan(adres);
}

}  // namespace cekirdek
