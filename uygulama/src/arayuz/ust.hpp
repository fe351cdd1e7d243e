// The top bar: the mark, the four centred tabs, this computer's status badge and the "Menü"
// button with the identity and theme menu. It pushes requests only; the theme row applies at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arayuz/mod.hpp"

namespace uygulama::arayuz {

// The top panel "ust" (58 px, margins 22 px left and right, filled with `zemin`) holding the bar.
void ust_panel(AnaPencere& p, const Palet& pal, std::vector<SayfaIstegi>& istekler);
void ust_cubuk(const Palet& pal, const AnaPencere& p, std::vector<SayfaIstegi>& istekler);

// What the status badge shows; none: nothing.
struct RozetDurumu {
    enum class Nokta { Yok, Hata, Basari, Vurgu };
    std::string metin;
    Nokta nokta = Nokta::Yok;
    std::optional<std::string> ipucu;
    bool operator==(const RozetDurumu&) const = default;
};
std::optional<RozetDurumu> rozet_durumu(const AnaPencere& p);

// The display-name file as text, trimmed (empty when missing or unreadable): the dialog's start.
std::string gorunen_ad_dosyasi();
// The unattended-access item of the menu.
std::string gozetimsiz_menu_metni(bool kurulu);
// The request of a click on tab `i`, none for the selected tab.
std::optional<SayfaIstegi> sekme_istegi(const AnaPencere& p, int i);

}  // namespace uygulama::arayuz
