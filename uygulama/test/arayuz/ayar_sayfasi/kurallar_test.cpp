// The settings page's rules and rows without drawing: the pending save over the pipe, the working
// copy, the segments, what each section shows from the files and slots it reads, the version and
// update texts, and the theme previews.
#include <gtest/gtest.h>

#include <algorithm>

#include "arayuz/ayar_sayfasi/ayar_sayfasi.hpp"
#include "kayit/ayarlar.hpp"
#include "kayit/defter.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/yerel.hpp"
#include "uygulama/test/destek/ana_pencere_ortami.hpp"

namespace {

using namespace uygulama;
using namespace uygulama::arayuz;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(BekleyenKayit, OnlyTamamRestartsAndALostPipeOrSilenceIsAFailure) {
    // An empty optional means that no answer has come. An answer without text is the consent, one
    // with text is a refusal whose text goes to the banner unchanged.
    const std::optional<boru::Yanit> yok, tamam = boru::Yanit{}, hata = boru::Yanit{std::string("Reddedildi")};
    const std::string kopuk = "Ayarlar kaydedilemedi: " + std::string(boru::BAGLANTI_KOPTU);
    const std::string sessiz = "Ayarlar kaydedilemedi: hizmet 10 saniye içinde yanıt vermedi";
    // The limit itself still counts as waiting: at 10 s nothing happens, one nanosecond later the
    // step changes. What it changes to depends on the answer: without one it is the silence text,
    // after Tamam it is the restart, even if the pipe has not closed. A refusal wins over a lost
    // pipe, so its own text is shown and not the loss text.
    struct {
        std::optional<boru::Yanit> yanit;
        bool koptu;
        Saat::duration gecen;
        KayitAdimi beklenen;
    } durumlar[] = {
        // No answer yet: waiting, also well past the old 1.5 s, up to the limit.
        {yok, false, 1400ms, {}},
        {yok, false, 2s, {}},
        {yok, false, 10s, {}},
        {yok, false, 10s + 1ns, {KayitAdimi::Afis, sessiz}},
        {hata, false, 100ms, {KayitAdimi::Afis, "Reddedildi"}},
        {hata, true, 2s, {KayitAdimi::Afis, "Reddedildi"}},
        // Tamam: the restart once the host has ended the pipe to start again.
        {tamam, false, 1400ms, {}},
        {tamam, false, 5s, {}},
        {tamam, true, 700ms, {KayitAdimi::YenidenBaslat, {}}},
        {tamam, false, 10s + 1ns, {KayitAdimi::YenidenBaslat, {}}},
        // Lost without an answer: never presented as saved.
        {yok, true, 100ms, {KayitAdimi::Afis, kopuk}},
        {yok, true, 3s, {KayitAdimi::Afis, kopuk}},
    };
    // The time is printed in nanoseconds because the rows at 10 s and 10 s + 1 ns would look the
    // same in a coarser unit.
    for (const auto& d : durumlar)
        EXPECT_EQ(bekleyen_kayit_adimi(d.yanit, d.koptu, d.gecen), d.beklenen)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(d.gecen).count() << " " << d.koptu;
}

class AyarSayfasi : public AnaPencereOrtami {
protected:
    // Gives the window a host link with the slots and the outgoing channel that the tests read and
    // fill by hand; no host is behind it. The returned reference stays good as long as the link
    // holds its boru_istemcisi, also after h has been moved into the window.
    boru::BoruIstemcisi& boru_ekle() {
        HostBaglantisi h;
        h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
        h.boru_istemcisi = std::make_shared<boru::BoruIstemcisi>();
        h.boru_istemcisi->giden =
            std::make_shared<cekirdek::SinirsizKanal<boru::Istemciden>>(p->calisma_ortami->io.get_executor());
        p->host_baglantisi = std::move(h);
        return *p->host_baglantisi->boru_istemcisi;
    }
    // The context b is gone when this returns, but tests call the rows' callbacks later. Those act
    // on the fixture's own kopya and istekler, which is where the tests look for their effect.
    std::vector<Satir> satirlar(std::size_t bolum, bool hizmet = false) {
        BolumBaglami b{*p, pal, kopya, istekler, hizmet};
        return bolum_satirlari(bolum, b);
    }
    static std::vector<std::string> basliklar(const std::vector<Satir>& s) {
        std::vector<std::string> r;
        for (const auto& x : s) r.push_back(x.baslik);
        return r;
    }
    // The result points into s, so the list must outlive it. ADD_FAILURE marks the test as failed
    // without ending it, so some row still has to be returned.
    static const Satir& satir(const std::vector<Satir>& s, std::string_view baslik) {
        for (const auto& x : s)
            if (x.baslik == baslik) return x;
        ADD_FAILURE() << "no row " << baslik;
        return s.front();
    }
    template <class T>
    static const T& parca(const Satir& s, std::size_t i) {
        // at() and std::get throw on a missing part or a part of another type, so a changed row
        // layout ends the test instead of reading a wrong control. The index is the position in
        // denetim: in the rows tested here a button or switch comes at 0 and its text at 1.
        return std::get<T>(s.denetim.at(i));
    }
    Palet pal = palet(false);
    // Starts with the default values, not with those of the file; tests that need the settings in
    // force assign them first.
    Ayarlar kopya;
    std::vector<SayfaIstegi> istekler;
};

TEST_F(AyarSayfasi, PendingPipeSaveOnTheWindow) {
    auto& b = boru_ekle();
    Ayarlar a;
    a.onay = true;
    // All later times are counted from t0 and passed in, so the test goes through ten seconds
    // without waiting.
    const auto t0 = Saat::now();
    // False means no restart yet: with a pipe the settings are only queued and the send time
    // noted, and bekleyen_kaydi_uygula decides later. Without a pipe the same call writes the file
    // and returns true, as other tests here show.
    EXPECT_FALSE(ayarlari_kaydet_tiklandi(*p, a, t0));
    const auto giden = b.giden->hemen_al();
    ASSERT_TRUE(giden);
    EXPECT_EQ(std::get<boru::istemciden::Ayarlar>(*giden).ayarlar, a);
    EXPECT_EQ(p->ayar_gonderim_zamani, t0);
    EXPECT_FALSE(bekleyen_kaydi_uygula(*p, t0 + 1s));
    // A refusal: its text in the banner, taken from the slot, and a new save possible at once.
    b.yanit.ata(boru::Yanit{std::string("Bağlanırken onay istemeyi yalnız yönetici kapatabilir")});
    // Also false for a refusal, since the return value speaks only of the restart. The send time
    // is cleared so that a new save can start, and the slot is emptied so that the old refusal
    // can't answer the next save.
    EXPECT_FALSE(bekleyen_kaydi_uygula(*p, t0 + 1200ms));
    EXPECT_EQ(p->hata_metni, "Bağlanırken onay istemeyi yalnız yönetici kapatabilir");
    EXPECT_FALSE(p->ayar_gonderim_zamani);
    EXPECT_FALSE(b.yanit.kopya());
    EXPECT_FALSE(ayarlari_kaydet_tiklandi(*p, a, t0 + 2s));
    ASSERT_TRUE(p->ayar_gonderim_zamani);
    // Takes the second message out of the channel; otherwise the last check of this test, that
    // nothing was queued, would find it.
    EXPECT_TRUE(b.giden->hemen_al());
    p->hata_metni.reset();
    // Tamam: the restart waits for the pipe to close as the host restarts.
    b.yanit.ata(boru::Yanit{});
    // One second after the second send, at t0 + 2 s, the consent is there but the pipe is still
    // open, so no restart yet.
    EXPECT_FALSE(bekleyen_kaydi_uygula(*p, t0 + 3s));
    b.koptu = true;
    EXPECT_TRUE(bekleyen_kaydi_uygula(*p, t0 + 3100ms));
    EXPECT_FALSE(p->hata_metni);
    // A pipe lost without an answer, or before the send: the loss text and no restart.
    p->hata_metni.reset();
    b.yanit.ata(std::nullopt);
    // The slot is empty again and koptu is still true. The save from t0 + 2 s is now 7 s old,
    // within the limit, so the text must come from the lost pipe and not from the timeout.
    EXPECT_FALSE(bekleyen_kaydi_uygula(*p, t0 + 9s));
    EXPECT_EQ(p->hata_metni, "Ayarlar kaydedilemedi: " + std::string(boru::BAGLANTI_KOPTU));
    EXPECT_FALSE(p->ayar_gonderim_zamani);
    p->hata_metni.reset();
    // The pipe is already known to be lost, so the save is turned down before anything is queued.
    // The text here is the bare loss text, without the "Ayarlar kaydedilemedi" in front, and no
    // send time is set that would later be waited on.
    EXPECT_FALSE(ayarlari_kaydet_tiklandi(*p, a, t0 + 10s));
    EXPECT_EQ(p->hata_metni, std::string(boru::BAGLANTI_KOPTU));
    EXPECT_FALSE(p->ayar_gonderim_zamani);
    EXPECT_FALSE(b.giden->hemen_al());
}

TEST_F(AyarSayfasi, SettingsInForceComeFromTheMirrorElseTheFile) {
    Ayarlar dosyadaki;
    // File and mirror each get a different field changed, so that the comparison shows which of
    // the two was used.
    dosyadaki.pano = false;
    ayarlari_yaz(dosyadaki);
    EXPECT_EQ(gecerli_ayarlar(*p), dosyadaki);
    auto& b = boru_ekle();
    EXPECT_EQ(gecerli_ayarlar(*p), dosyadaki);  // a mirror without `ayarlar` yet
    Ayarlar aynadaki;
    aynadaki.dosya = false;
    b.son_ayarlar.ata(aynadaki);
    EXPECT_EQ(gecerli_ayarlar(*p), aynadaki);
}

TEST_F(AyarSayfasi, AFileInTroubleIsReadOnceAndItsSafeValuesAreShownAsSuch) {
    // Unreadable: one warning however many frames ask, and the page says what it shows.
    std::filesystem::create_directories(ayarlar_yolu());
    // A directory now stands at the file's path, so the path exists but can't be read as a file.
    // That is a different case from a missing file, which gives no safe-values text.
    testing::internal::CaptureStderr();
    for (int kare = 0; kare < 5; ++kare) EXPECT_EQ(gecerli_ayarlar(*p), guvenli_ayarlar());
    const std::string uyari = testing::internal::GetCapturedStderr();
    // Each warning is one line, so the number of line breaks is the number of warnings over the
    // five frames.
    EXPECT_EQ(std::count(uyari.begin(), uyari.end(), '\n'), 1) << uyari;
    auto metin = guvenli_yedek_metni(*p);
    ASSERT_TRUE(metin);
    EXPECT_NE(metin->find("okunamadı"), std::string::npos) << *metin;
    // Damaged: the file is moved aside, once; its stand-in is still no choice of the user's.
    std::filesystem::remove_all(ayarlar_yolu());
    // The JSON breaks off in the middle of a value, so the file can be read but not parsed.
    yaz(ayarlar_yolu(), "{\"onay\": fals");
    testing::internal::CaptureStderr();
    // The first call moves the file away, so the later ones find none. They must still give the
    // safe values and not fall back to the defaults for a missing file.
    for (int kare = 0; kare < 5; ++kare) EXPECT_EQ(gecerli_ayarlar(*p), guvenli_ayarlar());
    const std::string bozuk = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(bozuk.begin(), bozuk.end(), '\n'), 1) << bozuk;
    metin = guvenli_yedek_metni(*p);
    ASSERT_TRUE(metin);
    EXPECT_NE(metin->find("bozuk"), std::string::npos) << *metin;
    // Saving them makes them the user's settings.
    EXPECT_TRUE(ayarlari_kaydet_tiklandi(*p, guvenli_ayarlar(), Saat::now()));
    // The values are the same as before the save; only their origin has changed, and with it the
    // notice disappears.
    EXPECT_EQ(gecerli_ayarlar(*p), guvenli_ayarlar());
    EXPECT_FALSE(guvenli_yedek_metni(*p));
    // The service's settings over the pipe are not the local file's.
    yaz(ayarlar_yolu(), "{\"onay\": fals");
    // The captured output is dropped at the end without a check: this part is about the notice,
    // not about warnings.
    testing::internal::CaptureStderr();
    auto& b = boru_ekle();
    b.son_ayarlar.ata(Ayarlar{});
    EXPECT_FALSE(guvenli_yedek_metni(*p));
    testing::internal::GetCapturedStderr();
}

