// The window's way into the input channel: events go in order and the window never waits. While
// the channel is full they wait here instead: a pointer move merges into a move waiting just before
// it, wheel steps add up, and key and button events keep their place; once the wait grows to the
// channel's size, new presses, characters, moves and wheel steps are dropped, releases never.
#pragma once

#include <cstddef>
#include <deque>

#include "mesaj/turler.hpp"
#include "temel/kanal.hpp"

namespace uygulama {

class GirdiSirasi {
public:
    GirdiSirasi() = default;
    explicit GirdiSirasi(cekirdek::KanalGonderici<cekirdek::GirdiOlayi> kanal, std::size_t sinir = 256)
        : kanal_(std::move(kanal)), sinir_(sinir) {}

    void gonder(cekirdek::GirdiOlayi o);
    // Moves what waits into the channel as far as it has room; true when nothing waits any more.
    // Once the channel has no receiver, what waits is dropped.
    bool ilerlet();
    bool bekleyen_var() const { return !bekleyen_.empty(); }

private:
    cekirdek::KanalGonderici<cekirdek::GirdiOlayi> kanal_;
    std::size_t sinir_ = 256;
    std::deque<cekirdek::GirdiOlayi> bekleyen_;
};

}  // namespace uygulama
