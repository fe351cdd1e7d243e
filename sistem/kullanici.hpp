// The logged-on user of this computer and running work as that user, standing in for the
// session queries and the impersonation of a service: the user is the one logged on to the
// session that DISPLAY names (sistem/oturum.hpp), and "as that user" means with that user's
// file-system identity on the calling thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "sistem/oturum.hpp"

namespace cekirdek {

// The owner of the local X display `ekran` (":0", ":1.0", "unix:2"), read from its socket in
// `soket_klasoru`: who runs its X server, never who is logged on there. None for a remote or
// malformed display or a missing socket.
std::optional<uid_t> ekran_sahibi(const std::string& ekran,
                                  const std::filesystem::path& soket_klasoru = x11_klasoru());
// The login user of this process's session (DISPLAY); none without one or for nobody.
std::optional<uid_t> oturum_kullanicisi();

// Runs `is` on this thread with the file-system user and group of `kullanici`, then returns to
// the process's own; the job runs directly when that is already the process's user. A failure
// text when the identity cannot be taken (the job then did not run).
std::optional<std::string> kullanici_kimligiyle(uid_t kullanici, const std::function<void()>& is);

}  // namespace cekirdek
