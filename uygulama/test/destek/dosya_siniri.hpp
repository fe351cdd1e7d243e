// While it lives, no file of this process grows past a size: a write beyond it fails with EFBIG
// (SIGXFSZ ignored), as on a full disk. The limit is the process's, so keep the scope short.
#pragma once

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

class DosyaBoyuSiniri {
public:
    explicit DosyaBoyuSiniri(rlim_t bayt) {
        eski_sinyal_ = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &eski_), 0);
        rlimit yeni{bayt, eski_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &yeni), 0);
    }
    ~DosyaBoyuSiniri() {
        ::setrlimit(RLIMIT_FSIZE, &eski_);
        std::signal(SIGXFSZ, eski_sinyal_);
    }
    DosyaBoyuSiniri(const DosyaBoyuSiniri&) = delete;
    DosyaBoyuSiniri& operator=(const DosyaBoyuSiniri&) = delete;

private:
    rlimit eski_{};
    void (*eski_sinyal_)(int) = SIG_DFL;
};
