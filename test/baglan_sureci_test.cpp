// The windowed viewer `baglan` against a real host process on the synthetic screen, in a private
// X server: the composed window's picture, mouse and keys through XTest arriving at the host's
// test sink, the toolbar's end button, and a download through the file panel.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "arac_cubugu/arac_cubugu.hpp"
#include "arac_cubugu/yazi.hpp"
#include "goruntuleyici/pencere_resmi.hpp"
#include "kimlik/kimlik.hpp"
#include "oturum/oturum.hpp"
#include "goruntu/yakalama.hpp"
#include "sistem/test/destek/atla.hpp"
#include "test/destek/host_afisi.hpp"
#include "test/destek/sinyal_sureci.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: X11's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "sistem/test/destek/x_pencere.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_surec::afis_oku;
using test_surec::Ortam;
using test_surec::Surec;

const std::string NORVU = NORVU_CONNECT;

struct Ppm {
    std::uint32_t genislik = 0, yukseklik = 0;
    std::vector<unsigned char> p;
    std::uint32_t renk(std::uint32_t x, std::uint32_t y) const {
        const unsigned char* q = &p[(std::size_t(y) * genislik + x) * 3];
        return std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2];
    }
};

// The whole file, once it has been written completely.
std::optional<Ppm> ppm_bekle(const fs::path& yol, std::chrono::milliseconds sinir) {
    std::optional<Ppm> r;
    sinama::bekle(
        [&] {
            std::ifstream f(yol, std::ios::binary);
            std::string tur;
            int azami = 0;
            Ppm p;
            if (f >> tur >> p.genislik >> p.yukseklik >> azami && tur == "P6" && azami == 255 && f.get() == '\n') {
                p.p.resize(std::size_t(p.genislik) * p.yukseklik * 3);
                if (f.read(reinterpret_cast<char*>(p.p.data()), std::streamsize(p.p.size()))) r = std::move(p);
            }
            return r.has_value();
        },
        sinir, {}, 100ms);
    return r;
}

// A client of the test's X server that finds the viewer's window and drives it with XTest.
class XIstemci {
public:
    XIstemci() : d_(XOpenDisplay(nullptr)) {}
    ~XIstemci() {
        if (d_) XCloseDisplay(d_);
    }
    bool hazir() const { return d_ != nullptr; }

    // The root position of a mapped top-level window whose title begins with `on_ek`.
    std::optional<std::pair<int, int>> pencere_bul(const std::string& on_ek, std::chrono::milliseconds sinir) {
        const auto w = sinama::pencere_bul(d_, [&](const std::string& b) { return b.starts_with(on_ek); }, sinir);
        if (!w) return std::nullopt;
        int x = 0, y = 0;
        Window c;
        XTranslateCoordinates(d_, *w, DefaultRootWindow(d_), 0, 0, &x, &y, &c);
        return std::pair(x, y);
    }
    void git(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XFlush(d_);
    }
    void dugme(unsigned tus, bool basili) {
        XTestFakeButtonEvent(d_, tus, basili, CurrentTime);
        XFlush(d_);
    }
    void tikla(int x, int y) {
        git(x, y);
        // The window sees the pointer arrive before the press.
        std::this_thread::sleep_for(100ms);
        dugme(1, true);
        dugme(1, false);
    }
    void tus(KeySym k, bool basili) {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), basili, CurrentTime);
        XFlush(d_);
    }

private:
    Display* d_;
};

class BaglanSureci : public VeriOrtami {
protected:
    void SetUp() override {
        VeriOrtami::SetUp();
        ayarla("NORVU_SUNUCU", std::nullopt);
        ayarla("NORVU_EKRAN_KAYDET", std::nullopt);
        ayarla("NORVU_DOSYALAR", std::nullopt);
        x_ = std::make_unique<sinama::Xvfb>("1600x1000x24");
        if (!x_->hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    }
    void TearDown() override {
        x_.reset();
        VeriOrtami::TearDown();
    }
    std::unique_ptr<Surec> host() {
        // The host's screen is the synthetic one; the display gives it the viewer's keyboard layout.
        return std::make_unique<Surec>(
            std::vector<std::string>{NORVU, "host", "--sentetik", "--sinama", "--port", "0", "--sunucu-yok"});
    }
    std::unique_ptr<Surec> baglan(const test_surec::Afis& a, Ortam ek = {}) {
        ek["LOCALAPPDATA"] = (kok / "izleyici").string();
        ek["NORVU_EKRAN_KAYDET"] = dokum().string();
        return std::make_unique<Surec>(std::vector<std::string>{NORVU, "baglan", "127.0.0.1:" + std::to_string(a.port),
                                                                "--sifre", a.sifre, "--sunucu-yok"},
                                       ek);
    }
    fs::path dokum() const { return kok / "pencere.ppm"; }
    // The host's next input line, skipping others.
    static std::optional<std::string> girdi_satiri(Surec& h, std::chrono::milliseconds sinir = 60s) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            auto l = h.cikti_satiri(std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now()));
            if (!l) return std::nullopt;
            if (l->starts_with("[sınama] girdi: ")) return l->substr(std::string("[sınama] girdi: ").size());
        }
        return std::nullopt;
    }

    std::unique_ptr<sinama::Xvfb> x_;
};

