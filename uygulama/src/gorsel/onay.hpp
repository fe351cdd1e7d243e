// The parts of the approval window that the main window and the tray draw alike, each with its
// own state: the title column, the guarded answer buttons and the texts around the caller's name.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gorsel/tema.hpp"

namespace uygulama::gorsel {

// The approval window's title column: "Bağlantı isteği" and the program line under it.
void onay_basligi(Rgba baslik, Rgba alt);
// How long a request must have been shown before its buttons answer: a press or a key meant for
// what stood there before cannot answer it.
inline constexpr std::chrono::milliseconds ONAY_KORUMASI{500};
// Whether the buttons of a request shown since `gosterildi` answer at `simdi`.
bool onay_yanitlanabilir(Saat::time_point gosterildi, Saat::time_point simdi);
// "İzin ver" and "Reddet" in a row for the request `kimlik`, disabled while `etkin` is false. Their
// ids are the request's own, so a press begun on another request ends with it. The answer pressed
// in this frame (true: allow), none without a press; the caller clears its pending request and
// sends the answer for `kimlik`.
std::optional<bool> onay_dugmeleri(const Palet& pal, std::uint64_t kimlik, bool etkin);
// The width of that row, for a caller that places it at a right edge.
float onay_dugmeleri_genisligi(const Palet& pal);

// The approval question around the caller's name (arayan_adi: what the caller says of itself,
// said so), then what allowing means.
inline constexpr std::string_view ONAY_ADI_ONCESI = "Kendini ";
inline constexpr std::string_view ONAY_ADI_SONRASI =
    " olarak tanıtan biri bu bilgisayara bağlanmak istiyor. İzin verirseniz ekranınızı görür ve kullanabilir.";
// The caller's name as the question shows it: arayan_adi in quotation marks.
std::string onay_adi(std::string_view ad);
// The fact beside the name: "Bağlantının geldiği adres: {}"; empty when the address is not known.
std::string onay_adres_metni(std::string_view adres);

}  // namespace uygulama::gorsel
