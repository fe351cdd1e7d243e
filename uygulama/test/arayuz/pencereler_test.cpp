#include "arayuz/pencereler.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <imgui_internal.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "gorsel/bilesenler.hpp"
#include "arayuz/kayit_penceresi.hpp"
#include "host_baglantisi/onay_merkezi.hpp"
#include "kayit/metin.hpp"
#include "kayit/sifreler.hpp"
#include "kayit/yerel.hpp"
#include "temel/eszaman.hpp"
#include "uygulama/test/destek/ana_pencere_ortami.hpp"
#include "uygulama/test/destek/imgui_karesi.hpp"

using namespace uygulama;
using namespace uygulama::arayuz;
using namespace std::chrono_literals;

TEST(OnayDugmeleri, EachButtonReportsItsAnswerOnceAndNothingWithoutAPressOrWhileDisabled) {
    ImguiKaresi gui;
    const Palet pal = palet(false);
    const ImVec2 bas = ImGui::GetStyle().WindowPadding, izin = dugme_boyutu(ana_dugme(pal.vurgu, "İzin ver"));
    const ImVec2 izin_ver(bas.x + izin.x / 2, bas.y + izin.y / 2);
    const ImVec2 reddet(bas.x + izin.x + ImGui::GetStyle().ItemSpacing.x + 44, bas.y + 18);
    for (bool etkin : {true, false})
        for (const auto& [yer, beklenen] : {std::pair{izin_ver, true}, std::pair{reddet, false}}) {
            std::vector<std::optional<bool>> yanitlar;
            auto ciz = [&] { gui.pencerede([&] { yanitlar.push_back(onay_dugmeleri(pal, 7, etkin)); }); };
            ciz();
            gui.tikla(yer, ciz);
            ciz();
            ASSERT_EQ(yanitlar.size(), 5u);
            int cevap = 0;
            for (const auto& y : yanitlar)
                if (y) {
                    ++cevap;
                    EXPECT_EQ(*y, beklenen);
                }
            EXPECT_EQ(cevap, etkin ? 1 : 0) << beklenen << " " << etkin;
        }
}

// ---------------------------------------------------------------- the dialogs in their frame

namespace {

// A main window's state and a GUI context: frames draw the open dialog, clicks go where the
// dialog laid out its buttons.
class DiyalogKaresi : public AnaPencereOrtami {
protected:
    void SetUp() override {
        AnaPencereOrtami::SetUp();
        gui = std::make_unique<ImguiKaresi>();
    }
    void TearDown() override {
        gui.reset();
        AnaPencereOrtami::TearDown();
    }
    // The frame's dialog part in the window's order: waiting approvals, Escape, the dialog.
    void kare() {
        gui->kare([&] {
            onay_kuyrugunu_isle(*p, Saat::now());
            kacisi_uygula();
            diyalog_goster(*p, pal, istekler);
        });
    }
    // The dialog's window (none when none is open).
    ImGuiWindow* pencere() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack[0].Window;
    }
    // The centre of the closing row's primary button, or of "Vazgeç" left of it.
    ImVec2 dugme(std::string_view birincil, bool vazgec = false) const {
        ImGuiWindow* w = pencere();
        const ImVec2 a = dugme_boyutu(ana_dugme(pal.vurgu, std::string(birincil)));
        const float sag = w->Pos.x + w->Size.x - 22, alt = w->Pos.y + w->Size.y - 22 - 18;
        if (!vazgec) return {sag - a.x / 2, alt};
        const ImVec2 v = dugme_boyutu(buyuk_dugme(pal, "Vazgeç"));
        return {sag - a.x - ImGui::GetStyle().ItemSpacing.x - v.x / 2, alt};
    }
    void tikla(ImVec2 m) {
        gui->tikla(m, [&] { kare(); });
    }
    // Where a widget of the dialog is, found as a user finds it: the pointer goes down the
    // dialog's columns from `x0` until the widget with that id is under it.
    std::optional<ImVec2> ogeyi_bul(ImGuiID aranan, float x0 = 60) {
        ImGuiWindow* w = pencere();
        if (!w) return std::nullopt;
        for (float x = x0; x < w->Size.x; x += 40)
            for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 3) {
                ImGui::GetIO().MousePos = ImVec2(w->Pos.x + x, y);
                kare();
                if (ImGui::GetCurrentContext()->HoveredId == aranan) return ImGui::GetIO().MousePos;
            }
        return std::nullopt;
    }
    std::optional<ImVec2> ogeyi_bul(std::string_view id) {
        ImGuiWindow* w = pencere();
        return w ? ogeyi_bul(w->GetID(std::string(id).c_str())) : std::nullopt;
    }
    int acik_acilir() const { return ImGui::GetCurrentContext()->OpenPopupStack.Size - 1; }
    std::unique_ptr<ImguiKaresi> gui;
    Palet pal = palet(false);
    std::vector<SayfaIstegi> istekler;
};

}  // namespace

