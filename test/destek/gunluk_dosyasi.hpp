// A log file read line by line as another process appends to it.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

namespace test_surec {

class GunlukDosyasi {
public:
    explicit GunlukDosyasi(std::filesystem::path yol) : yol_(std::move(yol)) {}

    // The next whole line, or none after `sinir`.
    std::optional<std::string> cikti_satiri(std::chrono::milliseconds sinir = std::chrono::seconds(30)) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        for (;;) {
            if (auto n = tampon_.find('\n'); n != std::string::npos) {
                std::string s = tampon_.substr(0, n);
                tampon_.erase(0, n + 1);
                return s;
            }
            if (std::chrono::steady_clock::now() >= son) return std::nullopt;
            if (!oku()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The next line that matches (skipping others); none after `sinir`.
    std::optional<std::smatch> bekle(const std::regex& r, std::chrono::milliseconds sinir = std::chrono::seconds(60)) {
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            auto s = cikti_satiri(std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now()));
            if (!s) return std::nullopt;
            son_ = *s;
            okunan_ += son_ + "\n";
            if (okunan_.size() > 4000) okunan_.erase(0, okunan_.size() - 4000);
            std::smatch m;
            if (std::regex_match(son_, m, r)) return m;
        }
        // Said here, so that every caller's failure shows what came instead.
        std::fprintf(stderr, "no matching line of %s within %.1f s; the last ones read:\n%s\n", yol_.c_str(),
                     double(sinir.count()) / 1000, okunan_.c_str());
        return std::nullopt;
    }

private:
    bool oku() {
        std::ifstream f(yol_, std::ios::binary);
        if (!f) return false;
        f.seekg(static_cast<std::streamoff>(konum_));
        std::string yeni{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        konum_ += yeni.size();
        tampon_ += yeni;
        return !yeni.empty();
    }
    std::filesystem::path yol_;
    std::size_t konum_ = 0;
    std::string tampon_;
    std::string son_;  // the smatch of bekle refers into it
    std::string okunan_;  // the last lines bekle read
};

}  // namespace test_surec