TEST_F(AyarSayfasi, WorkingCopyKeepsOnlyADifference) {
    // There is no settings file yet, and the last check relies on that: it shows that neither
    // reading nor drafting creates one.
    const Ayarlar gecerli = gecerli_ayarlar(*p);
    kopya = gecerli;
    auto s = satirlar(0);
    // The switch changes only kopya. taslagi_yaz then compares it with the settings in force and
    // keeps a draft only if they differ.
    parca<AnahtarParcasi>(satir(s, "Bağlanırken onay iste"), 0).degisti(true);
    taslagi_yaz(p->taslak, kopya, gecerli);
    ASSERT_TRUE(p->taslak);
    EXPECT_TRUE(p->taslak->onay);
    // Changed back in the next frame: no draft, no bar, nothing written.
    kopya = *p->taslak;
    // The rows are built anew after kopya has changed, as a new frame would do it.
    s = satirlar(0);
    parca<AnahtarParcasi>(satir(s, "Bağlanırken onay iste"), 0).degisti(false);
    taslagi_yaz(p->taslak, kopya, gecerli);
    EXPECT_FALSE(p->taslak);
    EXPECT_FALSE(fs::exists(ayarlar_yolu()));
}

TEST_F(AyarSayfasi, SegmentsStoreTheirValuesAndAStrangeValueSelectsNone) {
    // The expected value is the position in the list, not the value: 0 minutes is "Hiç" at
    // position 3. 61 minutes and a length of 12 are in no list, and the nearest segment must not
    // be chosen for them.
    struct {
        const Secenekler& s;
        std::uint64_t deger;
        std::optional<std::size_t> secili;
    } durumlar[] = {{SIFRE_OMURLERI, 0, 3},     {SIFRE_OMURLERI, 1440, 2}, {SIFRE_OMURLERI, 15, 0},
                    {SIFRE_OMURLERI, 61, {}},   {SIFRE_UZUNLUKLARI, 6, 0}, {SIFRE_UZUNLUKLARI, 10, 2},
                    {SIFRE_UZUNLUKLARI, 12, {}}};
    for (const auto& d : durumlar) EXPECT_EQ(secili_secenek(d.deger, d.s), d.secili) << d.deger;

    auto s = satirlar(0);
    // This reference points into s, so it may be used only until s is assigned again further down.
    const auto& omur = parca<SecimParcasi>(satir(s, "Geçici şifreyi kendiliğinden yenile"), 0);
    for (const auto& [deger, metin] : omur.secenekler) {
        omur.sec(deger);
        EXPECT_EQ(kopya.sifre_omru_dk, deger) << metin;
    }
    // The loop ends with 0, the last option. Going to 1440 and back to 0 makes sure that "Hiç" is
    // really stored and isn't just what was there before.
    omur.sec(1440);
    EXPECT_EQ(kopya.sifre_omru_dk, 1440u);
    omur.sec(0);
    EXPECT_EQ(kopya.sifre_omru_dk, 0u);

    // A stored length of 12 (edited by hand) selects no segment, and saving another field keeps it.
    Ayarlar elle;
    elle.sifre_uzunlugu = 12;
    ayarlari_yaz(elle);
    kopya = gecerli_ayarlar(*p);
    s = satirlar(0);
    // The row carries the stored 12 as it is. If it were rounded to an offered length, saving the
    // consent switch below would change the password length unasked.
    EXPECT_EQ(parca<SecimParcasi>(satir(s, "Geçici şifre"), 0).deger, 12u);
    parca<AnahtarParcasi>(satir(s, "Bağlanırken onay iste"), 0).degisti(true);
    // Without a pipe the save goes straight to the file, which is why ayarlari_oku can check it at
    // once.
    EXPECT_TRUE(ayarlari_kaydet_tiklandi(*p, kopya, Saat::now()));
    EXPECT_EQ(ayarlari_oku().sifre_uzunlugu, 12u);
    EXPECT_TRUE(ayarlari_oku().onay);
}