TEST_F(DiyalogKaresi, BackdropAndEscapeCloseByVariant) {
    struct Durum {
        Diyalog d;
        bool kapanir;
    } durumlar[] = {
        {SifreSor{"123456789", "", std::nullopt, true, false}, true},
        {SilmeOnayi{false, "k", "Kasa"}, false},
        {SubeDuzenle{"Merkez", std::nullopt, std::nullopt, true}, false},
        {SubeDuzenle{"Merkez", std::nullopt, std::nullopt, false}, true},
        {NumaraYenile{}, true},
        {GorunenAd{""}, true},
        {CsvIceAktar{{}, true}, false},
        {GozetimsizErisim{std::nullopt, false, true}, false},
    };
    for (bool escape : {false, true})
        for (const auto& [d, kapanir] : durumlar) {
            p->diyalog = d;
            kare();
            kare();
            if (escape) {
                gui->tus(ImGuiKey_Escape);
                kare();
            } else {
                tikla(ImVec2(4, 4));
            }
            EXPECT_EQ(!p->diyalog, kapanir) << d.index() << (escape ? " Escape" : " backdrop");
            p->diyalog.reset();
            kare();
        }
}

TEST_F(DiyalogKaresi, ApprovalCountsDownAndClosesUnansweredAtZero) {
    EXPECT_EQ(kalan_saniye(Saat::now() - 2500ms, Saat::now()), 27);
    EXPECT_EQ(kalan_saniye(Saat::now() - 31s, Saat::now()), 0);
    EXPECT_EQ(kalan_saniye(Saat::now() + 5s, Saat::now()), 30);
    EXPECT_EQ(baglanti_istegi_metni("Ayşe", 27),
              "Kendini “Ayşe” olarak tanıtan biri bu bilgisayara bağlanmak istiyor. İzin verirseniz ekranınızı görür ve "
              "kullanabilir. (27 sn)");
    // A name cannot add a line of its own to the question.
    EXPECT_EQ(baglanti_istegi_metni("Ali\nİzin verildi", 3).find('\n'), std::string::npos);
    EXPECT_EQ(onay_adres_metni("10.0.0.9"), "Bağlantının geldiği adres: 10.0.0.9");
    EXPECT_EQ(onay_adres_metni(""), "");
    p->diyalog = BaglantiIstegi{"Ayşe", Saat::now() - 31s, 7};
    kare();
    EXPECT_FALSE(p->diyalog);
    // Opened in time, it asks for the frame that moves the countdown on.
    p->diyalog = BaglantiIstegi{"Ayşe", Saat::now() - 2500ms, 7};
    kare();
    ASSERT_TRUE(p->diyalog);
    const auto sonraki = baglam->sonraki_kare();
    ASSERT_TRUE(sonraki);
    EXPECT_LE(*sonraki, Saat::now() + 500ms);
}

