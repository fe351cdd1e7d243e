/*
 * Finds the data folder and does the file work for what is stored there: whole reads, atomic
 * replacement, locking, moving damaged files aside and sealed content. System call failures mostly
 * travel as GirdiCiktiHatasi with the errno value, which callers use to tell a missing file from
 * an unreadable one. Replacement follows a fixed order of write, fsync, close, rename and folder
 * flush, so another process sees either the old content or the new. The sealed readers and writer
 * sit on top of dosya_oku and atomik_yaz and add a short mark in front of the sealed bytes.
 */
#include "kayit/veri.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kayit/metin.hpp"
#include "sistem/muhur.hpp"
#include "sistem/sistem_hatasi.hpp"
#include "temel/konsol_metni.hpp"
#include "temel/olagan_dosya.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

constexpr std::string_view SIHIR = "BVK1";

// Unset and empty both come back as ""; var is what tells them apart.
std::string ortam(const char* ad, bool* var = nullptr) {
    const char* v = std::getenv(ad);
    if (var) *var = v != nullptr;
    return v ? v : "";
}

void klasorleri_kur(const fs::path& p) {
    if (p.empty()) return;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return;
    // Parents are made first, and the comparison ends the recursion at a root, which is its own
    // parent. The result of mkdir is not checked, so a folder that could not be made shows up when
    // a file in it is opened. The 0700 mode applies only to folders created here.
    if (p.has_parent_path() && p.parent_path() != p) klasorleri_kur(p.parent_path());
    ::mkdir(p.c_str(), 0700);
}

// Closes its descriptor on scope exit, -1 meaning none. It must not be copied, since both copies
// would close the same number; code that closes early sets fd to -1.
struct Dosya {
    int fd = -1;
    ~Dosya() {
        if (fd >= 0) ::close(fd);
    }
};

