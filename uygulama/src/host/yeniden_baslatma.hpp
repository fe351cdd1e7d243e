// The elevated restart of a host: the takeover record sealed in a file of the data folder, the
// elevated copy of the program started with that file, and the successor's reading of it. The
// file is also the hand-over: the successor deletes it once its display, screen source and
// identity are set up, and only then does the old host answer the viewer and end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temel/eszaman.hpp"
#include "kayit/kayitlar.hpp"
#include "kayit/yetki.hpp"

namespace uygulama {

// "devam-" + six characters of the temporary-password alphabet + ".json".
bool devam_dosya_adi_mi(std::string_view ad);

// Seals the record's compact JSON into a new takeover file of the data folder (0600).
// Throws with the I/O or sealing failure text.
std::filesystem::path devam_dosyasi_yaz(const Devam& d);

// The record of a takeover file, read once: the file is deleted whatever its content. The
// successor runs elevated, so only a regular file of the data folder with a takeover name counts;
// any other path gives none and is left untouched.
std::optional<Devam> devam_dosyasi_oku(const std::filesystem::path& yol);
// The same for the successor, which takes over only once it can host: a valid record's file stays
// until devri_al; an unreadable or malformed one is deleted at once.
std::optional<Devam> devam_kaydini_oku(const std::filesystem::path& yol);
// Deletes the takeover file and so tells the waiting host that this copy takes over. False when
// the file is already gone: the previous host gave up waiting and keeps running.
bool devri_al(const std::filesystem::path& yol);
// The successor's text when devri_al finds the file gone.
inline constexpr std::string_view DEVIR_IPTAL_METNI = "Devir iptal edildi: önceki host çalışmayı sürdürüyor";

// The successor's argument vector: `host`, `--devam`, the file, and `--sunucu-yok` for a host
// without registration; only `--devam` and the file for the main window.
std::vector<std::string> ardil_argumanlari(const std::filesystem::path& dosya, bool arayuz,
                                           const std::optional<std::string>& sunucu);
// What pkexec would clear and the successor needs: DISPLAY and the authority file as an absolute
// path (XAUTHORITY, else the user's ~/.Xauthority), none of them without DISPLAY; and the
// signalling server as NORVU_SUNUCU, a variable, so no server text can pass for an option.
OrtamDegiskenleri ardil_ortami(const std::optional<std::string>& sunucu);

// Starts the elevated copy with these arguments and variables and returns once it has taken over
// or failed: no text when it took over, else the error text.
using YukseltilmisBaslatici = std::function<std::optional<std::string>(
    const std::vector<std::string>& argumanlar, const OrtamDegiskenleri& ortam, const std::filesystem::path& dosya)>;
// This program through the system's elevation (pkexec; directly when already elevated), then
// devralma_bekle with DEVRALMA_SINIRI.
std::optional<std::string> kendini_yukseltilmis_baslat(const std::vector<std::string>& argumanlar,
                                                       const OrtamDegiskenleri& ortam,
                                                       const std::filesystem::path& dosya);
// How long a host waits for the consent prompt and the successor's set-up (a viewer waits 120 s).
inline constexpr std::chrono::milliseconds DEVRALMA_SINIRI{90'000};
// Watches the started copy until it has taken the takeover file (success), it ended first
// ("Kullanıcı yönetici iznini vermedi" for a refused consent, else "Yönetici olarak başlatılamadı:
// {}"), or `sinir` ran out; in both failures the file is removed, so a copy still starting can no
// longer take over, and a copy that outlived the wait is told to end. Sleeps on the child and the
// data folder, not on a timer.
std::optional<std::string> devralma_bekle(const YukseltilmisSurec& s, const std::filesystem::path& dosya,
                                          std::chrono::milliseconds sinir);

// Writes the takeover file and starts the elevated successor; the file is removed on failure.
std::optional<std::string> yetkiyle_yeniden_baslat(const std::filesystem::path& kimlik, const std::string& gecici,
                                                   const std::optional<std::string>& kalici, std::uint16_t port,
                                                   bool sinama, bool sentetik, bool arayuz,
                                                   const std::optional<std::string>& sunucu,
                                                   const YukseltilmisBaslatici& baslatici = kendini_yukseltilmis_baslat);

// What the elevation hook carries from host start-up.
struct YetkiKancasiVerisi {
    std::filesystem::path kimlik;
    std::shared_ptr<cekirdek::Kilitli<std::string>> gecici;
    std::shared_ptr<cekirdek::Kilitli<std::optional<std::string>>> kalici;
    std::uint16_t port = 0;
    bool sinama = false;
    bool sentetik = false;
    bool arayuz = false;
    std::optional<std::string> sunucu;  // the signalling server; none: no registration
};
// The hook the session calls from a blocking job. The passwords are copied under their locks and
// the locks released before the consent prompt, so renewals and handshakes never wait on the user.
std::function<std::optional<std::string>()> yetki_istegi_isle(YetkiKancasiVerisi v,
                                                               YukseltilmisBaslatici baslatici = kendini_yukseltilmis_baslat);

}  // namespace uygulama
