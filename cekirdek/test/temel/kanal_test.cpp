/*
 * Checks the bounded channel between its sender and receiver handles, both in coroutines and from
 * plain threads. Senders can be copied, and the receiver sees the end only when every copy is gone
 * and the stored values are taken; once the receiver goes, sends fail and waiting senders are
 * released. dene and sigarsa_koy return at once, while gonder and yer_bekle suspend until there is
 * room or no receiver.
 */
#include "temel/kanal.hpp"

#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "cekirdek/test/destek/calistir.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

using test::calistir;

// Owns the receiver, which therefore goes when the coroutine is destroyed. The loop ends only
// after all senders are gone, so a forgotten copy would keep it waiting.
asio::awaitable<std::vector<int>> hepsini_al(KanalAlici<int> a) {
    std::vector<int> v;
    while (auto x = co_await a.al()) v.push_back(*x);
    co_return v;
}

// Returns how many values were accepted, as each gonder adds 1 or 0. The sender is held by value
// and is given up with the coroutine.
asio::awaitable<int> gonder(KanalGonderici<int> g, int ilk, int adet) {
    int kabul = 0;
    for (int i = ilk; i < ilk + adet; ++i) kabul += co_await g.gonder(i);
    co_return kabul;
}

TEST(SinirliKanal, NonWaitingSendFailsWhenFullAndWhenTheReceiverIsGone) {
    asio::io_context io;
    auto [g, a] = sinirli_kanal<int>(io.get_executor(), 2);
    EXPECT_TRUE(g.dene(1));
    EXPECT_TRUE(g.dene(2));
    EXPECT_FALSE(g.yer_var());
    EXPECT_FALSE(g.dene(3)) << "full: dropped";
    EXPECT_EQ(a.hemen_al(), 1);
    EXPECT_TRUE(g.dene(4));
    EXPECT_TRUE(g.alici_var());
    a.birak();
    EXPECT_FALSE(g.alici_var());
    EXPECT_FALSE(g.dene(5));
    EXPECT_FALSE(g.yer_var());
}

TEST(SinirliKanal, EveryCopyOfTheSenderMustGoBeforeTheReceiverSeesTheEnd) {
    asio::io_context io;
    auto [g, a] = sinirli_kanal<int>(io.get_executor(), 4);
    KanalGonderici<int> kopya = g;
    g.dene(1);
    g.birak();
    EXPECT_TRUE(a.gonderici_var());
    kopya.dene(2);
    // Assigning an empty handle gives up the last sender, just as birak does.
    kopya = KanalGonderici<int>();
    EXPECT_FALSE(a.gonderici_var());
    EXPECT_EQ(calistir(io, hepsini_al(std::move(a))), (std::vector<int>{1, 2})) << "values sent before the end arrive";
}

TEST(SinirliKanal, WaitingSendersResumeAsRoomAppearsAndStopWhenTheReceiverGoes) {
    asio::io_context io;
    auto [g, a] = sinirli_kanal<int>(io.get_executor(), 1);
    // Three senders, each with more than fits: they take turns as the receiver takes values.
    auto f1 = asio::co_spawn(io, gonder(g, 0, 10), asio::use_future);
    auto f2 = asio::co_spawn(io, gonder(g, 100, 10), asio::use_future);
    auto f3 = asio::co_spawn(io, gonder(g, 200, 10), asio::use_future);
    // The coroutines have their own copies. This one must go too, or the receiver would wait for
    // an end that does not come.
    g.birak();
    auto v = calistir(io, hepsini_al(std::move(a)));
    io.run();  // the senders' completions
    // run leaves the context stopped once it is out of work, and without restart the run_for below
    // would return at once.
    io.restart();
    EXPECT_EQ(v.size(), 30u);
    EXPECT_EQ(f1.get() + f2.get() + f3.get(), 30);

    auto [g2, a2] = sinirli_kanal<int>(io.get_executor(), 1);
    auto b1 = asio::co_spawn(io, gonder(g2, 0, 5), asio::use_future);
    auto b2 = asio::co_spawn(io, gonder(g2, 0, 5), asio::use_future);
    io.run_for(20ms);
    a2.birak();
    io.run();
    // With a capacity of 1 the first value of one coroutine goes in and both then wait. When the
    // receiver goes, those sends and all later ones return false: 1 + 0.
    EXPECT_EQ(b1.get() + b2.get(), 1) << "one value fitted; every waiting sender was told";
}

TEST(SinirliKanal, AThreadTakesWithABoundedWait) {
    asio::io_context io;
    auto [g, a] = sinirli_kanal<int>(io.get_executor(), 2);
    auto once = std::chrono::steady_clock::now();
    // Blocks the calling thread and needs no running io, as nothing drives the context in this
    // test.
    EXPECT_FALSE(a.bekleyerek_al(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - once, 30ms);
    std::thread t([g = std::move(g)]() mutable {
        std::this_thread::sleep_for(20ms);
        g.dene(7);
    });
    EXPECT_EQ(a.bekleyerek_al(10s), 7);
    t.join();
    once = std::chrono::steady_clock::now();
    // The only sender was moved into the thread's closure and went with the thread.
    EXPECT_FALSE(a.bekleyerek_al(10s)) << "all senders gone: no wait";
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s);
}

asio::awaitable<bool> yer_bekle(KanalGonderici<int>& g) { co_return co_await g.yer_bekle(); }

TEST(SinirliKanal, WaitingForRoomTakesNothingAndAValueGoesInOnlyWhenItFits) {
    asio::io_context io;
    auto [g, a] = sinirli_kanal<int>(io.get_executor(), 1);
    int v = 1;
    EXPECT_TRUE(g.sigarsa_koy(v));
    int w = 2;
    EXPECT_FALSE(g.sigarsa_koy(w)) << "full";
    EXPECT_EQ(w, 2) << "a value that did not fit stays with the caller";

    // Waits for room without reserving it, so the later puts still go through sigarsa_koy, which
    // checks for itself.
    auto f = asio::co_spawn(io, yer_bekle(g), asio::use_future);
    io.run_for(20ms);
    EXPECT_NE(f.wait_for(0s), std::future_status::ready) << "no room yet";
    // Taking the value frees the only place, which is what lets the waiting coroutine finish.
    EXPECT_EQ(a.hemen_al(), 1);
    EXPECT_TRUE(test::bitene_kadar(io, f));
    EXPECT_FALSE(a.hemen_al()) << "the wait put nothing in";

    auto f2 = asio::co_spawn(io, yer_bekle(g), asio::use_future);
    EXPECT_TRUE(test::bitene_kadar(io, f2)) << "room now: no wait";
    EXPECT_TRUE(g.sigarsa_koy(w));
    auto f3 = asio::co_spawn(io, yer_bekle(g), asio::use_future);
    io.run_for(20ms);
    a.birak();
    EXPECT_FALSE(test::bitene_kadar(io, f3)) << "the receiver went while the sender waited";
    int x = 3;
    EXPECT_FALSE(g.sigarsa_koy(x));
    EXPECT_EQ(x, 3);
}

}  // namespace