bool hepsini_yaz(int fd, std::span<const std::uint8_t> v) {
    while (!v.empty()) {
        // write may take only part: if 65536 of 100000 bytes go out, the next round sends the
        // other 34464. On false, errno still holds the reason.
        ssize_t n = ::write(fd, v.data(), v.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        v = v.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string gc_hata_metni(int kod) {
    return sistem::turkce_sistem_hatasi(kod) + " (os error " + std::to_string(kod) + ")";
}

GirdiCiktiHatasi::GirdiCiktiHatasi(int kod) : Hata(gc_hata_metni(kod)), kod_(kod) {}
// Marks the text as the error's own, so dosya_hatasi_metni prints it and not the system text for
// the code.
GirdiCiktiHatasi::GirdiCiktiHatasi(int kod, std::string metin) : Hata(std::move(metin)), kod_(kod), kendi_metni_(true) {}

// ENOTDIR counts too: a part of the path is not a folder, so the file cannot exist.
bool GirdiCiktiHatasi::bulunamadi() const noexcept { return kod_ == ENOENT || kod_ == ENOTDIR; }

fs::path veri_klasoru() {
    bool var = false;
    std::string yerel = ortam("LOCALAPPDATA", &var);
    fs::path taban;
    // LOCALAPPDATA wins as soon as it is set, even when empty; the other two count only with a
    // value. With HOME=/home/a alone, the base is /home/a/.local/share.
    if (var) {
        taban = yerel;
    } else if (std::string xdg = ortam("XDG_DATA_HOME"); !xdg.empty()) {
        taban = xdg;
    } else if (std::string ev = ortam("HOME"); !ev.empty()) {
        taban = fs::path(ev) / ".local" / "share";
    } else {
        taban = ".";
    }
    fs::path klasor = taban / "Norvu" / "Vezarov";
    klasorleri_kur(klasor);
    return klasor;
}

fs::path veri_dosyasi(std::string_view ad) { return veri_klasoru() / ad; }

Baytlar dosya_oku(const fs::path& yol) {
    bool olagan_degil = false;
    Dosya d{cekirdek::olagan_dosya_ac(yol, olagan_degil)};
    if (olagan_degil) throw GirdiCiktiHatasi(EINVAL, cekirdek::OLAGAN_DEGIL);
    if (d.fd < 0) throw GirdiCiktiHatasi(errno);
    Baytlar b;
    struct stat st {};
    // The size only saves reallocations. The loop below reads to the end, so a file that grows
    // meanwhile or reports size 0 is still read.
    if (::fstat(d.fd, &st) == 0 && st.st_size > 0) b.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t tampon[65536];
    for (;;) {
        ssize_t n = ::read(d.fd, tampon, sizeof tampon);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw GirdiCiktiHatasi(errno);
        }
        if (n == 0) break;
        b.insert(b.end(), tampon, tampon + n);
    }
    return b;
}

void atomik_yaz(const fs::path& yol, std::span<const std::uint8_t> veri, mode_t izin,
                const std::optional<fs::path>& gecici) {
    std::string gecici_yol;
    Dosya d;
    if (gecici) {
        // A path given by the caller is truncated if it exists and is not removed on failure. It
        // must lie on the same file system as yol, or the rename fails.
        gecici_yol = gecici->string();
        d.fd = ::open(gecici_yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, izin);
    } else {
        // Standing beside the target keeps the temporary file on the same file system, which
        // rename needs.
        gecici_yol = yol.string() + ".XXXXXX";
        d.fd = ::mkostemp(gecici_yol.data(), O_CLOEXEC);
    }
    if (d.fd < 0) throw GirdiCiktiHatasi(errno);
    // Takes the code as an argument, so errno is read before unlink can change it.
    auto vazgec = [&](int kod) {
        if (!gecici) ::unlink(gecici_yol.c_str());
        throw GirdiCiktiHatasi(kod);
    };
    // fchmod sets the exact mode, since open is subject to the umask and mkostemp always creates
    // 0600. The fsync comes before the rename, so that the new name does not point at content that
    // never reached the disk.
    if (::fchmod(d.fd, izin) != 0 || !hepsini_yaz(d.fd, veri) || ::fsync(d.fd) != 0) vazgec(errno);
    int kapandi = ::close(d.fd);
    // Cleared before the result is checked, so the destructor does not close the number a second
    // time when vazgec throws.
    d.fd = -1;
    if (kapandi != 0) vazgec(errno);
    if (::rename(gecici_yol.c_str(), yol.c_str()) != 0) vazgec(errno);
    // The rename itself lasts only once the folder is flushed.
    klasoru_diske_yaz(yol.has_parent_path() ? yol.parent_path() : fs::path("."));
}

namespace {

// Copies from the start of `kaynak` to `hedef`: in the kernel where it can, else by reads and
// writes of 64 KiB. Throws GirdiCiktiHatasi.
void icerik_kopyala(int kaynak, int hedef) {
    off64_t konum = 0;
    for (;;) {
        // The kernel advances konum and leaves the source's own offset alone, while hedef moves by
        // its own offset. The loop below can therefore go on from konum after a partial copy. One
        // call copies at most 1 GiB, and 0 means the end.
        const ssize_t n = ::copy_file_range(kaynak, &konum, hedef, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        // Another file system, an old kernel or a special file: the plain way from where it stopped.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            throw GirdiCiktiHatasi(errno);
        break;
    }
    std::uint8_t tampon[65536];
    for (;;) {
        const ssize_t n = ::pread(kaynak, tampon, sizeof tampon, konum);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw GirdiCiktiHatasi(errno);
        }
        if (n == 0) return;
        if (!hepsini_yaz(hedef, std::span(tampon, static_cast<std::size_t>(n)))) throw GirdiCiktiHatasi(errno);
        konum += n;
    }
}

}  // namespace

fs::path yanina_kopyala(const fs::path& yanina, int kaynak, mode_t izin) {
    const fs::path klasor = yanina.has_parent_path() ? yanina.parent_path() : fs::path(".");
    // For /opt/x the copy is named /opt/.x.yeni- plus six random characters. On success it stays
    // there under that name, and the caller has to rename or remove it; kaynak stays open.
    std::string yol = (klasor / ("." + yanina.filename().string() + ".yeni-XXXXXX")).string();
    Dosya d{::mkostemp(yol.data(), O_CLOEXEC)};
    if (d.fd < 0) throw GirdiCiktiHatasi(errno);
    try {
        icerik_kopyala(kaynak, d.fd);
        if (::fchmod(d.fd, izin) != 0 || ::fsync(d.fd) != 0) throw GirdiCiktiHatasi(errno);
        const int kapandi = ::close(d.fd);
        d.fd = -1;
        if (kapandi != 0) throw GirdiCiktiHatasi(errno);
    } catch (...) {
        ::unlink(yol.c_str());
        throw;
    }
    return yol;
}

void klasoru_diske_yaz(const fs::path& klasor) {
    // Failures are ignored: atomik_yaz calls this after the rename, when the new content is
    // already in place.
    if (int k = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); k >= 0) {
        ::fsync(k);
        ::close(k);
    }
}

void atomik_yaz(const fs::path& yol, std::string_view veri, mode_t izin) {
    atomik_yaz(yol, std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()), izin);
}

bool var_mi(const fs::path& yol) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as present. An error such as
    // a folder that may not be searched gives false.
    return ::lstat(yol.c_str(), &st) == 0;
}

