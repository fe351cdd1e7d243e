// boru/: the local channel between the service-side host and the user-side processes (main
// window, tray, console commands): its lines, the server in the host, the client's mirror.
//
// The lines: one compact JSON object per line, its key "tur" naming the variant, LF at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "kayit/ayarlar.hpp"

namespace uygulama::boru {

// A longer line ends the connection, whichever side reads it.
inline constexpr std::size_t AZAMI_SATIR = 1048576;
// The host reads a client's lines only up to this: no request comes near it, and a connection
// that sends more costs the host no more than that.
inline constexpr std::size_t AZAMI_ISTEK_SATIRI = 65536;

// The host's status snapshot.
struct Durum {
    std::uint32_t numara = 0;
    std::string ad;
    std::optional<std::string> ip;
    std::uint16_t port = 0;
    std::string guvenlik_kodu;
    std::string gecici;
    bool kalici_var = false;
    std::optional<std::pair<bool, std::string>> internet;
    std::optional<std::string> takma;
    bool sinama = false;
    std::optional<std::pair<std::string, std::uint32_t>> bagli;
    // Incoming?, file name, bytes done (whole MiB), total bytes.
    std::optional<std::tuple<bool, std::string, std::uint64_t, std::uint64_t>> aktarim;
    std::optional<Ayarlar> ayarlar;

    template <class A>
    void alanlar(A& a) {
        a("numara", numara);
        a("ad", ad);
        a("ip", ip);
        a("port", port);
        a("guvenlik_kodu", guvenlik_kodu);
        a("gecici", gecici);
        a("kalici_var", kalici_var);
        a("internet", internet);
        a("takma", takma);
        a("sinama", sinama);
        a("bagli", bagli);
        a("aktarim", aktarim);
        a("ayarlar", ayarlar);
    }
    bool operator==(const Durum&) const = default;
};

// Host to client.
namespace sunucudan {
struct Baglandi {
    std::string ad;
    std::uint32_t numara = 0;
    template <class A>
    void alanlar(A& a) {
        a("ad", ad);
        a("numara", numara);
    }
    bool operator==(const Baglandi&) const = default;
};
struct Bitti {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const Bitti&) const = default;
};
struct Hata {
    std::string mesaj;
    template <class A>
    void alanlar(A& a) {
        a("mesaj", mesaj);
    }
    bool operator==(const Hata&) const = default;
};
struct Tamam {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const Tamam&) const = default;
};
struct Bilgi {
    std::string metin;
    template <class A>
    void alanlar(A& a) {
        a("metin", metin);
    }
    bool operator==(const Bilgi&) const = default;
};
struct OnayIste {
    std::uint64_t kimlik = 0;
    std::string ad;
    std::uint32_t numara = 0;
    // Where the viewer's connection comes from, the one thing of the request the host has seen
    // itself; a key of its own that older readers skip.
    std::optional<std::string> adres{};
    template <class A>
    void alanlar(A& a) {
        a("kimlik", kimlik);
        a("ad", ad);
        a("numara", numara);
        a("adres", adres);
    }
    bool operator==(const OnayIste&) const = default;
};
struct OnayIptal {
    std::uint64_t kimlik = 0;
    template <class A>
    void alanlar(A& a) {
        a("kimlik", kimlik);
    }
    bool operator==(const OnayIptal&) const = default;
};
}  // namespace sunucudan

using Sunucudan = std::variant<Durum, sunucudan::Baglandi, sunucudan::Bitti, sunucudan::Hata, sunucudan::Tamam,
                               sunucudan::Bilgi, sunucudan::OnayIste, sunucudan::OnayIptal>;

// Client to host.
namespace istemciden {
struct SifreYenile {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const SifreYenile&) const = default;
};
struct Kalici {
    std::optional<std::string> sifre;  // none removes the permanent password
    template <class A>
    void alanlar(A& a) {
        a("sifre", sifre);
    }
    bool operator==(const Kalici&) const = default;
};
struct Kes {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const Kes&) const = default;
};
struct PanoTani {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const PanoTani&) const = default;
};
struct Tepsi {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const Tepsi&) const = default;
};
struct OnayYanit {
    std::uint64_t kimlik = 0;
    bool izin = false;
    template <class A>
    void alanlar(A& a) {
        a("kimlik", kimlik);
        a("izin", izin);
    }
    bool operator==(const OnayYanit&) const = default;
};
struct Ayarlar {
    ::uygulama::Ayarlar ayarlar;
    template <class A>
    void alanlar(A& a) {
        a("ayarlar", ayarlar);
    }
    bool operator==(const Ayarlar&) const = default;
};
struct TepsiKapat {
    template <class A>
    void alanlar(A&) {}
    bool operator==(const TepsiKapat&) const = default;
};
}  // namespace istemciden

using Istemciden = std::variant<istemciden::SifreYenile, istemciden::Kalici, istemciden::Kes, istemciden::PanoTani,
                                istemciden::Tepsi, istemciden::OnayYanit, istemciden::Ayarlar, istemciden::TepsiKapat>;

// The compact JSON object, "tur" first, fields in order; no LF.
std::string sunucudan_json_yaz(const Sunucudan& m);
std::string istemciden_json_yaz(const Istemciden& m);
// The eight-key settings object.
std::string boru_ayarlari_yaz(const Ayarlar& a);

// One line without its LF; none when the line is refused (the reason is nobody's business).
std::optional<Sunucudan> sunucudan_json_oku(std::string_view satir);
std::optional<Istemciden> istemciden_json_oku(std::string_view satir);

// The settings field a key names (the file reader knows the same eight keys); none: skip it.
std::optional<std::size_t> ayarlar_alan_kimligi(std::string_view anahtar);

// The whole line to write in one go: the message and LF.
std::string satir_yap(const Sunucudan& m);
std::string satir_yap(const Istemciden& m);

}  // namespace uygulama::boru