TEST_F(AyarSayfasi, SecurityRowsFollowTheHostLinkAndTheSavedPasswords) {
    // No host link: "Tanımlı değil" and "Belirle", which opens the permanent-password dialog.
    auto s = satirlar(0);
    // With no saved password the list has exactly these five rows; the row for saved ones would
    // stand second.
    EXPECT_EQ(basliklar(s),
              (std::vector<std::string>{"Kalıcı şifre", "Geçici şifre", "Geçici şifreyi her bağlantıdan sonra yenile",
                                        "Geçici şifreyi kendiliğinden yenile", "Bağlanırken onay iste"}));
    EXPECT_EQ(parca<DugmeParcasi>(s[0], 0).dugme.metin, "Belirle");
    EXPECT_EQ(parca<DurumParcasi>(s[0], 1).metin, "Tanımlı değil");
    EXPECT_FALSE(parca<DurumParcasi>(s[0], 1).noktali);
    // A click only adds a request to istekler. The tests can therefore look at the dialog and its
    // starting values without drawing anything.
    parca<DugmeParcasi>(s[0], 0).tik();
    ASSERT_EQ(istekler.size(), 1u);
    const auto& d = std::get<DiyalogAc>(istekler[0]).diyalog;
    ASSERT_TRUE(std::holds_alternative<KaliciSifre>(d));
    EXPECT_TRUE(std::get<KaliciSifre>(d).sifre.empty());

    boru_ekle();
    // A text in the slot is enough to turn "Belirle" into "Değiştir" and to give the status its
    // dot.
    p->host_baglantisi->kalici->ata(std::string("********"));
    s = satirlar(0);
    EXPECT_EQ(parca<DugmeParcasi>(s[0], 0).dugme.metin, "Değiştir");
    EXPECT_EQ(parca<DurumParcasi>(s[0], 1).metin, "Tanımlı");
    EXPECT_TRUE(parca<DurumParcasi>(s[0], 1).noktali);

    // One saved password: the row is second with the number in its text; "Sil" removes the store.
    kayitli_sifre_yaz("123 456 789", std::string("kayitli-sifre"));
    s = satirlar(0);
    // ASSERT and not EXPECT, because s[1] is read next and must exist.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1].baslik, "Kaydedilen şifreler");
    EXPECT_EQ(
        s[1].yardim,
        "Bağlanırken kaydettiğiniz 1 kalıcı şifre bu bilgisayarda (hesapla girilince adres defterine kaydedilir).");
    kayitli_sifre_yaz("10.0.0.1", std::string("ikinci"));
    // Rows are built again for each look, so the count follows the store. The space before the 2
    // keeps a number such as 12 from matching.
    EXPECT_NE(satirlar(0)[1].yardim.find(" 2 kalıcı"), std::string::npos);
    // A copy of the button, kept so that it can be pressed again after its row has vanished from
    // newly built lists.
    const DugmeParcasi sil = parca<DugmeParcasi>(s[1], 0);
    sil.tik();
    // One click removes both passwords, the one for the number and the one for the IP address.
    EXPECT_EQ(kayitli_sifre_sayisi(), 0u);
    EXPECT_EQ(satirlar(0)[1].baslik, "Geçici şifre");
    // A failed deletion (nothing left to delete) is not reported.
    EXPECT_NO_THROW(sil.tik());
    EXPECT_FALSE(p->hata_metni);
}