void uyari_yaz(std::string_view satir) {
    std::string s = cekirdek::konsol_metni(satir);
    s += '\n';
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

DosyaKilidi::DosyaKilidi(const fs::path& dosya) {
    fs::path yol = dosya;
    // Locks a file of its own, "liste.kilit" for "liste.json", because atomik_yaz replaces the
    // data file and a lock on the old one would no longer hold others out. Names that differ only
    // in extension share one lock.
    yol.replace_extension("kilit");
    fd_ = ::open(yol.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw GirdiCiktiHatasi(errno);
    // Waits until the lock is free. The destructor does not run when a constructor throws, so the
    // descriptor is closed by hand on failure.
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) {
            const int kod = errno;
            ::close(fd_);
            throw GirdiCiktiHatasi(kod);
        }
}

// Closing the descriptor releases the lock; the lock file itself stays.
DosyaKilidi::~DosyaKilidi() { ::close(fd_); }

// For messages only: a name that is not valid UTF-8 is changed and would not open the file again.
std::string yol_metni(const fs::path& yol) { return "\"" + utf8_kayipli(yol.string()) + "\""; }

std::string dosya_hatasi_metni(const fs::path& yol, const std::exception& e) {
    if (const auto* g = dynamic_cast<const GirdiCiktiHatasi*>(&e); g && !g->kendi_metni())
        return yol_metni(yol) + ": " + sistem::turkce_sistem_hatasi(g->kod());
    return yol_metni(yol) + ": " + e.what();
}

std::optional<fs::path> bozugu_kenara_al(const fs::path& yol, std::string_view neden, std::string_view sonuc) {
    // Nothing to move gives none without a warning, while a failed move gives none with one.
    if (!var_mi(yol)) return std::nullopt;
    auto bildir = [&](const std::string& ne) {
        std::string satir = yol_metni(yol) + " " + std::string(neden) + "; " + ne + ".";
        if (!sonuc.empty()) satir += " " + std::string(sonuc);
        uyari_yaz(satir);
    };
    int kod = 0;
    // Enough for years of damage; beyond it something else is wrong and the file stays put.
    for (int n = 1; n <= 1000; ++n) {
        fs::path kenar = yol;
        // The names run "x.bin.bozuk", "x.bin.bozuk-2", "x.bin.bozuk-3" and so on.
        kenar += n == 1 ? std::string(".bozuk") : ".bozuk-" + std::to_string(n);
        // RENAME_NOREPLACE makes a taken name fail with EEXIST, so earlier damaged copies survive
        // and no gap opens between a check and the move.
        if (::renameat2(AT_FDCWD, yol.c_str(), AT_FDCWD, kenar.c_str(), RENAME_NOREPLACE) == 0) {
            bildir(yol_metni(kenar) + " olarak kenara alındı");
            return kenar;
        }
        kod = errno;
        if (kod == EEXIST) continue;
        if (kod != EINVAL && kod != ENOSYS) break;
        // A file system without the no-replace rename: a hard link fails just as surely on a taken name.
        if (::link(yol.c_str(), kenar.c_str()) == 0) {
            ::unlink(yol.c_str());
            bildir(yol_metni(kenar) + " olarak kenara alındı");
            return kenar;
        }
        kod = errno;
        if (kod != EEXIST) break;
    }
    bildir("kenara alınamadı: " + gc_hata_metni(kod == 0 ? EEXIST : kod));
    return std::nullopt;
}

std::optional<MuhurluIcerik> muhurlu_dosya_oku(const fs::path& yol) {
    Baytlar b;
    try {
        b = dosya_oku(yol);
    } catch (const GirdiCiktiHatasi&) {
        return std::nullopt;
    }
    return muhurlu_icerik_coz(b);
}

std::optional<MuhurluIcerik> muhurlu_icerik_coz(std::span<const std::uint8_t> b,
                                                const std::optional<fs::path>& kullanici_anahtari) {
    // Content without the mark, or shorter than it, comes back unchanged with the second member
    // true. Marked content that does not open gives none and is never passed on as plain.
    if (b.size() >= SIHIR.size() && std::equal(SIHIR.begin(), SIHIR.end(), b.begin())) {
        try {
            const auto blob = std::span(b).subspan(SIHIR.size());
            return MuhurluIcerik{kullanici_anahtari ? sistem::muhru_ac(blob, *kullanici_anahtari) : sistem::muhru_ac(blob),
                                 false};
        } catch (const cekirdek::Hata&) {
            return std::nullopt;
        }
    }
    return MuhurluIcerik{Baytlar(b.begin(), b.end()), true};
}

void muhurlu_dosya_yaz(const fs::path& yol, std::span<const std::uint8_t> veri) {
    Baytlar blob = sistem::muhurle(veri);
    // The mark goes in front so that muhurlu_icerik_coz knows the content is sealed. The password
    // files in sifreler.cpp are written without it, so muhurlu_dosya_oku would return their sealed
    // bytes as plain.
    Baytlar icerik(SIHIR.begin(), SIHIR.end());
    icerik.insert(icerik.end(), blob.begin(), blob.end());
    atomik_yaz(yol, icerik, 0600);
}

}  // namespace uygulama
