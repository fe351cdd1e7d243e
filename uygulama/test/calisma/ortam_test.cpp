// The runtime has two workers whatever the CPUs the process may run on.
#include <thread>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include "calisma/ortam.hpp"

namespace {

// Built on a thread confined to the first `n` CPUs this process may use (as taskset does).
std::size_t isci_sayisi_kisitli(int n, bool& kisitlandi) {
    std::size_t sonuc = 0;
    std::thread t([&] {
        cpu_set_t simdiki, yeni;
        CPU_ZERO(&yeni);
        if (::sched_getaffinity(0, sizeof simdiki, &simdiki) != 0) return;
        int alinan = 0;
        for (int c = 0; c < CPU_SETSIZE && alinan < n; ++c)
            if (CPU_ISSET(c, &simdiki)) CPU_SET(c, &yeni), ++alinan;
        if (alinan < n || ::pthread_setaffinity_np(pthread_self(), sizeof yeni, &yeni) != 0) return;
        kisitlandi = true;
        uygulama::CalismaOrtami o;
        sonuc = o.isciler.size();
    });
    t.join();
    return sonuc;
}

TEST(CalismaOrtami, TwoWorkersWhateverTheCpusThisProcessMayRunOn) {
    // One CPU still gets two: a blocked task must not stop every other one. More CPUs get no
    // more: further workers only hand the same short handlers between themselves.
    for (int islemci : {1, 2, 3}) {
        bool kisitlandi = false;
        const std::size_t n = isci_sayisi_kisitli(islemci, kisitlandi);
        if (!kisitlandi) continue;  // fewer CPUs here than the case needs
        EXPECT_EQ(n, 2u) << islemci << " CPU";
    }
    uygulama::CalismaOrtami hepsi;
    EXPECT_EQ(hepsi.isciler.size(), 2u) << "every CPU of this machine";
}

}  // namespace
