// The logged-on user of this computer and running work as that user, standing in for the
// session queries and the impersonation of a service: the user is the one logged on to the
// session that DISPLAY names (sistem/oturum.hpp), and "as that user" means on a thread of this
// process that holds that user's identity for good.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sistem/oturum.hpp"

namespace sistem {

// The owner of the local X display `ekran` (":0", ":1.0", "unix:2"), read from its socket in
// `soket_klasoru`: who runs its X server, never who is logged on there. None for a remote or
// malformed display or a missing socket.
std::optional<uid_t> ekran_sahibi(const std::string& ekran,
                                  const std::filesystem::path& soket_klasoru = x11_klasoru());
// The login user of this process's session (DISPLAY); none without one or for nobody.
std::optional<uid_t> oturum_kullanicisi();

// A user as a login gives them: uid, primary group and the groups of the group database.
struct KullaniciKimligi {
    uid_t kullanici = 0;
    gid_t grup = 0;
    std::vector<gid_t> ek_gruplar;
};
// None for a user the password database does not know.
std::optional<KullaniciKimligi> kullanici_kimligi(uid_t kullanici);

// Threads of this root process that have taken one user's identity for good (real, effective
// and saved uid and gid, that user's groups, no capability left), so that a job run there can
// reach nothing that user could not, and can never take root's rights back. Jobs run one after
// another on up to two threads; the threads end once the object is gone and their queue is
// empty. Only root makes one.
class KullaniciIsParcaciklari {
public:
    // Throws Hata when the identity cannot be taken (not root, an unknown user).
    explicit KullaniciIsParcaciklari(const KullaniciKimligi& kimlik);
    ~KullaniciIsParcaciklari();
    KullaniciIsParcaciklari(const KullaniciIsParcaciklari&) = delete;
    KullaniciIsParcaciklari& operator=(const KullaniciIsParcaciklari&) = delete;

    uid_t kullanici() const;
    // Runs `is` on one of the threads and waits for it; a failure text when the job did not run.
    std::optional<std::string> calistir(const std::function<void()>& is);

private:
    struct Ic;
    std::shared_ptr<Ic> ic_;
};

// Runs `is` as `kullanici` and waits: directly when that is already this process's user, on that
// user's threads when this process is root (kept while the same user asks again). A failure text
// when the identity cannot be taken (the job then did not run).
std::optional<std::string> kullanici_kimligiyle(uid_t kullanici, const std::function<void()>& is);

}  // namespace sistem
