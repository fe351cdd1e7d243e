// The connect page's target box and its suggestion list: what typed text offers (the text
// itself, address-book records, recent connections, computers of the local network), the
// highlight the arrows move, and the one request Enter or a click queues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

struct Yazilan {
    std::string metin;  // trimmed
    bool operator==(const Yazilan&) const = default;
};
struct Defterden {
    std::string id;
    KayitIcerik icerik;  // without its password
    std::string sube;
    bool operator==(const Defterden&) const = default;
};
struct Gecmisten {
    SonBaglanti baglanti;
    bool operator==(const Gecmisten&) const = default;
};
struct Agdan {
    std::string ad;
    std::string ip;
    std::uint32_t numara = 0;
    bool operator==(const Agdan&) const = default;
};
using HedefOnerisi = std::variant<Yazilan, Defterden, Gecmisten, Agdan>;

inline constexpr std::size_t EN_COK_KAYIT = 6, EN_COK_GECMIS = 3, EN_COK_ONERI = 8;

// Whether a trimmed text is offered as a target of its own: a number, a text with "@", an IP
// address, or a dotted name of ASCII letters, digits, "-", "." and ":" (a port included).
bool yazilan_hedef_mi(std::string_view q);
// The suggestions for the box's text (none for a blank one), at most 8.
std::vector<HedefOnerisi> onerileri_topla(const AnaPencere& p, std::string_view metin);
// The section a suggestion belongs to; none for the typed text.
std::optional<std::string_view> oneri_bolumu(const HedefOnerisi& o);

// What a suggestion row shows.
struct OneriGorunumu {
    std::string baslik, alt;
    std::optional<std::string> sag;
    std::optional<int> durum;  // 1 online, 0 offline, 2 unknown; none: no state at all
    bool operator==(const OneriGorunumu&) const = default;
};
OneriGorunumu oneri_gorunumu(const AnaPencere& p, const HedefOnerisi& o, std::uint64_t simdi_unix);

// The bytes of the title that the first word of the query covers (Turkish simple lower case,
// by characters); none when it does not occur.
std::optional<std::pair<std::size_t, std::size_t>> vurgu_araligi(std::string_view baslik, std::string_view sorgu);

// The highlight after the arrows of a frame (several presses count as one).
std::size_t secim_adimi(std::size_t secim, std::size_t sayi, bool asagi, bool yukari);

// After the field is drawn: a changed text opens the list at its first row, gaining the focus
// opens it with the highlight kept.
void kutu_durumu_adimi(AnaPencere& p, bool degisti, bool odak_aldi);
// A highlight past the list goes back to the first row.
std::size_t secim_sinirla(std::size_t secim, std::size_t sayi);

// Queues the request of a suggestion.
void oneriyi_ac(const AnaPencere& p, const HedefOnerisi& o, std::vector<SayfaIstegi>& istekler);
// Enter or "↵ Bağlan": the highlighted suggestion of an open list, else the text itself; then
// the list closes and the box empties. A blank text does nothing (false).
bool kutudan_baglan(AnaPencere& p, const std::vector<HedefOnerisi>& oneriler, bool acik,
                    std::vector<SayfaIstegi>& istekler);

// ---------------------------------------------------------------- drawing

// The box across the available width and, while open, the list under it.
void hedef_kutusu(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
// The list's content in its floating area.
void hedef_acilir_liste(AnaPencere& p, const std::vector<HedefOnerisi>& oneriler, float genislik, const Palet& pal,
                        std::vector<SayfaIstegi>& istekler);
// One row; true when clicked.
bool oneri_satiri(const AnaPencere& p, const Palet& pal, const HedefOnerisi& o, bool secili, float genislik);

}  // namespace uygulama::arayuz
