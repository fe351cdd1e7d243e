// The update site of a test: a loopback server serving a manifest signed with a key made by the
// release tool, and a "program" that is a shell script answering `surum`.
#pragma once

#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "dosya/dosya.hpp"
#include "guncelleme/guncelleme.hpp"
#include "guncelleme/imza.hpp"
#include "kimlik/kimlik.hpp"
#include "temel/ozet.hpp"
#include "uygulama/test/destek/http_sunucusu.hpp"
#include "uygulama/test/destek/veri_ortami.hpp"

class GuncellemeOrtami : public VeriOrtami {
protected:
    static constexpr const char* MANIFEST = "/surum/windows.json";
    static constexpr const char* PROGRAM = "/indir/Norvu-Vezarov.exe";
    static constexpr std::uint64_t YENI = 1795691500;

    void SetUp() override {
        VeriOrtami::SetUp();
        // A proxy of the machine must not see the loopback site.
        ayarla("no_proxy", "127.0.0.1");
        ayarla("NO_PROXY", "127.0.0.1");
        anahtar_yolu = kok / "anahtar" / "imza.key";
        acik = uygulama::guncelleme_anahtari_uret(anahtar_yolu);
        sunucu.emplace([this](const std::string& yol) { return yanit(yol); });
    }

    void TearDown() override {
        sunucu.reset();
        VeriOrtami::TearDown();
    }

    // The answer to a path; tests replace it.
    HttpSunucusu::Yanit yanit(const std::string& yol) {
        std::lock_guard k(kilit);
        if (isleyici) return isleyici(yol);
        if (yol == MANIFEST) return {200, manifest, {}, {}};
        if (yol == PROGRAM) return {200, program, {}, {}};
        return {404, "yok", {}, {}};
    }
    void isleyici_koy(std::function<HttpSunucusu::Yanit(const std::string&)> f) {
        std::lock_guard k(kilit);
        isleyici = std::move(f);
    }

    uygulama::GuncellemeKaynagi kaynak() const {
        return {sunucu->adres(), acik, kok / "indirme", std::chrono::milliseconds(10)};
    }

    // The envelope of a document signed with this test's key.
    std::string imzali(const std::string& belge) const { return zarf(belge, imza_b64(belge)); }
    // Any bytes, also a document the release tool would refuse to sign.
    std::string imza_b64(const std::string& belge) const {
        cekirdek::Anahtar32 tohum{};
        const std::string t = oku(anahtar_yolu);
        std::copy_n(t.begin(), tohum.size(), tohum.begin());
        const cekirdek::Imza imza = cekirdek::imza_anahtari_yukle(tohum).imzala(
            std::span(reinterpret_cast<const std::uint8_t*>(belge.data()), belge.size()));
        std::string b64(sodium_base64_ENCODED_LEN(imza.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), imza.data(), imza.size(), sodium_base64_VARIANT_ORIGINAL);
        b64.pop_back();
        return b64;
    }
    static std::string zarf(const std::string& belge, const std::string& imza) {
        return nlohmann::json{{"belge", belge}, {"imza", imza}}.dump();
    }

    static std::string ozet(const std::string& veri) {
        return cekirdek::onaltilik(
            cekirdek::sha256(std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size())));
    }
    // The manifest document for a program text.
    static std::string belge_icin(const std::string& prog, std::uint64_t yapi, const std::string& surum = "0.2.0") {
        return R"({"surum":")" + surum + R"(","yapi":)" + std::to_string(yapi) + R"(,"boyut":)" +
               std::to_string(prog.size()) + R"(,"sha256":")" + ozet(prog) + R"("})";
    }
    // A program that answers `surum` with `yapi` and otherwise writes its arguments, one per line
    // with a NUL after each, to `kayit`, then ends with `kod`.
    static std::string betik(std::uint64_t yapi, const std::filesystem::path& kayit = "/dev/null", int kod = 0) {
        return "#!/bin/sh\nif [ \"$1\" = surum ]; then echo " + std::to_string(yapi) +
               "; exit 0; fi\nprintf '%s\\0' \"$@\" > '" + kayit.string() + "'\nexit " + std::to_string(kod) + "\n";
    }
    // The site offers this program as build `yapi`.
    void yayinla(const std::string& prog, std::uint64_t yapi) {
        std::lock_guard k(kilit);
        program = prog;
        manifest = imzali(belge_icin(prog, yapi));
    }
    uygulama::Surum surum_icin(const std::string& prog, std::uint64_t yapi) const {
        return uygulama::surum_oku(belge_icin(prog, yapi));
    }

    static unsigned izinler(const std::filesystem::path& y) {
        struct stat st {};
        return ::lstat(y.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }

    std::filesystem::path anahtar_yolu;
    std::string acik;
    std::mutex kilit;
    std::string manifest, program;
    std::function<HttpSunucusu::Yanit(const std::string&)> isleyici;
    std::optional<HttpSunucusu> sunucu;
};
