// Small asynchronous primitives shared by every module; one implementation each.
#pragma once

#include "temel/az_kuyruk.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace cekirdek {

// A value behind its own blocking lock, held only for a copy or an update, never across a wait.
template <class T>
struct Kilitli {
    mutable std::mutex kilit;
    T deger{};

    T kopya() const {
        std::lock_guard l(kilit);
        return deger;
    }
    void ata(T v) {
        std::lock_guard l(kilit);
        deger = std::move(v);
    }
    template <class F>
    decltype(auto) ile(F&& f) {
        std::lock_guard l(kilit);
        return std::forward<F>(f)(deger);
    }
};


namespace eszaman_ic {

// Asio's channel traits with the buffer above instead of a deque.
template <class... Imzalar>
struct AzIzler : asio::experimental::channel_traits<Imzalar...> {
    template <class... Yeni>
    struct rebind {
        using other = AzIzler<Yeni...>;
    };
    template <class E>
    struct container {
        using type = cekirdek::AzKuyruk<E>;
    };
};
template <class... Imzalar>
using Kanal = asio::experimental::basic_concurrent_channel<asio::any_io_executor, AzIzler<>, Imzalar...>;

// Tokens in a buffered channel, as the wake-up, the lock and the semaphore keep them. Asio 1.22
// leaves a buffered channel refusing sends once its only waiting receiver has been cancelled
// (until another receiver waits), which would lose the token given back then. A send that fails
// while the channel holds nothing is that state: the channel is closed and reset and the send
// tried again; a receiver that the repair ends, without having been stopped itself, waits again.
class Jetonlar {
public:
    Jetonlar(asio::any_io_executor ex, std::size_t kapasite, std::size_t ilk = 0);
    // False when the channel is full or closed.
    bool ver();
    // One token; false once the channel is closed. A stop of the waiting task is thrown.
    asio::awaitable<bool> al();
    // Drops the tokens that are there.
    void bosalt();
    void kapat();

private:
    std::mutex onarim_;
    std::atomic<bool> kapali_{false};
    std::atomic<std::uint64_t> onarimlar_{0};
    // A lone error_code signature trips an ambiguity in Asio 1.22's channel traits.
    Kanal<void(asio::error_code, int)> kanal_;
};

}  // namespace eszaman_ic

// A wake-up that keeps one permit: a notify with no waiter is kept for the next wait,
// further notifies before that wait are merged into it. Safe from any thread.
class Bildirim {
public:
    explicit Bildirim(asio::any_io_executor ex) : jeton_(std::move(ex), 1) {}

    void bildir() { jeton_.ver(); }
    asio::awaitable<void> bekle() { co_await jeton_.al(); }
    // Drops a kept permit: from now on only a later notify wakes the next wait.
    void unut() { jeton_.bosalt(); }

private:
    eszaman_ic::Jetonlar jeton_;
};

// An asynchronous mutex: waiters queue in order, a cancelled wait takes nothing. Hold it
// across suspension points (e.g. around one whole frame on a shared stream). Safe from any thread.
class AsenkronKilit {
public:
    explicit AsenkronKilit(asio::any_io_executor ex) : jeton_(std::move(ex), 1, 1) {}

    // Releases the lock when it goes.
    class Tutucu {
    public:
        Tutucu(Tutucu&& o) noexcept : k_(std::exchange(o.k_, nullptr)) {}
        Tutucu& operator=(Tutucu&& o) noexcept {
            if (this != &o) birak(), k_ = std::exchange(o.k_, nullptr);
            return *this;
        }
        ~Tutucu() { birak(); }
        void birak() {
            if (k_) k_->jeton_.ver(), k_ = nullptr;
        }

    private:
        friend class AsenkronKilit;
        explicit Tutucu(AsenkronKilit* k) : k_(k) {}
        AsenkronKilit* k_;
    };

    asio::awaitable<Tutucu> kilitle() {
        co_await jeton_.al();
        co_return Tutucu(this);
    }

private:
    // The lock is free while its one token sits in the channel.
    eszaman_ic::Jetonlar jeton_;
};

// An unbounded queue between any threads and one awaiting receiver. Values sent before the
// close are still delivered; a send after the close is dropped and reports false.
template <class T>
class SinirsizKanal {
public:
    explicit SinirsizKanal(asio::any_io_executor ex) : hazir_(std::move(ex)) {}