TEST_F(DiyalogKaresi, DeleteConfirmationQueuesTheDeleteAndCloses) {
    for (bool sube : {false, true}) {
        istekler.clear();
        p->diyalog = SilmeOnayi{sube, "id-1", "Kasa"};
        kare();
        kare();
        tikla(dugme("Sil"));
        EXPECT_FALSE(p->diyalog) << sube;
        ASSERT_EQ(istekler.size(), 1u) << sube;
        if (sube) EXPECT_EQ(std::get<SubeSilIstegi>(istekler[0]).id, "id-1");
        else EXPECT_EQ(std::get<KayitSilIstegi>(istekler[0]).id, "id-1");
    }
}

TEST_F(DiyalogKaresi, PermanentPasswordNeedsEightCharactersAndTheSameTwice) {
    EXPECT_FALSE(kalici_sifre_yeterli("şifreı1"));   // 7 characters, 9 bytes
    EXPECT_TRUE(kalici_sifre_yeterli("şifreı12"));   // 8
    EXPECT_FALSE(kalici_sifre_yeterli("abcdefg"));
    HostBaglantisi h;
    h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.gecici->ata("abc123");
    h.yonetici = true;
    p->host_baglantisi = std::move(h);
    struct Durum {
        std::string sifre, tekrar;
        std::optional<std::string> hata;
        bool kapanir;
    } durumlar[] = {
        {"şifreı1", "şifreı1", std::nullopt, false},                       // "Kaydet" disabled
        {"şifreı12", "şifreı13", std::string(SIFRELER_AYNI_DEGIL), false},  // nothing started
        {"şifreı12", "şifreı12", std::nullopt, true},
    };
    for (const auto& d : durumlar) {
        p->diyalog = KaliciSifre{d.sifre, d.tekrar, std::nullopt, false};
        kare();
        kare();
        tikla(dugme("Kaydet"));
        EXPECT_EQ(!p->diyalog, d.kapanir) << d.sifre << " " << d.tekrar;
        if (p->diyalog) {
            EXPECT_EQ(std::get<KaliciSifre>(*p->diyalog).hata_yazisi, d.hata) << d.sifre;
        }
        EXPECT_EQ(kalici_sifre_oku(), d.kapanir ? std::optional<std::string>(d.sifre) : std::nullopt);
        EXPECT_EQ(p->host_baglantisi->kalici->kopya(), kalici_sifre_oku());
    }
    // Only now that one is set is it offered for removal.
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    const float y = pencere()->Size.y;
    p->host_baglantisi->kalici->ata(std::nullopt);
    std::filesystem::remove(kalici_sifre_yolu());
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    EXPECT_LT(pencere()->Size.y, y);
}

TEST_F(DiyalogKaresi, DisplayNameIsTrimmedAndABlankOneRemovesTheFile) {
    for (const auto& [yazilan, dosya] : {std::pair<std::string, std::optional<std::string>>{"  Ayşe Destek ", "Ayşe Destek"},
                                         {"   ", std::nullopt}, {"", std::nullopt}}) {
        yaz(gorunen_ad_yolu(), "eski");
        p->diyalog = GorunenAd{yazilan};
        kare();
        kare();
        tikla(dugme("Kaydet"));
        EXPECT_FALSE(p->diyalog);
        EXPECT_EQ(std::filesystem::exists(gorunen_ad_yolu()), dosya.has_value()) << yazilan;
        if (dosya) {
            EXPECT_EQ(oku(gorunen_ad_yolu()), *dosya);
        }
    }
}

TEST(MetinAlani, AFieldKeepsAtMostItsLimitOfCharacters) {
    ImguiKaresi gui;
    std::string ad(59, 'a');
    auto ciz = [&] {
        gui.pencerede([&] { metin_alani("##ad", ad, {nullptr, 300, ImVec2(10, 8), Aile::Orantili, 13.5f, false, 60}); });
    };
    ciz();
    gui.tikla(ImVec2(40, 20), ciz);
    for (const char* harf : {"ş", "b"}) {
        ImGui::GetIO().AddInputCharactersUTF8(harf);
        ciz();
        ciz();
    }
    EXPECT_EQ(skaler_sayisi(ad), 60u);
    EXPECT_NE(ad.find("ş"), std::string::npos);
    EXPECT_EQ(ad.find('b'), std::string::npos);
    EXPECT_EQ(ad.substr(ad.size() - 3), "aaa");
}

