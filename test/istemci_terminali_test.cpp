// The address book's Remote Desktop and SSH clients as the window hands them to a terminal: the
// real program's `terminalde` wrapper runs real ssh and xfreerdp on a pseudo-terminal (a stand-in
// for x-terminal-emulator built on script(1), whose keyboard the test types on), reports their
// start and failure to the window, and keeps the terminal open after a failure until a key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>

#include <atomic>
#include <deque>
#include <thread>

#include "arayuz/eylem.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uygulama::arayuz;

const std::string NORVU = NORVU_CONNECT;

template <class F>
bool kosul_bekle(F kosul, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return kosul();
}

// A TCP port on loopback where nothing listens (bound once, then released).
std::uint16_t kapali_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// An RDP endpoint on loopback that answers the connection request with TLS and then shows a
// self-signed certificate no client knows.
class SahteRdpSunucusu {
public:
    SahteRdpSunucusu() {
        dinleyici_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(dinleyici_, 4) != 0) return;
        ::getsockname(dinleyici_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        gnutls_certificate_allocate_credentials(&kimlik_);
        gnutls_x509_privkey_t anahtar;
        gnutls_x509_crt_t sertifika;
        gnutls_x509_privkey_init(&anahtar);
        gnutls_x509_privkey_generate(anahtar, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
        gnutls_x509_crt_init(&sertifika);
        gnutls_x509_crt_set_version(sertifika, 3);
        const unsigned char seri[] = {1};
        gnutls_x509_crt_set_serial(sertifika, seri, sizeof seri);
        gnutls_x509_crt_set_dn_by_oid(sertifika, GNUTLS_OID_X520_COMMON_NAME, 0, "norvu-sahte-rdp", 15);
        gnutls_x509_crt_set_issuer_dn_by_oid(sertifika, GNUTLS_OID_X520_COMMON_NAME, 0, "norvu-sahte-rdp", 15);
        gnutls_x509_crt_set_activation_time(sertifika, std::time(nullptr) - 3600);
        gnutls_x509_crt_set_expiration_time(sertifika, std::time(nullptr) + 86400);
        gnutls_x509_crt_set_key(sertifika, anahtar);
        gnutls_x509_crt_sign2(sertifika, sertifika, anahtar, GNUTLS_DIG_SHA256, 0);
        gnutls_certificate_set_x509_key(kimlik_, &sertifika, 1, anahtar);
        gnutls_x509_crt_deinit(sertifika);
        gnutls_x509_privkey_deinit(anahtar);
        is_ = std::thread([this] { calis(); });
    }
    ~SahteRdpSunucusu() {
        ::shutdown(dinleyici_, SHUT_RDWR);
        if (is_.joinable()) is_.join();
        ::close(dinleyici_);
        if (kimlik_) gnutls_certificate_free_credentials(kimlik_);
    }
    std::uint16_t port = 0;
    std::atomic<bool> el_sikisma_basladi{false};

private:
    void calis() {
        for (;;) {
            const int c = ::accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // The client's X.224 connection request (a TPKT), answered with a confirm that chooses TLS.
            unsigned char tpkt[4];
            if (::recv(c, tpkt, 4, MSG_WAITALL) == 4) {
                std::vector<unsigned char> geri(std::max(0, ((tpkt[2] << 8) | tpkt[3]) - 4));
                ::recv(c, geri.data(), geri.size(), MSG_WAITALL);
                const unsigned char onay[] = {0x03, 0x00, 0x00, 0x13, 0x0E, 0xD0, 0x00, 0x00, 0x12, 0x34,
                                              0x00, 0x02, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x00};
                ::send(c, onay, sizeof onay, MSG_NOSIGNAL);
                gnutls_session_t s;
                gnutls_init(&s, GNUTLS_SERVER);
                gnutls_set_default_priority(s);
                gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, kimlik_);
                gnutls_transport_set_int(s, c);
                gnutls_handshake_set_timeout(s, 20000);
                el_sikisma_basladi = true;
                int r;
                do r = gnutls_handshake(s);
                while (r < 0 && !gnutls_error_is_fatal(r));
                // Whatever the client does next, this endpoint has shown its certificate: it ends here.
                gnutls_deinit(s);
            }
            ::close(c);
        }
    }
    int dinleyici_ = -1;
    gnutls_certificate_credentials_t kimlik_ = nullptr;
    std::thread is_;
};