int kanal_farki(std::uint32_t a, std::uint32_t b) {
    int f = 0;
    for (int k = 0; k < 24; k += 8) f = std::max(f, std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)));
    return f;
}

TEST_F(BaglanSureci, TheWindowShowsTheToolbarAndTheHostsScreenAndSendsInputBack) {
    auto h = host();
    auto a = afis_oku(*h);
    ASSERT_TRUE(a) << h->tum_hata(1s);
    auto v = baglan(*a);
    auto baglandi = v->bekle(std::regex("@baglandi (\\d+) (.+)"), 60s);
    ASSERT_TRUE(baglandi) << v->tum_hata(1s);
    EXPECT_EQ(std::stoul((*baglandi)[1].str()), a->numara);
    EXPECT_TRUE(v->bekle(std::regex("@yol IP ile doğrudan"), 60s));

    // The composed window: 1280 × 760, the bar's 40 rows on top, the 1280 × 720 frame right below.
    auto r = ppm_bekle(dokum(), 60s);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->genislik, 1280u);
    ASSERT_EQ(r->yukseklik, 760u);
    EXPECT_EQ(r->renk(4, 2), uygulama::renk::ZEMIN);
    EXPECT_EQ(r->renk(700, 30), uygulama::renk::ZEMIN);
    std::size_t uzak = 0;
    for (std::uint32_t y = 0; y < 720; y += 4)
        for (std::uint32_t x = 0; x < 1280; x += 4) {
            const std::uint32_t beklenen = 90u << 16 | std::uint32_t(y * 255 / 720) << 8 | std::uint32_t(x * 255 / 1280);
            uzak += kanal_farki(r->renk(x, y + 40), beklenen) > 40;
        }
    // Only the moving white square (120 × 120 of 1280 × 720) may differ.
    EXPECT_LT(uzak, 2u * 30 * 30) << "the frame is not the synthetic screen fitted under the bar";

    XIstemci x;
    ASSERT_TRUE(x.hazir());
    auto konum = x.pencere_bul("Norvu Vezarov — ", 60s);
    ASSERT_TRUE(konum);
    const auto [wx, wy] = *konum;

    // The test sink prints no pointer moves; the mapping has its own tests.
    x.git(wx + 640, wy + 40 + 360);
    std::this_thread::sleep_for(200ms);
    x.dugme(3, true);
    x.dugme(3, false);
    EXPECT_EQ(girdi_satiri(*h), "FareTus { tus: 1, basili: true }");
    EXPECT_EQ(girdi_satiri(*h), "FareTus { tus: 1, basili: false }");
    // Both ends have one keyboard layout: the key goes as its scan code.
    x.tus(XK_a, true);
    x.tus(XK_a, false);
    EXPECT_EQ(girdi_satiri(*h), "Tus { scancode: 30, genis: false, basili: true }");
    EXPECT_EQ(girdi_satiri(*h), "Tus { scancode: 30, genis: false, basili: false }");
    x.tus(XK_Right, true);
    x.tus(XK_Right, false);
    EXPECT_EQ(girdi_satiri(*h), "Tus { scancode: 77, genis: true, basili: true }");
    EXPECT_EQ(girdi_satiri(*h), "Tus { scancode: 77, genis: true, basili: false }");

    // "Bitir" at the bar's right end closes the viewer; the host sees the session end, and the
    // viewer says so as it does for any other end.
    x.tikla(wx + 1245, wy + 20);
    EXPECT_EQ(v->bitis(60s), 0) << v->tum_hata(1s);
    EXPECT_EQ(v->tum_hata(), "Bağlantı bitti: kapatıldı\n");
    EXPECT_TRUE(h->bekle(std::regex("Bağlantı bitti")));
}

