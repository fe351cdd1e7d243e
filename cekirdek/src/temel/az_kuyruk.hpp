// A FIFO that takes no memory until its first element and keeps its elements in one ring.
// std::deque takes some 600 bytes as soon as it is made: with a dozen queues and wake-ups per
// connection, that was a tenth of what a server holds for each of thousands of idle hosts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace cekirdek {

template <class E>
class AzKuyruk {
public:
    AzKuyruk() = default;
    AzKuyruk(AzKuyruk&& o) noexcept
        : d_(std::move(o.d_)), kap_(std::exchange(o.kap_, 0)), bas_(std::exchange(o.bas_, 0)), n_(std::exchange(o.n_, 0)) {}
    AzKuyruk& operator=(AzKuyruk&& o) noexcept {
        if (this != &o) {
            d_ = std::move(o.d_);
            kap_ = std::exchange(o.kap_, 0);
            bas_ = std::exchange(o.bas_, 0);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    E& operator[](std::size_t i) { return *d_[(bas_ + i) % kap_]; }
    const E& operator[](std::size_t i) const { return *d_[(bas_ + i) % kap_]; }
    E& front() { return (*this)[0]; }
    E& back() { return (*this)[n_ - 1]; }

    template <class... A>
    E& emplace_back(A&&... a) {
        if (n_ == kap_) buyut();
        E& e = d_[(bas_ + n_) % kap_].emplace(std::forward<A>(a)...);
        ++n_;
        return e;
    }
    template <class U>
    void push_back(U&& v) {
        emplace_back(std::forward<U>(v));
    }
    void pop_front() {
        d_[bas_].reset();
        bas_ = (bas_ + 1) % kap_;
        if (--n_ == 0) {
            bas_ = 0;
            // A burst's ring goes with it; a small one stays for the next element.
            if (kap_ > KALAN) d_.reset(), kap_ = 0;
        }
    }
    void clear() {
        while (n_) pop_front();
    }

private:
    static constexpr std::size_t KALAN = 64;
    void buyut() {
        const std::size_t yeni = kap_ ? 2 * kap_ : 1;
        auto y = std::make_unique<std::optional<E>[]>(yeni);
        for (std::size_t i = 0; i < n_; ++i) y[i].emplace(std::move((*this)[i]));
        d_ = std::move(y);
        kap_ = yeni;
        bas_ = 0;
    }
    std::unique_ptr<std::optional<E>[]> d_;
    std::size_t kap_ = 0, bas_ = 0, n_ = 0;
};

}  // namespace cekirdek
