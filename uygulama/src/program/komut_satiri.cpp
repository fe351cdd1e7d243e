#include "program/komut_satiri.hpp"

#include <cstring>

namespace uygulama {

void komut_satiri_sifrelerini_sil(int argc, char** argv) {
    for (const char* secenek : SIFRE_SECENEKLERI) {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], secenek) != 0) continue;
            // The kernel shows whatever these bytes hold when the process list is read.
            std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
            break;
        }
    }
}

}  // namespace uygulama
