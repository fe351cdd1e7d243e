#include "temel/uyandirici.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "temel/hata.hpp"

namespace cekirdek {

Uyandirici::Uyandirici() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw Hata(std::string("uyandırıcı kurulamadı: ") + std::strerror(errno));
}

Uyandirici::~Uyandirici() { ::close(fd_); }

void Uyandirici::uyandir() const {
    const std::uint64_t bir = 1;
    // Only a counter at its maximum refuses the write, and that is set anyway.
    [[maybe_unused]] const auto n = ::write(fd_, &bir, sizeof bir);
}

bool Uyandirici::temizle() const {
    std::uint64_t v = 0;
    return ::read(fd_, &v, sizeof v) == ssize_t(sizeof v) && v != 0;
}

}  // namespace cekirdek