TEST_F(BaglanSureci, TheTitleIsWholeInEveryPropertyThatNamesTheWindow) {
    // A host that never answers: the window shows its first title while it waits.
    asio::io_context io;
    asio::ip::udp::socket sessiz(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::string hedef = "127.0.0.1:" + std::to_string(sessiz.local_endpoint().port());
    Surec v({NORVU, "baglan", hedef, "--sifre", "x", "--sunucu-yok"}, {{"LOCALAPPDATA", (kok / "izleyici").string()}});
    const std::string baslik = "Norvu Vezarov — " + hedef + " bağlanıyor…";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    const auto w = sinama::pencere_bul(d, [&](const std::string& b) { return b == baslik; }, 60s);
    XCloseDisplay(d);
    ASSERT_TRUE(w) << v.tum_hata(1s);
    // As a window list reads them: xprop decodes each property by its type.
    for (const char* ozellik : {"WM_NAME", "WM_ICON_NAME", "_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
        Surec xprop({"/usr/bin/xprop", "-id", std::to_string(*w), ozellik}, {{"LC_ALL", "C.UTF-8"}});
        const std::string c = xprop.tum_cikti(60s);
        const auto bas = c.find(" = \""), son = c.rfind('"');
        ASSERT_NE(bas, std::string::npos) << ozellik << ": " << c;
        EXPECT_EQ(c.substr(bas + 4, son - bas - 4), baslik) << ozellik << ": " << c;
    }
}

TEST_F(BaglanSureci, TheFilePanelListsTheFolderAndADownloadArrivesWhole) {
    const fs::path klasor = kok / "paylasim";
    fs::create_directories(klasor);
    std::string icerik(300'000, '\0');
    std::mt19937 u(7);
    for (char& c : icerik) c = char(u());
    std::ofstream(klasor / "rapor.bin", std::ios::binary) << icerik;

    auto h = host();
    auto a = afis_oku(*h);
    ASSERT_TRUE(a) << h->tum_hata(1s);
    auto v = baglan(*a, {{"NORVU_DOSYALAR", klasor.string()}});
    ASSERT_TRUE(v->bekle(std::regex("@baglandi .*"), 60s)) << v->tum_hata(1s);
    XIstemci x;
    ASSERT_TRUE(x.hazir());
    auto konum = x.pencere_bul("Norvu Vezarov — ", 60s);
    ASSERT_TRUE(konum);
    const auto [wx, wy] = *konum;
    // The first row under the panel's header, and the download button at the panel's bottom right
    // as the panel lays it out.
    auto f = uygulama::yazi_tipi_al();
    const double ig = uygulama::yazi_genisligi(*f, 12, "İndir (1)") + 24;
    const fs::path hedef = kok / "ev" / "Downloads" / "Norvu Vezarov" / "rapor.bin";
    // The listing may still be on its way: select and download again until the file comes.
    ASSERT_TRUE(sinama::bekle(
        [&] {
            x.tikla(wx + 1000, wy + 40 + 76 + 14);
            x.tikla(wx + int(1280 - 14 - ig / 2), wy + 760 - 40 + 14);
            return bool(sinama::bekle([&] { return fs::exists(hedef); }, 6s));
        },
        120s))
        << v->gorulen();
    // Written in place as it comes: whole once the transfer has ended.
    std::string gelen;
    EXPECT_TRUE(sinama::bekle([&] { return (gelen = dosya_icerigi(hedef)) == icerik; }, 60s, [&] {
        return "the downloaded file differs (" + std::to_string(gelen.size()) + " bytes)";
    }));
    v->sonlandir();
}

TEST_F(BaglanSureci, AWrongPasswordEndsWithTheClosingLineAndExitCodeZero) {
    auto h = host();
    auto a = afis_oku(*h);
    ASSERT_TRUE(a) << h->tum_hata(1s);
    test_surec::Afis yanlis = *a;
    yanlis.sifre = "yanlis";
    auto v = baglan(yanlis);
    auto l = v->hata_satiri(30s);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->starts_with("Bağlantı bitti: ")) << *l;
    EXPECT_EQ(v->bitis(60s), 0);
}

}  // namespace

namespace {

// Without a display and without a picture to save there is no window to show: an error, exit 1.
TEST(BaglanEkransiz, WithoutADisplayTheViewerFailsNamingTheWindow) {
    Surec v({NORVU, "baglan", "127.0.0.1:9", "--sifre", "x", "--sunucu-yok"},
            Ortam{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"NORVU_EKRAN_KAYDET", std::nullopt}});
    const std::string hata = v.tum_hata();
    EXPECT_EQ(v.bitis(60s), 1);
    EXPECT_TRUE(hata.starts_with("Hata: pencere sistemi açılamadı: ")) << hata;
}

}  // namespace

