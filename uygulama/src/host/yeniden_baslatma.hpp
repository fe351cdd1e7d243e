// The elevated restart of a host: the takeover record sealed in a file of the data folder, the
// elevated copy of the program started with that file, and the successor's reading of it.
#pragma once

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

// The successor's argument vector: `host`, `--devam`, the file (without `host` for the main window).
std::vector<std::string> ardil_argumanlari(const std::filesystem::path& dosya, bool arayuz);

// Starts the elevated copy with these arguments and returns once the consent is answered: no text
// when the copy started, else the error text. The takeover file tells it when the copy has taken over.
using YukseltilmisBaslatici =
    std::function<std::optional<std::string>(const std::vector<std::string>& argumanlar, const std::filesystem::path& dosya)>;
// This program through the system's elevation (pkexec; directly when already elevated). The copy
// has taken over once its takeover file is gone; pkexec ending first means consent was refused
// ("Kullanıcı yönetici iznini vermedi") or the start failed ("Yönetici olarak başlatılamadı: {}").
std::optional<std::string> kendini_yukseltilmis_baslat(const std::vector<std::string>& argumanlar,
                                                       const std::filesystem::path& dosya);

// Writes the takeover file and starts the elevated successor; the file is removed on failure.
std::optional<std::string> yetkiyle_yeniden_baslat(const std::filesystem::path& kimlik, const std::string& gecici,
                                                   const std::optional<std::string>& kalici, std::uint16_t port,
                                                   bool sinama, bool sentetik, bool arayuz,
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
};
// The hook the session calls from a blocking job. The passwords are copied under their locks and
// the locks released before the consent prompt, so renewals and handshakes never wait on the user.
std::function<std::optional<std::string>()> yetki_istegi_isle(YetkiKancasiVerisi v,
                                                               YukseltilmisBaslatici baslatici = kendini_yukseltilmis_baslat);

}  // namespace uygulama
