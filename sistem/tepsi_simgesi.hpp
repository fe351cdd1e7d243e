// A tray icon with a menu (StatusNotifierItem through libayatana-appindicator3, which falls back
// to an XEmbed icon by itself), driven on the process's one GTK thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sistem {

struct TepsiOgesi {
    std::string ad;
    // Runs on the GTK thread: only hand the choice on.
    std::function<void()> secildi;
    bool etkin = true;
    bool ayrac = false;  // a separator line (its name and handler unused)
};

class TepsiSimgesi {
public:
    // Shows the icon (a PNG file, kept by the caller) with the tooltip and the menu; the first item
    // also answers the middle click, as the library reports no plain click. None without a display.
    static std::shared_ptr<TepsiSimgesi> olustur(const std::string& kimlik, const std::string& ipucu,
                                                 const std::filesystem::path& png, std::vector<TepsiOgesi> menu);
    ~TepsiSimgesi();
    TepsiSimgesi(const TepsiSimgesi&) = delete;
    TepsiSimgesi& operator=(const TepsiSimgesi&) = delete;

    // True while a tray shows the icon (a StatusNotifier host took it).
    bool gorunur() const { return gorunur_->load(); }

    // Changes handed to the GTK thread; `sira` counts the menu's entries, separators included.
    void etiket_koy(std::size_t sira, std::string ad);
    void etkin_koy(std::size_t sira, bool etkin);
    void simge_koy(const std::filesystem::path& png);
    void ipucu_koy(std::string ipucu);

    struct Ic;

private:
    TepsiSimgesi() = default;
    std::shared_ptr<std::atomic<bool>> gorunur_ = std::make_shared<std::atomic<bool>>(false);
    Ic* ic_ = nullptr;  // owned by the GTK thread
};

}  // namespace sistem
