// Who starts and stops the service: systemd when it runs this computer (and no test root is
// set), else the program itself, which then starts the service detached and keeps its pid.
// Both write the unit file, whose existence is what "installed" means.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace uygulama {

// The unit file's text for the installed program.
std::string hizmet_birimi_metni(const std::filesystem::path& program);
// One word of an ExecStart= line: quoted, with systemd's specifier and variable signs doubled.
std::string systemd_kelimesi(std::string_view s);

class HizmetYoneticisi {
public:
    virtual ~HizmetYoneticisi() = default;
    // Writes (or rewrites) the unit with this text (hizmet_birimi_metni, or an earlier unit put
    // back) and enables it. Throws Hata.
    virtual void tanimla(const std::string& birim_metni) = 0;
    // Starts the service. Throws Hata.
    virtual void baslat() = 0;
    // Asks a running service to stop and waits for it (at most about 20 s); reports nothing.
    virtual void durdur_bekle() = 0;
    // Removes the unit. Throws Hata.
    virtual void sil() = 0;
    // Stops and disables the earlier product's service "BrimVale.service"; true only when it was
    // enabled and is disabled now.
    virtual bool eski_hizmeti_durdur() = 0;
};

// The systemd one, calling `systemctl` by its path with separate arguments.
std::unique_ptr<HizmetYoneticisi> systemd_yoneticisi(std::filesystem::path systemctl = "/usr/bin/systemctl");
// The program's own: "<runtime folder>/NorvuConnect.pid" (0600); stop = SIGTERM to that pid
// while it is the installed program, polled every 300 ms up to 20 s.
std::unique_ptr<HizmetYoneticisi> kendi_yoneticimiz();
// systemd when /run/systemd/system exists and NORVU_SISTEM_KOKU is unset, else our own.
std::unique_ptr<HizmetYoneticisi> hizmet_yoneticisi();

// The environment the program's own manager gives the service: a plain PATH, the manager mark,
// and with NORVU_SISTEM_KOKU set that root and the test's folders, nothing else of the caller's.
std::vector<std::string> hizmet_ortami();

}  // namespace uygulama