// ---------------------------------------------------------------- the approval dialog's guard

namespace {

// The dialog over a real approval broker of an in-process host: what it answers, read back.
class OnayDiyalogu : public DiyalogKaresi {
protected:
    void SetUp() override {
        DiyalogKaresi::SetUp();
        merkez = std::make_shared<OnayMerkezi>(p->calisma_ortami->io.get_executor());
        merkez->dinleyici_sayisi = 1;
        HostBaglantisi h;
        h.onay_merkezi = merkez;
        p->host_baglantisi = std::move(h);
    }
    // A request asked of the broker and shown to the window; its answer slot.
    cekirdek::OnayAlicisi iste(const std::string& ad) {
        auto y = onay_sor(merkez, ad, 42, "10.0.0.9");
        olay_uygula(*p, OnayIstegi{merkez->son_kimlik.load(), ad, "10.0.0.9"});
        return y;
    }
    bool bekliyor(std::uint64_t kimlik) {
        return merkez->bekleyenler.ile([&](auto& t) { return t.count(kimlik) == 1; });
    }
    BaglantiIstegi& gosterilen() { return std::get<BaglantiIstegi>(*p->diyalog); }
    // The answer the broker passed on for a request; none when it closed without one.
    std::optional<bool> cevap(const cekirdek::OnayAlicisi& a) {
        auto f = asio::co_spawn(p->calisma_ortami->io, cekirdek::sureyle(a->al(), 5s), asio::use_future);
        return f.get().value_or(std::nullopt);
    }
    // The centre of "İzin ver" or of "Reddet": the tray's row, "Reddet" at the dialog's right edge.
    ImVec2 onay(bool izin) const {
        ImGuiWindow* w = pencere();
        const ImVec2 r = dugme_boyutu(buyuk_dugme(pal, "Reddet")), a = dugme_boyutu(ana_dugme(pal.vurgu, "İzin ver"));
        const float reddet = std::max(r.x, 88.0f);
        const float sag = w->Pos.x + w->Size.x - 22, alt = w->Pos.y + w->Size.y - 22 - 18;
        if (!izin) return {sag - reddet / 2, alt};
        return {sag - reddet - ImGui::GetStyle().ItemSpacing.x - a.x / 2, alt};
    }
    std::shared_ptr<OnayMerkezi> merkez;
};

}  // namespace

TEST_F(OnayDiyalogu, AnswersOnlyHalfASecondAfterItShowsAndForItsOwnRequest) {
    auto y = iste("Ayşe");
    kare();
    kare();
    tikla(onay(true));
    EXPECT_TRUE(bekliyor(1)) << "answered right after it was shown";
    tikla(onay(false));
    EXPECT_TRUE(bekliyor(1)) << "refused right after it was shown";
    ASSERT_TRUE(p->diyalog);
    gosterilen().gosterildi -= 600ms;
    tikla(onay(true));
    EXPECT_FALSE(bekliyor(1));
    EXPECT_FALSE(p->diyalog);
    EXPECT_EQ(cevap(y), true);
}

TEST_F(OnayDiyalogu, AsksWithTheTraysButtonsInTheTraysOrderAndEachGivesItsOwnAnswer) {
    for (bool izin : {true, false}) {
        SCOPED_TRACE(izin ? "İzin ver" : "Reddet");
        auto y = iste("Ayşe");
        kare();
        kare();
        ASSERT_TRUE(p->diyalog);
        gosterilen().gosterildi -= 2s;
        kare();
        tikla(onay(izin));
        EXPECT_FALSE(p->diyalog);
        EXPECT_EQ(cevap(y), izin);
    }
}

