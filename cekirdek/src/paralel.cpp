/*
 * Gives the processor count, falling back to 1 when unknown.
 */
#include "paralel.hpp"

namespace cekirdek {

std::size_t islemci_sayisi() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

}  // namespace cekirdek
