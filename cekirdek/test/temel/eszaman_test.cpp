/*
 * Runs the coroutine tools on a real io_context: an unbounded channel, a one-shot value, time
 * limits, a wake-up signal, a lock, a semaphore, cancellable work and jobs on another thread.
 * calistir drives the context for one coroutine and gives back its result or its exception, so
 * most tests read as sequential code. Small helper coroutines that wait, fail or hold the lock
 * stand for the work being raced or stopped. The time checks leave wide margins, such as 5s
 * against work of 10s or 30s, to tell a cancelled wait from one that ran its course.
 */
#include "temel/eszaman.hpp"

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include "cekirdek/test/destek/calistir.hpp"
#include "temel/hata.hpp"

using namespace cekirdek;
using namespace std::chrono_literals;

namespace {

using test::calistir;

// Reads until al gives an empty optional, which comes once the channel is closed and drained. The
// optional is tested and not the int, so the value 0 does not end the loop. The channel is taken
// by reference and must outlive the coroutine.
asio::awaitable<std::vector<int>> hepsini_al(SinirsizKanal<int>& k) {
    std::vector<int> v;
    while (auto x = co_await k.al()) v.push_back(*x);
    co_return v;
}

TEST(SinirsizKanal, DeliversEverythingSentBeforeTheCloseFromOtherThreads) {
    asio::io_context io;
    SinirsizKanal<int> k(io.get_executor());
    std::thread t([&] {
        for (int i = 0; i < 1000; ++i) k.gonder(i);
        k.kapat();
    });
    auto v = calistir(io, hepsini_al(k));
    t.join();
    ASSERT_EQ(v.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[i], i);
    EXPECT_FALSE(k.gonder(5)) << "a closed channel drops the value";
}

asio::awaitable<std::optional<bool>> tek_al(TekAtim<bool>& t) { co_return co_await t.al(); }

TEST(TekAtim, FirstSendOrCloseWins) {
    asio::io_context io;
    TekAtim<bool> a(io.get_executor()), b(io.get_executor());
    EXPECT_TRUE(a.gonder(false));
    EXPECT_FALSE(a.gonder(true));
    // The first value sent is false, so this also tells an arrived false apart from a close, which
    // gives nullopt below.
    EXPECT_EQ(calistir(io, tek_al(a)), std::optional<bool>(false));
    b.kapat();
    EXPECT_FALSE(b.gonder(true));
    EXPECT_EQ(calistir(io, tek_al(b)), std::nullopt);
}

// A cancelled timer wait throws through use_awaitable, so a stopped call leaves at the wait and
// does not reach its co_return.
asio::awaitable<int> bekleyip(std::chrono::milliseconds d, int v) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
    co_return v;
}

TEST(Sureyle, GivesTheResultInTimeAndCancelsLateWork) {
    asio::io_context io;
    EXPECT_EQ(calistir(io, sureyle(bekleyip(1ms, 7), 10s)), std::optional<int>(7));
    auto once = std::chrono::steady_clock::now();
    // The work would need 10s and the limit is 5ms, so the limit wins and the optional comes back
    // empty.
    EXPECT_EQ(calistir(io, sureyle(bekleyip(10s, 7), 5ms)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s) << "the late work was cancelled, not waited for";
}

asio::awaitable<int> bekleyip_basarisiz(std::chrono::milliseconds sure) {
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    co_await t.async_wait(asio::use_awaitable);
    throw Hata("olmadı");
    co_return 0;
}
asio::awaitable<void> bekleyip_biten(std::chrono::milliseconds sure, bool basarisiz) {
    co_await bekleyip(sure, 0);
    if (basarisiz) throw Hata("olmadı");
}

TEST(Sureyle, AFailureOfTheWorkEndsTheRaceAtOnce) {
    asio::io_context io;
    auto once = std::chrono::steady_clock::now();
    EXPECT_THROW(calistir(io, sureyle(bekleyip_basarisiz(1ms), 30s)), Hata);
    EXPECT_THROW(calistir(io, sureyle(bekleyip_biten(1ms, true), 30s)), Hata);
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s) << "not after the time limit";
    // For work without a value the outcome is a bool: true if it ended in time, false if the limit
    // came first. The next line's work would throw after 10s, but it is stopped at 5ms, so the
    // outcome is false and no Hata.
    EXPECT_TRUE(calistir(io, sureyle(bekleyip_biten(1ms, false), 30s)));
    EXPECT_FALSE(calistir(io, sureyle(bekleyip_biten(10s, true), 5ms)));
}