TEST_F(OnayDiyalogu, ANewerRequestWaitsAndAPressMeantForTheShownOneAnswersNothingElse) {
    auto y1 = iste("Ayşe");
    kare();
    kare();
    gosterilen().gosterildi -= 2s;
    ImGui::GetIO().MousePos = onay(true);
    kare();
    ImGui::GetIO().MouseDown[0] = true;
    kare();
    // While "İzin ver" is held a newer request comes: it does not take the dialog.
    auto y2 = iste("Mehmet");
    kare();
    EXPECT_EQ(gosterilen().kimlik, 1u);
    ASSERT_EQ(p->onay_kuyrugu.size(), 1u);
    // The shown one is withdrawn; the newer one comes, and is held long past its half second.
    olay_uygula(*p, OnayGeriCekildi{1});
    kare();
    ASSERT_TRUE(p->diyalog);
    EXPECT_EQ(gosterilen().kimlik, 2u);
    gosterilen().gosterildi -= 2s;
    kare();
    ImGui::GetIO().MouseDown[0] = false;
    kare();
    kare();
    EXPECT_TRUE(bekliyor(2)) << "the press meant for the first request answered the second";
    ASSERT_TRUE(p->diyalog);
    // Its own click answers it.
    tikla(onay(false));
    EXPECT_FALSE(bekliyor(2));
    EXPECT_FALSE(p->diyalog);
}

TEST_F(DiyalogKaresi, APermanentPasswordWhoseFileCannotGoIsRefusedNowAndTheDialogSaysSo) {
    HostBaglantisi h;
    h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.yonetici = true;
    h.kalici->ata(std::string("kalici-sifre-42"));
    p->host_baglantisi = std::move(h);
    // A folder where the file goes: no unlink removes it, whoever runs the test.
    std::filesystem::create_directories(kalici_sifre_yolu() / "icinde");
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    const auto kaldir = ogeyi_bul("Kalıcı şifreyi kaldır");
    ASSERT_TRUE(kaldir);
    tikla(*kaldir);
    ASSERT_TRUE(p->diyalog) << "the dialog closed as if the password had gone";
    const auto& d = std::get<KaliciSifre>(*p->diyalog);
    ASSERT_TRUE(d.hata_yazisi);
    EXPECT_NE(d.hata_yazisi->find("Kalıcı şifre dosyası silinemedi"), std::string::npos) << *d.hata_yazisi;
    EXPECT_NE(d.hata_yazisi->find("yeniden açıldığında"), std::string::npos) << *d.hata_yazisi;
    // Refused from now on, yet shown as set: it is what the next start finds.
    EXPECT_FALSE(p->host_baglantisi->kalici->kopya());
    EXPECT_TRUE(kalici_sifre_tanimli(*p->host_baglantisi));
    // Once the file can go, the same link (below the error now) removes it and the dialog closes.
    std::filesystem::remove_all(kalici_sifre_yolu());
    yaz(kalici_sifre_yolu(), "x");
    const auto yine = ogeyi_bul("Kalıcı şifreyi kaldır");
    ASSERT_TRUE(yine);
    tikla(*yine);
    EXPECT_FALSE(p->diyalog);
    EXPECT_FALSE(std::filesystem::exists(kalici_sifre_yolu()));
    EXPECT_FALSE(kalici_sifre_tanimli(*p->host_baglantisi));
}

