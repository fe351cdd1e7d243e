// The one way a test skips for what this machine lacks (root, test accounts, a namespace, Xvfb, a
// tool of scripts/paketler.txt): one line saying why. CI, where all of these are there, sets
// NORVU_KULLANICI_TESTLERI_SART, and there such a skip is a failure, so that none hides one.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace sinama {

// Set to anything but "0": a skip of these tests fails.
inline bool atlama_yasak() {
    const char* s = std::getenv("NORVU_KULLANICI_TESTLERI_SART");
    return s && *s && std::string(s) != "0";
}

}  // namespace sinama

// Skips the test, saying why (stream the reason after it); fails it instead where
// NORVU_KULLANICI_TESTLERI_SART is set.
#define KULLANICI_TESTI_ATLA()                                                                              \
    return GTEST_MESSAGE_(::sinama::atlama_yasak() ? "atlanamaz (NORVU_KULLANICI_TESTLERI_SART): " : "", \
                          ::sinama::atlama_yasak() ? ::testing::TestPartResult::kFatalFailure             \
                                                   : ::testing::TestPartResult::kSkip)