namespace {

// A host in this process whose user never answers: the viewer shows the approval card, and its
// "İptal" ends the viewer.
TEST_F(BaglanSureci, TheApprovalCardWhileTheHostsUserDecidesAndItsCancel) {
    using namespace cekirdek;
    asio::io_context io;
    auto is = asio::make_work_guard(io);
    std::thread calisan([&] { io.run(); });
    auto b = std::make_shared<HostBaglami>();
    b->ad = "Muhasebe";
    b->klavye = "0000041F";
    b->kimlik = imza_anahtari_uret();
    b->numara->store(numara_hesapla(b->kimlik.acik));
    b->gecici_sifre->ata("gecici7");
    b->bildirim_gonderici = std::make_shared<SinirsizKanal<HostBildirimi>>(io.get_executor());
    b->son_yenileme->ata(std::chrono::steady_clock::now());
    b->ekran_kaynagi = std::make_shared<Kilitli<std::shared_ptr<EkranKaynagi>>>();
    b->ekran_kaynagi->ata(sentetik_kaynak_yeni(1, 640, 360));
    std::atomic<int> soruldu = 0;
    auto yanit = std::make_shared<std::shared_ptr<TekAtim<bool>>>();
    b->onay_kancasi = [&](const std::string&, std::uint32_t, const std::string&) {
        ++soruldu;
        *yanit = std::make_shared<TekAtim<bool>>(io.get_executor());
        return *yanit;
    };
    QuicUcu uc = sunucu_yapilandirmasi(io.get_executor(), {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t port = uc.yerel_adres().port();
    std::future<void> dinleme = asio::co_spawn(io, uc_nokta_dinle(uc, b), asio::use_future);

    test_surec::Afis a;
    a.port = port;
    a.sifre = "gecici7";
    // The first picture drawn is dumped; the host's notice comes long before the window shows.
    auto v = baglan(a, {{"NORVU_EKRAN_KAYDET_KARE", "0"}});
    auto r = ppm_bekle(dokum(), 60s);
    ASSERT_TRUE(r);
    EXPECT_EQ(soruldu.load(), 1);
    // The card sits in the middle of the window, over the empty frame area.
    EXPECT_EQ(r->renk(640, 400), uygulama::renk::ZEMIN);
    EXPECT_EQ(r->renk(20, 700), uygulama::PENCERE_ZEMINI);

    // Its "İptal" where the card lays it out, found by drawing the card the same way here.
    uygulama::AracCubugu arac = uygulama::arac_cubugu_yeni("x");
    std::vector<std::uint32_t> tuval(1280 * 760);
    uygulama::onay_bekleme_ciz(arac, uygulama::tuval_gorunumu(tuval, 1280, 760), 1.0, 30, 0);
    std::optional<std::pair<int, int>> iptal;
    for (const auto& bolge : arac.bolgeler)
        if (bolge.tur == uygulama::AracEylemi::OnayIptal)
            iptal = std::pair(int(bolge.x + bolge.genislik / 2), int(bolge.y + bolge.yukseklik / 2));
    ASSERT_TRUE(iptal);
    XIstemci x;
    ASSERT_TRUE(x.hazir());
    auto konum = x.pencere_bul("Norvu Vezarov — ", 60s);
    ASSERT_TRUE(konum);
    // "Bitir" does nothing while the card is shown.
    x.tikla(konum->first + 1245, konum->second + 20);
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(v->calisiyor()) << "the end button ended the viewer during the approval wait";
    x.tikla(konum->first + iptal->first, konum->second + iptal->second);
    EXPECT_EQ(v->bitis(60s), 0);

    // The viewer's departure ends the host's wait; then the host goes.
    EXPECT_TRUE(sinama::bekle([&] { return !b->mesgul->load(); }, 60s)) << "the host still waits";
    asio::post(io, [u = uc]() mutable { u.kapat(); });
    EXPECT_EQ(dinleme.wait_for(60s), std::future_status::ready);
    uc = QuicUcu();
    is.reset();
    io.stop();
    calisan.join();
}

}  // namespace