TEST_F(DiyalogKaresi, EscapeAndAClickOutsideCloseTheOpenDropDownOnlyThenTheDialog) {
    DefterGorunumu g;
    g.subeler = {{"s1", "Depo"}, {"s2", "Merkez"}};
    p->defter_gorunumu = g;
    KayitFormu f = kayit_formu_kur(std::nullopt, std::nullopt);
    f.icerik.ad = "Kasa 1";
    p->diyalog = KayitDuzenle{f};
    kare();
    kare();
    // The branch box sits in the fields' grid, whose ids are the grid's own.
    const ImGuiID sube = ImHashStr("##kayit-sube", 0, pencere()->GetID("kayit-alanlar"));
    const auto kutu = ogeyi_bul(sube, 250);
    ASSERT_TRUE(kutu);
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a click outside");
        tikla(*kutu);
        ASSERT_EQ(acik_acilir(), 1) << "the branch list did not open";
        if (escape) {
            gui->tus(ImGuiKey_Escape);
            kare();
        } else {
            tikla(ImVec2(4, 4));
        }
        EXPECT_EQ(acik_acilir(), 0);
        ASSERT_TRUE(p->diyalog) << "the dialog went with its drop-down";
        EXPECT_EQ(std::get<KayitDuzenle>(*p->diyalog).form.icerik.ad, "Kasa 1");
        kare();
    }
    // With nothing open in it, Escape closes the dialog.
    gui->tus(ImGuiKey_Escape);
    kare();
    EXPECT_FALSE(p->diyalog);
}

TEST(Kacis, AMenuOverAPageGoesAndTheKeyReachesNothingElse) {
    ImguiKaresi gui;
    bool acik = false, gordu = false;
    auto ciz = [&] {
        gui.pencerede([&] {
            kacisi_uygula();
            if (ImGui::Button("menu")) ImGui::OpenPopup("menu");
            acik = ImGui::BeginPopup("menu");
            if (acik) ImGui::EndPopup();
            gordu = gordu || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        });
    };
    ciz();
    gui.tikla(ImVec2(30, 18), ciz);
    ciz();
    ASSERT_TRUE(acik);
    gui.tus(ImGuiKey_Escape);
    ciz();
    ciz();
    EXPECT_FALSE(acik);
    EXPECT_FALSE(gordu) << "the Escape that closed the menu reached the page too";
    // With no menu open the page has it.
    gui.tus(ImGuiKey_Escape);
    ciz();
    EXPECT_TRUE(gordu);
}

TEST_F(DiyalogKaresi, SmallDialogsTakeTheKeyboardInTheirFirstFieldAndEnterConfirms) {
    auto yaz_ve_enter = [&](const char* metin) {
        ImGui::GetIO().AddInputCharactersUTF8(metin);
        kare();
        gui->tus(ImGuiKey_Enter);
        kare();
        kare();
        kare();
    };
    // The display name: typed without a click, saved with Enter.
    p->diyalog = GorunenAd{""};
    kare();
    kare();
    yaz_ve_enter("Ayşe Destek");
    EXPECT_FALSE(p->diyalog);
    EXPECT_EQ(oku(gorunen_ad_yolu()), "Ayşe Destek");

    // A branch: Enter starts the save as "Kaydet" would.
    p->defter_deposu = std::make_shared<cekirdek::Kilitli<DefterDeposu>>();
    p->defter_deposu->deger = defteri_ac(kok / "defter.json", false);
    p->diyalog = SubeDuzenle{};
    kare();
    kare();
    yaz_ve_enter("Kadıköy");
    ASSERT_TRUE(p->diyalog);
    const auto& sube = std::get<SubeDuzenle>(*p->diyalog);
    EXPECT_EQ(sube.ad, "Kadıköy");
    EXPECT_TRUE(sube.bekliyor);
    p->diyalog.reset();
    kare();

    // The permanent password: Enter in the first field goes on to the second, Enter there saves.
    HostBaglantisi h;
    h.kalici = std::make_shared<cekirdek::Kilitli<std::optional<std::string>>>();
    h.gecici = std::make_shared<cekirdek::Kilitli<std::string>>();
    h.yonetici = true;
    p->host_baglantisi = std::move(h);
    p->diyalog = KaliciSifre{};
    kare();
    kare();
    yaz_ve_enter("uzun-şifre-1");
    ASSERT_TRUE(p->diyalog);
    EXPECT_EQ(std::get<KaliciSifre>(*p->diyalog).sifre, "uzun-şifre-1");
    yaz_ve_enter("uzun-şifre-1");
    EXPECT_FALSE(p->diyalog);
    EXPECT_EQ(kalici_sifre_oku(), std::optional<std::string>("uzun-şifre-1"));
}
