#include "temel/az_kuyruk.hpp"

#include <deque>
#include <memory>
#include <random>

#include <gtest/gtest.h>

using cekirdek::AzKuyruk;

namespace {

// Against std::deque: runs of pushes and pops that wrap the ring, grow it while wrapped, empty it
// (a ring past the kept size goes) and fill it again; every element and index checked each step.
TEST(AzKuyruk, KeepsOrderThroughWrapsGrowthAndEmptying) {
    std::mt19937 r(7);
    AzKuyruk<std::unique_ptr<int>> k;  // move-only: nothing is copied on the way
    std::deque<int> model;
    int sonraki = 0;
    for (int tur = 0; tur < 400; ++tur) {
        // Mostly short runs, now and then a burst past the kept size.
        const int itme = tur % 37 == 0 ? 200 : static_cast<int>(r() % 6);
        const int cekme = static_cast<int>(r() % 7);
        for (int i = 0; i < itme; ++i) {
            k.emplace_back(std::make_unique<int>(sonraki));
            model.push_back(sonraki++);
            ASSERT_EQ(*k.back(), model.back());
        }
        for (int i = 0; i < cekme && !model.empty(); ++i) {
            ASSERT_EQ(*k.front(), model.front());
            k.pop_front();
            model.pop_front();
        }
        ASSERT_EQ(k.size(), model.size());
        ASSERT_EQ(k.empty(), model.empty());
        for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(*k[i], model[i]) << "tur " << tur << " sira " << i;
        if (tur % 50 == 49) {
            k.clear();
            model.clear();
            ASSERT_TRUE(k.empty());
        }
    }
}

TEST(AzKuyruk, AMovedFromQueueIsEmptyAndUsable) {
    AzKuyruk<std::string> a;
    for (const char* s : {"bir", "iki", "üç"}) a.push_back(std::string(s));
    a.pop_front();
    a.push_back(std::string("dört"));  // wrapped

    AzKuyruk<std::string> b(std::move(a));
    EXPECT_TRUE(a.empty());
    a.push_back(std::string("beş"));
    EXPECT_EQ(a.front(), "beş");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], "iki");
    EXPECT_EQ(b[2], "dört");

    a = std::move(b);
    EXPECT_TRUE(b.empty());
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.front(), "iki");
    EXPECT_EQ(a.back(), "dört");
}

}  // namespace