// Holds the lock for the given time. The lock goes back when t is destroyed at the end of the
// coroutine, also when a cancelled wait ends it early. The shared_ptr is passed by value, so the
// lock lives as long as the coroutine.
asio::awaitable<void> kilit_tut(std::shared_ptr<AsenkronKilit> k, std::chrono::milliseconds sure) {
    auto t = co_await k->kilitle();
    co_await bekleyip(sure, 0);
}

// A stopped wait must not cost the next wake-up or the next holder of the lock.
TEST(Bildirim, AWaitStoppedByATimerLosesNeitherTheNextWakeUpNorTheLock) {
    asio::io_context io;
    auto b = std::make_shared<Bildirim>(io.get_executor());
    EXPECT_FALSE(calistir(io, sureyle(b->bekle(), 5ms)));
    b->bildir();
    EXPECT_TRUE(calistir(io, sureyle(b->bekle(), 5s))) << "the wake-up given after the stopped wait is kept";
    b->bildir();
    b->bildir();
    EXPECT_TRUE(calistir(io, sureyle(b->bekle(), 5s)));
    EXPECT_FALSE(calistir(io, sureyle(b->bekle(), 5ms))) << "merged into one";

    auto k = std::make_shared<AsenkronKilit>(io.get_executor());
    // The holder is queued on io first, so it has the lock before the next line's attempt runs. It
    // keeps it for 50ms, well past that attempt's limit of 5ms.
    auto tutan = asio::co_spawn(io, kilit_tut(k, 50ms), asio::use_future);
    EXPECT_FALSE(calistir(io, sureyle(kilit_tut(k, 0ms), 5ms))) << "held";
    test::bitene_kadar(io, tutan);
    // If the stopped attempt had kept its place in the queue, the released lock would have gone to
    // it and this attempt would run into its 5s limit.
    EXPECT_TRUE(calistir(io, sureyle(kilit_tut(k, 0ms), 5s))) << "given back after the stopped wait";

    Semafor s(io.get_executor(), 1);
    {
        // The only permit belongs to izin until the block ends, so the second al runs into its
        // limit. Leaving the block returns the permit for the al that follows.
        auto izin = calistir(io, s.al());
        ASSERT_TRUE(izin);
        EXPECT_FALSE(calistir(io, sureyle(s.al(), 5ms)));
    }
    EXPECT_TRUE(calistir(io, sureyle(s.al(), 5s)));
    // The permit taken on the line above went back with the temporary result, so the empty answer
    // after this comes from the close and not from a lack of permits.
    s.kapat();
    EXPECT_FALSE(calistir(io, s.al())) << "closed";
}

TEST(IptalEdilebilir, EndsOnTheStopOrWithTheWorksOwnOutcomeAtOnce) {
    asio::io_context io;
    auto iptal = std::make_shared<Bildirim>(io.get_executor());
    auto once = std::chrono::steady_clock::now();
    EXPECT_THROW(calistir(io, iptal_edilebilir(bekleyip_biten(1ms, true), iptal)), Hata);
    EXPECT_NO_THROW(calistir(io, iptal_edilebilir(bekleyip_biten(1ms, false), iptal)));
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s);
    // The signal is given before anyone waits on it. It is kept as a pending wake-up, which stops
    // the 30s work as soon as iptal_edilebilir starts to wait.
    iptal->bildir();
    EXPECT_NO_THROW(calistir(io, iptal_edilebilir(bekleyip_biten(30s, true), iptal))) << "stopped: no failure";
    EXPECT_LT(std::chrono::steady_clock::now() - once, 5s);
}

}  // namespace