    bool gonder(T v) {
        {
            std::lock_guard l(kilit_);
            if (kapali_) return false;
            kuyruk_.push_back(std::move(v));
        }
        hazir_.bildir();
        return true;
    }
    // The next value, or none once the channel is closed and drained.
    asio::awaitable<std::optional<T>> al() {
        for (;;) {
            if (auto v = hemen_al()) co_return v;
            {
                std::lock_guard l(kilit_);
                if (kapali_ && kuyruk_.empty()) co_return std::nullopt;
            }
            co_await hazir_.bekle();
        }
    }
    std::optional<T> hemen_al() {
        std::lock_guard l(kilit_);
        if (kuyruk_.empty()) return std::nullopt;
        T v = std::move(kuyruk_.front());
        kuyruk_.pop_front();
        return v;
    }
    void kapat() {
        {
            std::lock_guard l(kilit_);
            kapali_ = true;
        }
        hazir_.bildir();
    }

private:
    std::mutex kilit_;
    AzKuyruk<T> kuyruk_;
    bool kapali_ = false;
    Bildirim hazir_;
};

// One value, sent at most once. The receiver gets it, or none when the sender closed without
// a value. Safe from any thread.
template <class T>
class TekAtim {
public:
    explicit TekAtim(asio::any_io_executor ex) : kanal_(std::move(ex), 1) {}

    // Only the first send or close counts.
    bool gonder(T v) { return kanal_.try_send(asio::error_code{}, std::optional<T>(std::move(v))); }
    void kapat() { kanal_.try_send(asio::error_code{}, std::optional<T>()); }
    asio::awaitable<std::optional<T>> al() {
        auto [ec, v] = co_await kanal_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) co_return std::nullopt;
        co_return std::move(v);
    }

private:
    eszaman_ic::Kanal<void(asio::error_code, std::optional<T>)> kanal_;
};

// `||` ends only when one branch succeeds: a branch that throws would leave the race to the other
// one (a timer would run out in full). So the work's failure is kept as a value here and thrown
// again once the race is decided.
inline asio::awaitable<void> hatasi_tutulan(asio::awaitable<void> is, std::exception_ptr& hata) {
    try {
        co_await std::move(is);
    } catch (...) {
        hata = std::current_exception();
    }
}

