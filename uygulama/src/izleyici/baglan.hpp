// izleyici/: the viewer processes: the window (baglan), the connection and attempt tasks,
// and the scripted console viewer (sina).
//
// The viewer process: one remote computer in a window of its own.
#pragma once

#include <string>

#include "calisma/secenekler.hpp"

namespace uygulama {

// Runs the window on this thread until it closes, then ends the session. Failures throw a Hata
// for "Hata: {}".
void baglan_calistir(const std::string& hedef, const std::string& sifre, const Argumanlar& a, GirisOrtami& o);

}  // namespace uygulama