namespace {

TEST(EngelliIs, GivesResultsVoidAndErrorsBackOnTheCallersRuntime) {
    asio::io_context io;
    auto govde = [&]() -> asio::awaitable<std::string> {
        // The id of the thread that runs io. The coroutine must be back on it after the job,
        // though the job itself runs elsewhere.
        const auto sahibi = std::this_thread::get_id();
        auto deger = [] { return 41 + 1; };
        const int d = co_await engelli_is(std::move(deger));
        EXPECT_EQ(std::this_thread::get_id(), sahibi);
        bool calisti = false;
        auto bos = [&calisti] { calisti = true; };
        co_await engelli_is(std::move(bos));
        EXPECT_TRUE(calisti);
        auto hata = []() -> int { throw Hata("disk dolu"); };
        try {
            co_await engelli_is(std::move(hata));
        } catch (const Hata& e) {
            co_return std::to_string(d) + " " + e.what();
        }
        co_return "no error";
    };
    EXPECT_EQ(calistir(io, govde()), "42 disk dolu");
}

// A job still running on the pool while its caller's runtime is destroyed must not touch that
// runtime when it ends (a host's session waiting for its capture thread at exit).
TEST(EngelliIs, AJobThatOutlivesItsRuntimeLeavesItAlone) {
    // These stand outside the block that owns io, because the job still uses birak and bitti after
    // io has been destroyed.
    std::promise<void> basladi, birak, bitti;
    // Sets its promise on destruction. Held through a shared_ptr, it reports the moment when the
    // last closure that shares it is gone.
    struct Bitince {
        std::promise<void>* p;
        ~Bitince() {
            if (p) p->set_value();
        }
    };
    {
        asio::io_context io;
        std::shared_ptr<Bitince> b(new Bitince{&bitti});
        auto bekle = birak.get_future().share();
        auto is = [&basladi, bekle, b]() mutable {
            basladi.set_value();
            bekle.wait();
            return true;
        };
        asio::co_spawn(
            io, [is = std::move(is)]() mutable -> asio::awaitable<void> { co_await engelli_is(std::move(is)); },
            asio::detached);
        std::thread t([&] { io.run(); });
        // Without this wait io could be stopped before the job had started, and nothing would
        // outlive the runtime.
        basladi.get_future().wait();
        b.reset();
        io.stop();
        // The thread must have left run before io is destroyed at the end of the block. The job is
        // still blocked on birak at that point.
        t.join();
    }
    // The job ends only now, with a result for a runtime that no longer exists.
    birak.set_value();
    // The job's closure goes only after the job has handed its result over or let it go.
    EXPECT_EQ(bitti.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace

TEST(Semafor, TwoPermitsServedInOrderAndNoneAfterClose) {
    asio::io_context io;
    Semafor s(io.get_executor(), 2);
    std::vector<int> sira;
    // Keeps the permits after their coroutines end. If they went back at once, all four coroutines
    // would be served in turn. Declared after s, so the remaining permits are destroyed while the
    // semaphore still exists.
    std::vector<std::optional<Semafor::Izin>> izinler(4);
    for (int i = 0; i < 4; ++i)
        asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                auto iz = co_await s.al();
                if (iz) sira.push_back(i), izinler[i].emplace(std::move(*iz));
            },
            asio::detached);
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sira, (std::vector<int>{0, 1}));
    // Returning one permit lets exactly one waiter through, the one that asked first: 2 and not 3.
    izinler[1].reset();
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sira, (std::vector<int>{0, 1, 2}));
    s.kapat();
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sira, (std::vector<int>{0, 1, 2}));
}