TEST_F(AyarSayfasi, ServiceInstalledHidesTheElevationRowAndLocksAutostartOn) {
    struct {
        bool hizmet;
        // Number of rows in section 1: four, or three when the service is installed and the
        // elevation row is left out.
        std::size_t gelen_satiri;
        bool baslat_acik, baslat_etkin;
        const char* dugme;
        const char* durum;
    } durumlar[] = {{true, 3, true, false, "Kaldır", "Kurulu"}, {false, 4, false, true, "Kur", "Kurulu değil"}};
    for (const auto& d : durumlar) {
        SCOPED_TRACE(d.hizmet);
        // Set to false before the rows are built, so that a row builder that resets the hidden
        // field would be noticed.
        kopya.yetki_istenebilir = false;
        auto g = satirlar(1, d.hizmet);
        EXPECT_EQ(g.size(), d.gelen_satiri);
        EXPECT_EQ(g[0].baslik, "Pano paylaşımı");
        EXPECT_FALSE(kopya.yetki_istenebilir);  // hidden, its value untouched
        auto b = satirlar(2, d.hizmet);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].baslik, "Oturum açılınca başlat");
        // With the service installed the switch is on although no autostart entry exists, and it
        // can't be changed. Without the service it shows the real state, which is off here.
        EXPECT_EQ(parca<AnahtarParcasi>(b[0], 0).deger, d.baslat_acik);
        EXPECT_EQ(parca<AnahtarParcasi>(b[0], 0).etkin, d.baslat_etkin);
        EXPECT_EQ(parca<DugmeParcasi>(b[1], 0).dugme.metin, d.dugme);
        EXPECT_EQ(parca<DurumParcasi>(b[1], 1).metin, d.durum);
        // Removes the request of the previous round, so that the one checked below comes from this
        // click.
        istekler.clear();
        parca<DugmeParcasi>(b[1], 0).tik();
        ASSERT_EQ(istekler.size(), 1u);
        // The dialog is told the present state, so the same button leads to installing or to
        // removing.
        EXPECT_EQ(std::get<GozetimsizErisim>(std::get<DiyalogAc>(istekler[0]).diyalog).kurulu, d.hizmet);
    }
}