// Runs `is` for at most `sure`: its result, or none when the time ran out first (the work is then
// cancelled at its next suspension point). A failure of the work comes out at once.
template <class T, class Rep, class Period>
asio::awaitable<std::optional<T>> sureyle(asio::awaitable<T> is, std::chrono::duration<Rep, Period> sure) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    // Wrapped: `||` merges a result that is itself a variant into its own variant, which would
    // shift the indices (SinyalMesaji, OturumMesaji).
    auto sarili = [](asio::awaitable<T> a, std::exception_ptr& hata) -> asio::awaitable<std::optional<T>> {
        try {
            co_return co_await std::move(a);
        } catch (...) {
            hata = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::exception_ptr hata;
    auto r = co_await (sarili(std::move(is), hata) || t.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::nullopt;
    if (hata) std::rethrow_exception(hata);
    co_return std::move(std::get<0>(r));
}
// The same for work without a result: true when it finished in time.
template <class Rep, class Period>
asio::awaitable<bool> sureyle(asio::awaitable<void> is, std::chrono::duration<Rep, Period> sure) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, sure);
    std::exception_ptr hata;
    auto r = co_await (hatasi_tutulan(std::move(is), hata) || t.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return false;
    if (hata) std::rethrow_exception(hata);
    co_return true;
}

// A counting semaphore for tasks: waiters are served first come, first served; after kapat()
// waiting and later takers get no permit. Safe from any thread.
class Semafor {
public:
    Semafor(asio::any_io_executor ex, std::size_t n) : jetonlar_(std::move(ex), n, n) {}

    // Gives its permit back when it goes.
    class Izin {
    public:
        Izin(Izin&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
        Izin& operator=(Izin&&) = delete;
        ~Izin() {
            if (s_) s_->jetonlar_.ver();
        }

    private:
        friend class Semafor;
        explicit Izin(Semafor* s) : s_(s) {}
        Semafor* s_;
    };

    // A permit, or none once the semaphore is closed.
    asio::awaitable<std::optional<Izin>> al() {
        const bool var = co_await jetonlar_.al();
        if (!var) co_return std::nullopt;
        co_return std::optional<Izin>(Izin(this));
    }
    void kapat() { jetonlar_.kapat(); }

private:
    // Each free permit is one token.
    eszaman_ic::Jetonlar jetonlar_;
};

// A task that ends at its next suspension once `iptal` is raised (from any thread); its own
// failure comes out at once.
asio::awaitable<void> iptal_edilebilir(asio::awaitable<void> is, std::shared_ptr<Bildirim> iptal);

// The process's pool for blocking jobs (capture source, input sink, file system), so that the
// runtime's threads stay free while a task waits for one.
asio::any_io_executor engelli_havuz();

// Whether a runtime still takes results back from foreign threads. Its service turns the gate
// off at the start of the runtime's destruction, before the runtime's queue goes; a job that
// finishes after that leaves its caller alone instead of touching a runtime that is gone.
struct GeriVermeKapisi {
    std::mutex kilit;
    bool kapali = false;
};
std::shared_ptr<GeriVermeKapisi> geri_verme_kapisi(const asio::any_io_executor& ex);

template <class T>
struct engelli_is_imzasi {
    using type = void(std::exception_ptr, T);
};
template <>
struct engelli_is_imzasi<void> {
    using type = void(std::exception_ptr);
};

// Runs `f` on `havuz` and resumes the caller on its own executor with the result (or the
// exception). Pass a named closure: g++ 12 destroys a lambda temporary built in a statement
// with co_await twice.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> havuzda_is(asio::any_io_executor havuz, F f) {
    using T = std::invoke_result_t<F&>;
    using Imza = typename engelli_is_imzasi<T>::type;
    auto ex = co_await asio::this_coro::executor;
    auto kapi = geri_verme_kapisi(ex);
    // The caller's runtime keeps a unit of work while the job runs, as co_spawn's would.
    using Is = asio::any_io_executor;
    Is izli = asio::prefer(ex, asio::execution::outstanding_work.tracked);
    auto baslat = [izli, kapi, havuz](auto h, F f) mutable {
        using H = decltype(h);
        // The caller's handler and the work it keeps on its runtime travel together.
        struct Bekleyen {
            H h;
            Is is;
        };
        // Owns the caller's handler until it is handed back. Dropped while its runtime is being
        // destroyed or gone, the handler is let go unfreed: freeing it would touch that runtime.
        struct Sahip {
            std::unique_ptr<Bekleyen> b;
            std::shared_ptr<GeriVermeKapisi> kapi;
            Sahip(std::unique_ptr<Bekleyen> b, std::shared_ptr<GeriVermeKapisi> kapi)
                : b(std::move(b)), kapi(std::move(kapi)) {}
            Sahip(Sahip&&) = default;
            ~Sahip() {
                if (!b) return;
                bool kapali;
                {
                    std::lock_guard l(kapi->kilit);
                    kapali = kapi->kapali;
                }
                if (kapali) (void)b.release();
            }
        };
        Sahip sahip{std::make_unique<Bekleyen>(Bekleyen{std::move(h), std::move(izli)}), std::move(kapi)};
        asio::post(havuz, [sahip = std::move(sahip), f = std::move(f)]() mutable {
            std::exception_ptr e;
            std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> t;
            try {
                if constexpr (std::is_void_v<T>) f(), t.emplace(true);
                else t.emplace(f());
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard l(sahip.kapi->kilit);
            if (sahip.kapi->kapali) {
                (void)sahip.b.release();
                return;
            }
            Is is = sahip.b->is;
            asio::post(is, [b = std::move(sahip.b), e, t = std::move(t)]() mutable {
                if constexpr (std::is_void_v<T>) std::move(b->h)(e);
                else std::move(b->h)(e, t ? std::move(*t) : T{});
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, Imza>(std::move(baslat), asio::use_awaitable,
                                                                                  std::move(f));
}

// The same on the process's blocking pool.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> engelli_is(F f) {
    co_return co_await havuzda_is(engelli_havuz(), std::move(f));
}

}  // namespace cekirdek
