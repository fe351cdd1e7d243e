// kayit/: the stored records (data folder, settings, passwords, known hosts, address book,
// CSV import, small text rules); nothing else of the application below it.
//
// The data folder, whole-file reads and atomic writes, and the sealed identity-file format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "temel/hata.hpp"
#include "temel/ikili.hpp"

namespace uygulama {

using cekirdek::Baytlar;

// A failed file operation: "<system message in Turkish> (os error N)", with the code kept for
// callers that tell a missing file from other failures.
class GirdiCiktiHatasi : public cekirdek::Hata {
public:
    GirdiCiktiHatasi(int kod);
    // A failure with a text of its own (something at the name that is no regular file).
    GirdiCiktiHatasi(int kod, std::string metin);
    int kod() const noexcept { return kod_; }
    bool bulunamadi() const noexcept;
    // True when the text is its own rather than the code's.
    bool kendi_metni() const noexcept { return kendi_metni_; }

private:
    int kod_;
    bool kendi_metni_ = false;
};

// "<message in Turkish> (os error N)".
std::string gc_hata_metni(int kod);

// "Norvu/Vezarov" under $LOCALAPPDATA (used unchanged when set, even empty), else under
// $XDG_DATA_HOME or ~/.local/share, else under ".". Created (0700) on every call; failures ignored.
std::filesystem::path veri_klasoru();
// A file of the data folder; the folder's creation has been attempted.
std::filesystem::path veri_dosyasi(std::string_view ad);

// The whole file; throws GirdiCiktiHatasi, also for something at the name that is no regular file
// (a FIFO there never holds the reader).
Baytlar dosya_oku(const std::filesystem::path& yol);
// Replaces the file whole through a temporary file in the same folder, flushed before the rename,
// so a crash leaves the old file or the new one. The temporary file is removed on failure; with
// `gecici` the given name is used instead and stays behind when the rename fails.
// Throws GirdiCiktiHatasi.
void atomik_yaz(const std::filesystem::path& yol, std::span<const std::uint8_t> veri, mode_t izin = 0600,
                const std::optional<std::filesystem::path>& gecici = std::nullopt);
void atomik_yaz(const std::filesystem::path& yol, std::string_view veri, mode_t izin = 0600);
// A new file beside `yanina` (".<name>.yeni-XXXXXX" in the same folder, so that a rename can put
// it in place) holding the bytes of the open file `kaynak` from its start, copied by the kernel
// rather than through memory, with the mode `izin`, flushed to disk. Its path; on failure nothing
// is left behind. Throws GirdiCiktiHatasi.
std::filesystem::path yanina_kopyala(const std::filesystem::path& yanina, int kaynak, mode_t izin);
// Flushes a folder, so that a rename in it lasts; failures are ignored.
void klasoru_diske_yaz(const std::filesystem::path& klasor);
// Moves a damaged file aside under the first free name of "<name>.bozuk", "<name>.bozuk-2", …
// (an earlier copy is never replaced), so that a rewrite does not destroy data that merely failed
// to read, and says on stderr which file, what was wrong (`neden`, e.g. "bozuk") and what follows
// (`sonuc`, may be empty). The new name; none when nothing stood there, or when the move failed
// (which stderr says as well).
std::optional<std::filesystem::path> bozugu_kenara_al(const std::filesystem::path& yol, std::string_view neden,
                                                      std::string_view sonuc = {});
// One line on stderr, made safe for the terminal (paths and reasons come from outside).
void uyari_yaz(std::string_view satir);
// A path as it is shown in a message: in double quotes, invalid UTF-8 replaced.
std::string yol_metni(const std::filesystem::path& yol);
// What a user reads of a failed file operation: the path and the reason in Turkish, as
// "\"{path}\": {reason}" (no code number; a failure that is no I/O error gives its own text).
std::string dosya_hatasi_metni(const std::filesystem::path& yol, const std::exception& e);
// True when something (a file, a link, a folder) stands at the path.
bool var_mi(const std::filesystem::path& yol);

// The lock file "<name>.kilit" beside a file that several writers change, in whatever process:
// held (flock, exclusive) for a whole read, change and replacing write; the file itself is only
// ever replaced whole. Throws GirdiCiktiHatasi when the lock file cannot be opened.
class DosyaKilidi {
public:
    explicit DosyaKilidi(const std::filesystem::path& dosya);
    ~DosyaKilidi();
    DosyaKilidi(const DosyaKilidi&) = delete;
    DosyaKilidi& operator=(const DosyaKilidi&) = delete;

private:
    int fd_ = -1;
};

struct MuhurluIcerik {
    Baytlar veri;
    bool muhursuz = false;  // the file had no "BVK1" magic; its bytes came back unchanged
};

// Reads "BVK1" + sealed blob. Nothing for a missing or unreadable file and for a blob that does not
// unseal; a file without the magic comes back unchanged with muhursuz set.
std::optional<MuhurluIcerik> muhurlu_dosya_oku(const std::filesystem::path& yol);
// The same for a file's bytes already read; `kullanici_anahtari` opens a blob another user sealed.
std::optional<MuhurluIcerik> muhurlu_icerik_coz(std::span<const std::uint8_t> dosya,
                                                const std::optional<std::filesystem::path>& kullanici_anahtari = std::nullopt);
// Seals the data and writes "BVK1" + blob atomically (0600). Throws Hata with the sealing text, or
// GirdiCiktiHatasi.
void muhurlu_dosya_yaz(const std::filesystem::path& yol, std::span<const std::uint8_t> veri);

}  // namespace uygulama