TEST_F(AyarSayfasi, AutostartToggleFollowsTheEntryInEveryFrame) {
    // Builds the section anew on each call and returns the switch by value, because the list it
    // comes from ends with the statement.
    auto toggle = [&] { return parca<AnahtarParcasi>(satirlar(2)[0], 0); };
    EXPECT_FALSE(toggle().deger);
    toggle().degisti(true);
    EXPECT_TRUE(fs::exists(otomatik_baslatma_yolu()));
    EXPECT_TRUE(toggle().deger);
    EXPECT_FALSE(p->hata_metni);
    // Removed outside the program: off in the next frame.
    fs::remove(otomatik_baslatma_yolu());
    EXPECT_FALSE(toggle().deger);
    // Hidden by the desktop's own settings: off as well.
    yaz(otomatik_baslatma_yolu(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    // The file exists here, so its presence alone must not count as on: in a desktop entry
    // Hidden=true means that it is to be treated as absent.
    EXPECT_FALSE(toggle().deger);
    // Switching on has to replace the hidden entry, not just leave the existing file alone.
    toggle().degisti(true);
    EXPECT_TRUE(toggle().deger);
    toggle().degisti(false);
    EXPECT_FALSE(fs::exists(otomatik_baslatma_yolu()));
    // A failure to write shows in the banner; the switch shows the unchanged state.
    fs::remove_all(otomatik_baslatma_yolu().parent_path());
    // A plain file now has the name of the autostart folder, so no entry can be created below it.
    yaz(otomatik_baslatma_yolu().parent_path(), "bir dosya, klasör değil");
    toggle().degisti(true);
    ASSERT_TRUE(p->hata_metni);
    // Only the start is compared, since the rest is the reason for the failure and may differ
    // between systems.
    EXPECT_TRUE(p->hata_metni->starts_with("Başlangıç ayarlanamadı: ")) << *p->hata_metni;
    EXPECT_FALSE(toggle().deger);
}

TEST_F(AyarSayfasi, IdentityAddressBookAndAboutRows) {
    // Without a number only the button and an empty text.
    auto k = satirlar(3);
    EXPECT_EQ(parca<DugmeParcasi>(k[0], 0).dugme.metin, "Yenile");
    EXPECT_EQ(parca<YaziParcasi>(k[0], 1).metin, "");
    p->kendi_numara = 123456789;
    k = satirlar(3);
    EXPECT_EQ(parca<YaziParcasi>(k[0], 1).metin, "123 456 789");
    // The dialog starts with the file's trimmed text; the row shows the effective name.
    yaz(gorunen_ad_yolu(), "  Muhasebe\x1b Bilgisayarı \n");
    // The file holds an escape character. The space after \x1b in the literal matters: a hex
    // escape takes in every hex digit that follows, and the B of the next word is one.
    k = satirlar(3);
    EXPECT_EQ(parca<DurumParcasi>(k[1], 1).metin.find('\x1b'), std::string::npos);
    parca<DugmeParcasi>(k[1], 0).tik();
    parca<DugmeParcasi>(k[0], 0).tik();
    ASSERT_EQ(istekler.size(), 2u);
    // The dialog gets the text with its outer white space removed but the escape character kept,
    // while the row above shows the name without it. The name button was pressed first, so its
    // request is at 0.
    EXPECT_EQ(std::get<GorunenAd>(std::get<DiyalogAc>(istekler[0]).diyalog).ad, "Muhasebe\x1b Bilgisayarı");
    EXPECT_TRUE(std::holds_alternative<NumaraYenile>(std::get<DiyalogAc>(istekler[1]).diyalog));

    // The address-book section needs a view.
    EXPECT_TRUE(satirlar(DEFTER_BOLUMU).empty());
    // Without defter_gorunumu the section is neither drawn nor given rows, so callers must not
    // index into its list.
    EXPECT_FALSE(bolum_cizilir(DEFTER_BOLUMU, *p));
    EXPECT_TRUE(bolum_cizilir(0, *p));
    p->defter_gorunumu = DefterGorunumu{};
    p->defter_gorunumu->etiketler = varsayilan_etiketler();
    EXPECT_TRUE(bolum_cizilir(DEFTER_BOLUMU, *p));
    auto d = satirlar(DEFTER_BOLUMU);
    EXPECT_EQ(basliklar(d), (std::vector<std::string>{"Etiketler", "İçe aktar", "Nerede saklanıyor"}));
    EXPECT_EQ(d[0].yardim, "Adres defterindeki 4 etiketin adı ve rengi.");
    EXPECT_TRUE(d[2].denetim.empty());
    istekler.clear();
    parca<DugmeParcasi>(d[0], 0).tik();
    parca<DugmeParcasi>(d[1], 0).tik();
    EXPECT_EQ(std::get<EtiketDuzenle>(std::get<DiyalogAc>(istekler[0]).diyalog).etiketler, varsayilan_etiketler());
    EXPECT_TRUE(std::holds_alternative<CsvIceAktar>(std::get<DiyalogAc>(istekler[1]).diyalog));
    p->defter_gorunumu->etiketler.clear();
    // The count comes from the view on each build; an empty list gives 0 and the row stays.
    EXPECT_EQ(satirlar(DEFTER_BOLUMU)[0].yardim, "Adres defterindeki 0 etiketin adı ve rengi.");

    auto h = satirlar(6);
    EXPECT_EQ(h[0].baslik, "Norvu Vezarov 0.1.0 · yapı 1795691421");
    EXPECT_EQ(h[0].yardim, "26.11.2026 tarihli sürüm. Henüz denetlenmedi. Yeni sürüm çıkınca burada ve üstte bildirilir.");
    EXPECT_EQ(parca<DugmeParcasi>(h[0], 0).dugme.metin, "Güncellemeleri denetle");
    EXPECT_EQ(parca<YaziParcasi>(h[1], 0).metin, "");
    // While a check runs, the turning part takes the place of the button at position 0, so a
    // second check can't be started from this row.
    p->denetim = Denetleniyor{};
    EXPECT_TRUE(std::holds_alternative<DonenParca>(satirlar(6)[0].denetim.at(0)));
}

TEST_F(AyarSayfasi, DemoWordsChooseTheSection) {
    struct {
        const char* deger;
        std::size_t bolum;
    } durumlar[] = {{"ayarlar-3", 3}, {"ayarlar-6", 6}, {"ayarlar-0", 0},
                    {"ayarlar-7", 0}, {"ayarlar-", 0},  {"ayarlar", 0}};
    for (const auto& d : durumlar) {
        // Each case gets its own context, since the chosen section is kept there and a 3 from an
        // earlier case could hide a missing default. Numbers past the last section (7) and words
        // without a number lead to 0.
        auto b = std::make_shared<Baglam>();
        AnaPencere q = ana_pencere_temel(b, HostSecenekleri{});
        ornek_icerik_kur(q, d.deger);
        EXPECT_TRUE(std::holds_alternative<AyarlarSayfasi>(q.sayfa)) << d.deger;
        EXPECT_EQ(ayar_sekmesi_al(*b), d.bolum) << d.deger;
    }
}

TEST(AyarMetinleri, VersionDateAndUpdateTexts) {
    EXPECT_EQ(surum_tarihi(1795691421), "26.11.2026");
    EXPECT_EQ(surum_tarihi(0), "01.01.1970");
    EXPECT_EQ(surum_tarihi(951782400), "29.02.2000");
    // The last second of the same day as the line above: 951782400 + 86399. The two together fix
    // the day's limits in UTC, on a leap day of a century year.
    EXPECT_EQ(surum_tarihi(951868799), "29.02.2000");
    Surum yeni;
    yeni.yapi = 1798761600;  // 01.01.2027
    // A download or installation under way decides the text, whatever the check says. A failed
    // update does not: the text of the check is shown again, and its error isn't repeated here. A
    // ready update is named by the date of its own build.
    struct {
        GuncellemeDurumu g;
        Denetim d;
        const char* metin;
        bool donen;
    } durumlar[] = {
        {GuncellemeYok{}, DenetimYok{}, "Henüz denetlenmedi. Yeni sürüm çıkınca burada ve üstte bildirilir.", false},
        {GuncellemeYok{}, Denetleniyor{}, "Yeni sürüm soruluyor…", true},
        {GuncellemeYok{}, DahaYeniYok{}, "Güncel: daha yeni sürüm yok.", false},
        {GuncellemeYok{}, DenetimBasarisiz{"sunucu yanıt vermedi"}, "Denetlenemedi: sunucu yanıt vermedi", false},
        {GuncellemeVar{yeni}, DahaYeniYok{}, "Yeni sürüm hazır (01.01.2027): üstteki şeritten indirip kurabilirsiniz.",
         false},
        {GuncellemeIniyor{yeni, nullptr}, DenetimYok{}, "Güncelleme indiriliyor…", true},
        {GuncellemeKuruluyor{}, DenetimYok{}, "Güncelleme indiriliyor…", true},
        {GuncellemeBasarisiz{"x", yeni}, DahaYeniYok{}, "Güncel: daha yeni sürüm yok.", false},
    };
    for (const auto& d : durumlar) {
        EXPECT_EQ(guncelleme_metni(d.g, d.d), d.metin);
        EXPECT_EQ(guncelleme_suruyor(d.g, d.d), d.donen) << d.metin;
    }
    // The date is that of the running build, put in front of the same text that guncelleme_metni
    // gives.
    EXPECT_EQ(surum_yardimi(GuncellemeYok{}, DenetimBasarisiz{"yok"}), "26.11.2026 tarihli sürüm. Denetlenemedi: yok");
}

TEST(AyarMetinleri, SectionsAndFixedTexts) {
    const std::pair<std::string_view, std::string_view> bolumler[] = {
        {"Güvenlik", "Şifreler ve bağlantı onayı"},   {"Gelen bağlantılar", "Pano, dosya, yerel ağ"},
        {"Başlangıç", "Açılış ve gözetimsiz erişim"}, {"Kimlik", "Numara ve görünen ad"},
        {"Görünüm", "Açık, koyu ya da sistem"},       {"Adres defteri", "Etiketler ve içe aktarma"},
        {"Hakkında", "Sürüm ve güvenlik kodu"}};
    // The loop below reads the expected table with the program's section count, so a differing
    // count has to end the test here.
    ASSERT_EQ(BOLUM_SAYISI, 7u);
    for (std::size_t i = 0; i < BOLUM_SAYISI; ++i) {
        EXPECT_EQ(AYAR_BOLUMLERI[i].baslik, bolumler[i].first);
        EXPECT_EQ(AYAR_BOLUMLERI[i].alt_baslik, bolumler[i].second);
    }
    EXPECT_EQ(SERIT_METNI,
              "Kaydedilmemiş değişiklik var. Kaydedince Norvu Vezarov yeni ayarlarla yeniden açılır; süren bağlantı "
              "kesilir.");
    EXPECT_EQ(KAYDET_DUGMESI, "Değişiklikleri kaydet");
    EXPECT_EQ(SIFRE_UZUNLUKLARI, (Secenekler{{6, "6 karakter"}, {8, "8"}, {10, "10"}}));
    EXPECT_EQ(SIFRE_OMURLERI, (Secenekler{{15, "15 dk"}, {60, "1 saat"}, {1440, "1 gün"}, {0, "Hiç"}}));
}

TEST(AyarMetinleri, SectionIndexAndThemePreviews) {
    Baglam b;
    EXPECT_EQ(ayar_sekmesi_al(b), 0u);
    // The index is stored as given, even past the end. gosterilen_bolum turns it into a section
    // that exists: 9 becomes 0, while 6, the last of seven, stays.
    ayar_sekmesi_koy(b, 9);
    EXPECT_EQ(ayar_sekmesi_al(b), 9u);
    EXPECT_EQ(gosterilen_bolum(9), 0u);
    EXPECT_EQ(gosterilen_bolum(6), 6u);

    // Start 100 and width 152 end at 252. The system theme is cut at the middle, 100 + 76 = 176,
    // with the light half on the left and the dark one on the right; the halves meet without a
    // gap.
    EXPECT_EQ(onizleme_araliklari(TemaSecimi::Sistem, 100, 152),
              (std::vector<KirpmaAraligi>{{100, 176, false}, {176, 252, true}}));
    EXPECT_EQ(onizleme_araliklari(TemaSecimi::Koyu, 100, 152), (std::vector<KirpmaAraligi>{{100, 252, true}}));
    EXPECT_EQ(onizleme_araliklari(TemaSecimi::Acik, 100, 152), (std::vector<KirpmaAraligi>{{100, 252, false}}));
    // The origin isn't zero, so a rectangle that forgets to add it is noticed: r[1] runs from 10 +
    // 10 = 20 to 10 + 152 - 10 = 152, and r[2] begins at 20 + 34 = 54.
    const auto r = onizleme_dikdortgenleri(ImVec2(10, 20), 152, 92, true);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].dolgu, (Rgba{11, 16, 32}));
    EXPECT_FLOAT_EQ(r[1].a.x, 20);
    EXPECT_FLOAT_EQ(r[1].b.x, 152);
    EXPECT_FLOAT_EQ(r[2].a.y, 54);
    EXPECT_EQ(r[2].kenar, (Rgba{111, 134, 255}));
    EXPECT_FLOAT_EQ(r[3].b.x - r[3].a.x, 54);
    EXPECT_FLOAT_EQ(r[4].a.x, 80);
    EXPECT_FLOAT_EQ(r[4].b.x, 152);
    EXPECT_EQ(onizleme_dikdortgenleri(ImVec2(0, 0), 152, 92, false)[3].dolgu, (Rgba{15, 26, 69}));
}

}  // namespace
