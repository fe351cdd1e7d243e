#include "arayuz/pencereler.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "arayuz/bilesenler.hpp"
#include "uygulama/test/destek/imgui_karesi.hpp"

using namespace uygulama::arayuz;

TEST(OnayDugmeleri, EachButtonReportsItsAnswerOnceAndNothingWithoutAPress) {
    ImguiKaresi gui;
    const Palet pal = palet(false);
    const ImVec2 bas = ImGui::GetStyle().WindowPadding, izin = dugme_boyutu(ana_dugme(pal.vurgu, "İzin ver"));
    const ImVec2 izin_ver(bas.x + izin.x / 2, bas.y + izin.y / 2);
    const ImVec2 reddet(bas.x + izin.x + ImGui::GetStyle().ItemSpacing.x + 44, bas.y + 18);
    for (const auto& [yer, beklenen] : {std::pair{izin_ver, true}, std::pair{reddet, false}}) {
        std::vector<std::optional<bool>> yanitlar;
        auto ciz = [&] { gui.pencerede([&] { yanitlar.push_back(onay_dugmeleri(pal)); }); };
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
        EXPECT_EQ(cevap, 1) << beklenen;
    }
}