class IstemciTerminali : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) yok; uçbirim sınaması atlandı";
        bin = kok / "bin";
        fs::create_directories(bin);
        klavye = kok / "klavye";
        ::mkfifo(klavye.c_str(), 0600);
        // The test's end of the keyboard; read-write, so that opening it never waits.
        klavye_fd = ::open(klavye.c_str(), O_RDWR | O_CLOEXEC);
        ekran = kok / "ekran.txt";
        // -T TITLE -e PROGRAM ARGS…: the rest runs on a pseudo-terminal, its screen copied to a file.
        const fs::path terminal = bin / "x-terminal-emulator";
        std::ofstream(terminal) << "#!/bin/sh\n"
                                   "echo $$ > '" << (kok / "terminal.pid").string() << "'\n"
                                   "shift 3\n"
                                   "komut=''\n"
                                   "for a in \"$@\"; do komut=\"$komut '$(printf %s \"$a\" | sed \"s/'/'\\\\\\\\''/g\")'\"; done\n"
                                   "exec /usr/bin/script -q -f -e -c \"$komut\" '" << ekran.string() << "' < '" << klavye.string()
                                << "' > /dev/null 2>&1\n";
        fs::permissions(terminal, fs::perms::owner_all);
        ayarla("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        goruntuleyici_programi_koy(NORVU);
        kanal = std::make_shared<OlayKanali>(io.get_executor());
        bildir = IstemciBildirimi{1, kanal, std::make_shared<Baglam>()};
    }
    void TearDown() override {
        goruntuleyici_programi_koy(std::nullopt);
        if (const auto pid = terminal_pid(); pid > 0) ::kill(pid, SIGKILL);
        if (klavye_fd >= 0) ::close(klavye_fd);
        VeriOrtami::TearDown();
    }
    pid_t terminal_pid() {
        const std::string s = oku(kok / "terminal.pid");
        return s.empty() ? -1 : pid_t(std::stol(s));
    }
    bool terminal_calisiyor() {
        const pid_t p = terminal_pid();
        return p > 0 && ::kill(p, 0) == 0 && oku("/proc/" + std::to_string(p) + "/stat").find(") Z") == std::string::npos;
    }
    void yaz_klavyeye(std::string_view s) { (void)!::write(klavye_fd, s.data(), s.size()); }
    bool ekranda(std::string_view s, std::chrono::milliseconds sinir = 20s) {
        return kosul_bekle([&] { return oku(ekran).find(s) != std::string::npos; }, sinir);
    }
    // The first event of that kind; the others wait their turn (both may be in by the first look).
    template <class T>
    std::optional<T> olay(std::chrono::milliseconds sinir = 20s) {
        std::optional<T> r;
        kosul_bekle(
            [&] {
                while (auto o = kanal->hemen_al()) gelenler.push_back(std::move(*o));
                for (auto i = gelenler.begin(); i != gelenler.end(); ++i)
                    if (auto* v = std::get_if<T>(&*i)) {
                        r = *v;
                        gelenler.erase(i);
                        return true;
                    }
                return false;
            },
            sinir);
        return r;
    }
    asio::io_context io;
    std::shared_ptr<OlayKanali> kanal;
    std::deque<decltype(kanal->hemen_al())::value_type> gelenler;
    IstemciBildirimi bildir;
    fs::path bin, klavye, ekran;
    int klavye_fd = -1;
};

TEST_F(IstemciTerminali, AFailedSshShowsItsErrorAndTheTerminalWaitsForAKey) {
    if (::access("/usr/bin/ssh", X_OK) != 0) GTEST_SKIP() << "ssh yok; SSH sınaması atlandı";
    const std::uint16_t port = kapali_port();
    ASSERT_FALSE(ssh_ac("127.0.0.1", port, std::nullopt, bildir));
    ASSERT_TRUE(olay<IstemciBasladi>()) << oku(ekran);
    const auto bitti = olay<IstemciBitti>();
    ASSERT_TRUE(bitti) << oku(ekran);
    ASSERT_TRUE(bitti->hata);
    EXPECT_NE(bitti->hata->find("port " + std::to_string(port)), std::string::npos) << *bitti->hata;
    // The error stays readable until a key is pressed.
    ASSERT_TRUE(ekranda("Kapatmak için bir tuşa basın")) << oku(ekran);
    EXPECT_TRUE(terminal_calisiyor());
    yaz_klavyeye("x");
    EXPECT_TRUE(kosul_bekle([&] { return !terminal_calisiyor(); }, 10s)) << oku(ekran);
}

TEST_F(IstemciTerminali, RemoteDesktopAsksAboutAnUnknownCertificateOnItsTerminal) {
    if (::access("/usr/bin/xfreerdp", X_OK) != 0) GTEST_SKIP() << "xfreerdp yok; Uzak Masaüstü sınaması atlandı";
    XVFB_GEREKLI(x, "1280x800x24");
    SahteRdpSunucusu sunucu;
    ASSERT_NE(sunucu.port, 0);
    ASSERT_FALSE(rdp_ac("127.0.0.1", sunucu.port, std::string("ali"), bildir));
    ASSERT_TRUE(olay<IstemciBasladi>()) << oku(ekran);
    // xfreerdp asks on the terminal, where the user can read the certificate and answer.
    ASSERT_TRUE(ekranda("Do you trust the above certificate?", 30s)) << oku(ekran);
    yaz_klavyeye("N\n");
    const auto bitti = olay<IstemciBitti>(30s);
    ASSERT_TRUE(bitti) << oku(ekran);
    EXPECT_TRUE(bitti->hata) << oku(ekran);
    ASSERT_TRUE(ekranda("Kapatmak için bir tuşa basın")) << oku(ekran);
    yaz_klavyeye("x");
    EXPECT_TRUE(kosul_bekle([&] { return !terminal_calisiyor(); }, 10s)) << oku(ekran);
}

}  // namespace
