// The viewer's screen-update lanes: the first copy of each unit kept, units released in number
// order, a bounded wait for a missing one, then recovery (a key-frame request for video, a loss
// report per missing tile update); and what one pass of the session loop does with the
// released units: decode or apply them, acknowledge each to the host, hand pictures over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "temel/ikili.hpp"
#include "temel/kanal.hpp"
#include "goruntu/karo.hpp"
#include "mesaj/turler.hpp"

namespace cekirdek {

using SiraSaati = std::chrono::steady_clock::time_point;

// One picture for the window, with where it differs from the picture handed over before it.
struct EkranKaresi {
    Tuval tuval;
    std::uint64_t zaman = 0;
    std::uint32_t numara = 0;
    Degisim degisim{};
};

struct BekleyenBirim {
    Baytlar veri;
    KareBasligi baslik;
    SiraSaati gelis;
};

// One lane. Numbers compare unsigned; only numbers above `son` are taken in.
struct BirimSirasi {
    std::map<std::uint32_t, BekleyenBirim> bekleyenler;
    std::uint32_t son = 0;
    // Video only: nothing is released until a key frame is buffered.
    bool anahtar_bekleniyor = false;
    bool video = false;
    // Payload bytes in `bekleyenler`.
    std::size_t bayt = 0;
};

// What a lane holds at most. Over it, the video lane drops its oldest units (key frames last) and
// the tile lane gives up waiting for its gap at once; no host that plays by the rules gets there.
inline constexpr std::size_t SIRA_AZAMI_BIRIM = 256;
inline constexpr std::size_t SIRA_AZAMI_BAYT = 32u << 20;
// The host forgets an update after this many newer ones, so older losses are not reported.
inline constexpr std::uint32_t KAYIP_ISARETI_SINIRI = 512;

BirimSirasi video_sirasi_yeni();
BirimSirasi karo_sirasi_yeni();

// What a lane gives in a pass: a released unit, a key-frame request (video) or one lost
// tile update (tiles).
struct SiradanCikan {
    Baytlar veri;
    KareBasligi baslik;
};
struct AnahtarKareIsareti {};
struct KayipIsareti {
    std::uint32_t numara = 0;
};
using SiraCiktisi = std::variant<SiradanCikan, AnahtarKareIsareti, KayipIsareti>;

// Keeps the first copy of a unit; later and late copies are dropped, and a full video lane drops
// its oldest.
void siraya_ekle(BirimSirasi& s, const KareBasligi& baslik, Baytlar veri, SiraSaati simdi);
std::vector<SiraCiktisi> video_sirasindan_al(BirimSirasi& s, std::chrono::nanoseconds bekleme, SiraSaati simdi);
std::vector<SiraCiktisi> karo_sirasindan_al(BirimSirasi& s, std::chrono::nanoseconds bekleme, SiraSaati simdi);

// How long a lane waits for a missing unit: twice the round trip plus 300 ms.
std::chrono::nanoseconds sira_bekleme_suresi(std::chrono::nanoseconds rtt);

// The pictures of a session as the lanes build them.
struct ResimDefteri {
    // Host protocol version; from 3 on a tile update after a video picture starts from that picture.
    std::uint16_t surum = 1;
    Tuval tuval;
    // `zaman` of the newest picture taken for showing.
    std::uint64_t son_zaman = 0;
    std::optional<Tuval> video_resmi;
    bool video_resmine_don = false;
    // How the canvas differs from the last picture handed to the window.
    Degisim degisim;
    // The canvas changed by this tile update and is not yet with the window.
    struct Bekleyen {
        std::uint32_t numara = 0;
        std::uint64_t zaman = 0;
    };
    std::optional<Bekleyen> bekleyen;
};

// The H.264 decoder as the pass sees it: a picture, nothing yet, or a thrown decode error.
using VideoCozucu = std::function<std::optional<Tuval>(std::span<const std::uint8_t>)>;

// Both lanes and the pictures of one session.
struct BirimSiralari {
    BirimSirasi video = video_sirasi_yeni();
    BirimSirasi karo = karo_sirasi_yeni();
    ResimDefteri resimler;
};

// How long the session loop may sleep when no unit comes: until the first unit a lane holds has
// waited `bekleme` (its pass then gives up on the gap), SIRA_SUNUM_YOKLAMASI while a picture
// waits for room at the window, else SIRA_EN_UZUN_UYKU.
inline constexpr auto SIRA_SUNUM_YOKLAMASI = std::chrono::milliseconds(50);
inline constexpr auto SIRA_EN_UZUN_UYKU = std::chrono::seconds(1);
std::chrono::nanoseconds siralar_uyku_suresi(const BirimSiralari& s, std::chrono::nanoseconds bekleme,
                                             SiraSaati simdi);

// One received copy into its lane.
void birim_al(BirimSiralari& s, bool karo, const KareBasligi& baslik, Baytlar veri, SiraSaati simdi);
// One pass: the video lane, then the tile lane, then the canvas offered to the window. Pictures
// are only ever offered into a free slot. Returns what is to be written to the host, in order.
std::vector<OturumMesaji> siralari_isle(BirimSiralari& s, std::chrono::nanoseconds bekleme, SiraSaati simdi,
                                        const VideoCozucu& coz, KanalGonderici<EkranKaresi>& kareler);

}  // namespace cekirdek
