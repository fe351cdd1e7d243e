// A wake-up for a thread that sleeps in poll(2) on descriptors of its own: set from any thread,
// watched through one descriptor beside the waiter's, cleared by the waiter.
#pragma once

namespace cekirdek {

class Uyandirici {
public:
    // Throws Hata when the system has no descriptor left.
    Uyandirici();
    ~Uyandirici();
    Uyandirici(const Uyandirici&) = delete;
    Uyandirici& operator=(const Uyandirici&) = delete;

    // Sets the wake-up; setting it again before it is cleared changes nothing.
    void uyandir() const;
    // Readable while the wake-up is set.
    int tanitici() const { return fd_; }
    // Clears it; true when it was set.
    bool temizle() const;

private:
    int fd_ = -1;
};

}  // namespace cekirdek
