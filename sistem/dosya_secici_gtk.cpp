// The open dialog runs on the process's GTK thread like every other GTK call; the caller waits for
// the user's answer, however long the user takes.
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "sistem/dosya_secici.hpp"
#include "sistem/gtk_is.hpp"

namespace sistem {

namespace {

struct Secim {
    std::mutex kilit;
    std::condition_variable kosul;
    bool bitti = false;
    std::vector<std::filesystem::path> dosyalar;

    void ver(std::vector<std::filesystem::path> d) {
        {
            std::lock_guard l(kilit);
            dosyalar = std::move(d);
            bitti = true;
        }
        kosul.notify_all();
    }
};

void yanit(GtkNativeDialog* diyalog, gint cevap, gpointer veri) {
    auto* s = static_cast<std::shared_ptr<Secim>*>(veri);
    std::vector<std::filesystem::path> r;
    if (cevap == GTK_RESPONSE_ACCEPT) {
        GSList* dosyalar = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(diyalog));
        for (GSList* i = dosyalar; i; i = i->next) {
            // Only files on this machine can be sent; a location without a local path is skipped.
            if (char* yol = g_file_get_path(G_FILE(i->data))) {
                r.emplace_back(yol);
                g_free(yol);
            }
        }
        g_slist_free_full(dosyalar, g_object_unref);
    }
    // One answer per dialog: nothing may reach the record once it is gone.
    g_signal_handlers_disconnect_by_data(diyalog, veri);
    (*s)->ver(std::move(r));
    delete s;
    g_object_unref(diyalog);
}

}  // namespace

namespace {

// The dialog on the GTK thread; the caller waits for the answer.
std::vector<std::filesystem::path> sec(const std::string& baslik, bool coklu, const std::optional<DosyaSuzgeci>& suzgec) {
    auto secim = std::make_shared<Secim>();
    gtk_isi_gonder([secim, baslik, coklu, suzgec] {
        if (!gtk_varsayilan_ekran()) return secim->ver({});
        GtkFileChooserNative* d = gtk_file_chooser_native_new(baslik.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                              "_Aç", "_İptal");
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), coklu);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
        if (suzgec) {
            // Plain patterns, which the portal's dialog understands as well as GTK's own.
            GtkFileFilter* f = gtk_file_filter_new();
            gtk_file_filter_set_name(f, suzgec->ad.c_str());
            for (const auto& u : suzgec->uzantilar) gtk_file_filter_add_pattern(f, uzanti_deseni(u).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), f);
        }
        g_signal_connect(d, "response", G_CALLBACK(yanit), new std::shared_ptr<Secim>(secim));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
    });
    std::unique_lock l(secim->kilit);
    secim->kosul.wait(l, [&] { return secim->bitti; });
    return std::move(secim->dosyalar);
}

}  // namespace

std::vector<std::filesystem::path> dosyalari_sec(const std::string& baslik) { return sec(baslik, true, std::nullopt); }

std::string uzanti_deseni(const std::string& uzanti) {
    std::string d = "*.";
    for (char c : uzanti) {
        const char k = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (k >= 'a' && k <= 'z') d += std::string("[") + k + char(k - 'a' + 'A') + "]";
        else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') d += std::string("[") + c + "]";
        else d += c;
    }
    return d;
}

std::optional<std::filesystem::path> dosya_sec(const std::string& baslik, const DosyaSuzgeci& suzgec) {
    auto r = sec(baslik, false, suzgec);
    if (r.empty()) return std::nullopt;
    return std::move(r.front());
}

}  // namespace sistem
