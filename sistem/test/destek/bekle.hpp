// The one wait of the tests: until a condition holds, polled. Bounds are chosen for a machine ten
// times slower than a quiet one (a busy CI runner, a suite beside a build), so they only matter
// when something is wrong; then the failure says what was seen last.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace sinama {

// True once `kosul` holds, looked at every `ara` until `sinir` has passed; a failure carries
// `gorulen()` of the last look.
inline ::testing::AssertionResult bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sinir,
                                        const std::function<std::string()>& gorulen = {},
                                        std::chrono::milliseconds ara = std::chrono::milliseconds(20)) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    for (;;) {
        if (kosul()) return ::testing::AssertionSuccess();
        const auto simdi = std::chrono::steady_clock::now();
        if (simdi >= son) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(ara, son - simdi));
    }
    auto r = ::testing::AssertionFailure() << "not within " << double(sinir.count()) / 1000 << " s";
    if (gorulen) r << "; seen: " << gorulen();
    return r;
}

}  // namespace sinama
