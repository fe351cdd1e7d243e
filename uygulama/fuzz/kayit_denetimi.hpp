// What the readers of the stored files must hold for any bytes, shared by the fuzz targets and
// the test that replays their seed corpora. Each check gives false when a reader broke a promise;
// a reader that refuses the bytes is no failure.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "kayit/ayarlar.hpp"
#include "kayit/bilinenler.hpp"
#include "kayit/csv_aktarim.hpp"
#include "kayit/json_kodlama.hpp"
#include "kayit/metin.hpp"
#include "kayit/veri.hpp"
#include "kayit/yerel.hpp"
#include "sistem/muhur.hpp"

namespace kayit_denetimi {

// The sealing key the sealed seeds were made under (32 bytes of 0x5A), installed as the current
// user's key; XDG_CONFIG_HOME must point at a folder of the caller's own.
inline void deneme_anahtari_kur() {
    namespace fs = std::filesystem;
    const fs::path yol = sistem::muhur_anahtari_yolu(sistem::MuhurKapsami::Kullanici);
    fs::create_directories(yol.parent_path());
    std::ofstream(yol, std::ios::binary) << std::string(32, '\x5A');
    ::chmod(yol.c_str(), 0600);
}

inline std::string_view metin(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Settings that read write back to a text that reads the same.
inline bool ayarlar(std::span<const std::uint8_t> b) {
    auto a = uygulama::ayarlar_coz(metin(b));
    if (!a) return true;
    auto yeniden = uygulama::ayarlar_coz(uygulama::json::yazdir(uygulama::ayarlar_json(*a), 2));
    return yeniden && *yeniden == *a;
}

// Known hosts that read write back the same, and every entry's target key can be formed.
inline bool bilinenler(std::span<const std::uint8_t> b) {
    auto m = uygulama::bilinenler_coz(metin(b));
    if (!m) return true;
    uygulama::json::Cikti nesne = uygulama::json::Cikti::object();
    for (const auto& [k, v] : *m) {
        nesne[k] = v;
        (void)uygulama::bilinen_hedef_anahtari(k);
    }
    return uygulama::bilinenler_coz(uygulama::json::yazdir(nesne, 2)) == m;
}

// An identity file gives a seed or a reason, never both; a plain file of 32 bytes is the seed.
inline bool kimlik_dosyasi(std::span<const std::uint8_t> b) {
    uygulama::KimlikDosyasi k = uygulama::kimlik_dosyasi_coz(b);
    if (k.tohum.has_value() == !k.sorun.empty()) return false;
    const bool sihirli = metin(b).substr(0, 4) == "BVK1";
    if (!sihirli && b.size() == 32 && !(k.tohum && k.muhursuz && std::equal(b.begin(), b.end(), k.tohum->begin())))
        return false;
    if (k.tohum) (void)cekirdek::imza_anahtari_yukle(*k.tohum);
    return true;
}

// Every row of a CSV preview has a name and an address; a failed preview has no rows. Text that
// is valid UTF-8 (what the console command takes) parses to the same rows.
inline bool csv(std::span<const std::uint8_t> b) {
    uygulama::CsvOnizleme o = uygulama::csv_metni_onizle("deneme.csv", metin(b));
    if (o.hata && !o.satirlar.empty()) return false;
    for (const auto& s : o.satirlar)
        if (uygulama::bosluk_kirp(s.icerik.ad).empty() || uygulama::bosluk_kirp(s.icerik.adres).empty() ||
            s.icerik.sifre || s.icerik.not_)
            return false;
    std::string_view m = metin(b);
    if (!cekirdek::utf8_gecerli(m) || m.substr(0, 3) == "\xEF\xBB\xBF") return true;
    try {
        return uygulama::csv_coz(m) == o.satirlar;
    } catch (const cekirdek::Hata&) {
        return o.hata.has_value();
    }
}

}  // namespace kayit_denetimi
