// The tray icon on a private session bus: a small StatusNotifierWatcher of the test's own takes the
// item's registration, then the item's title, icon and menu (labels, enabled states, separators) are
// read over the bus, before and after the icon's owner changes them. The icon lives in a child
// process forked before any GLib thread exists here.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sistem/tepsi_simgesi.hpp"
#include "sistem/test/destek/atla.hpp"
#include "sistem/test/destek/xvfb_ortami.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// dbus-daemon --session on a socket of its own; its address, or empty when it did not start.
class OzelOturumVeriYolu {
public:
    OzelOturumVeriYolu() {
        int b[2];
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::pipe(b) != 0) return;
        std::vector<std::string> a{"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(b[1])};
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, b[0]);
        // Its complaints (no right to raise the file limit) are not the test's.
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, "/usr/bin/dbus-daemon", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(b[1]);
        char c;
        pollfd p{b[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(b[0], &c, 1) == 1 && c != '\n') adres += c;
        ::close(b[0]);
    }
    ~OzelOturumVeriYolu() {
        if (pid_ > 0) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
    }
    std::string adres;

private:
    pid_t pid_ = -1;
};

constexpr const char* IZLEYICI_XML = R"(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>)";

// The watcher on its own thread and main context; what registered, as (bus name, object path).
class SahteIzleyici {
public:
    explicit SahteIzleyici(const std::string& adres) {
        t_ = std::thread([this, adres] { calis(adres); });
        std::unique_lock l(m_);
        c_.wait_for(l, 10s, [&] { return hazir_; });
    }
    ~SahteIzleyici() {
        if (dongu_) g_main_loop_quit(dongu_);
        t_.join();
    }
    bool ad_alindi() {
        std::lock_guard l(m_);
        return ad_;
    }
    std::optional<std::pair<std::string, std::string>> kayit(std::chrono::milliseconds sinir) {
        std::unique_lock l(m_);
        c_.wait_for(l, sinir, [&] { return kayit_.has_value(); });
        return kayit_;
    }
    GDBusConnection* baglanti() const { return b_; }
    // Gives the name up and takes it again, as a restarting panel does: an item registers anew.
    void yeniden_duyur() {
        for (const char* yontem : {"ReleaseName", "RequestName"}) {
            GVariant* p = std::string(yontem) == "ReleaseName" ? g_variant_new("(s)", "org.kde.StatusNotifierWatcher")
                                                               : g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u);
            if (GVariant* r = g_dbus_connection_call_sync(b_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", yontem, p, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
                g_variant_unref(r);
        }
    }

private:
    static void cagri(GDBusConnection*, const gchar* gonderen, const gchar*, const gchar*, const gchar* yontem,
                      GVariant* parametre, GDBusMethodInvocation* istek, gpointer veri) {
        auto* s = static_cast<SahteIzleyici*>(veri);
        if (std::string(yontem) == "RegisterStatusNotifierItem") {
            const gchar* oge = nullptr;
            g_variant_get(parametre, "(&s)", &oge);
            std::string ad = gonderen, yol = oge;
            // An item may name its bus name or only its path.
            if (!yol.starts_with("/")) ad = yol, yol = "/StatusNotifierItem";
            std::lock_guard l(s->m_);
            s->kayit_ = std::pair{ad, yol};
            s->c_.notify_all();
        }
        g_dbus_method_invocation_return_value(istek, nullptr);
    }
    static GVariant* ozellik(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* ad, GError**,
                             gpointer) {
        const std::string a = ad;
        if (a == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (a == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }
    void calis(const std::string& adres) {
        GMainContext* bag = g_main_context_new();
        g_main_context_push_thread_default(bag);
        b_ = g_dbus_connection_new_for_address_sync(
            adres.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (b_) {
            GDBusNodeInfo* bilgi = g_dbus_node_info_new_for_xml(IZLEYICI_XML, nullptr);
            static const GDBusInterfaceVTable vt{cagri, ozellik, nullptr, {}};
            g_dbus_connection_register_object(b_, "/StatusNotifierWatcher", bilgi->interfaces[0], &vt, this, nullptr,
                                              nullptr);
            g_dbus_node_info_unref(bilgi);
            GVariant* r = g_dbus_connection_call_sync(b_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) {
                guint32 sonuc = 0;
                g_variant_get(r, "(u)", &sonuc);
                g_variant_unref(r);
                std::lock_guard l(m_);
                ad_ = sonuc == 1;
            }
            dongu_ = g_main_loop_new(bag, FALSE);
        }
        {
            std::lock_guard l(m_);
            hazir_ = true;
            c_.notify_all();
        }
        if (dongu_) g_main_loop_run(dongu_);
        if (dongu_) g_main_loop_unref(dongu_);
        if (b_) g_object_unref(b_);
        g_main_context_pop_thread_default(bag);
        g_main_context_unref(bag);
    }

    std::thread t_;
    std::mutex m_;
    std::condition_variable c_;
    bool hazir_ = false, ad_ = false;
    GMainLoop* dongu_ = nullptr;
    GDBusConnection* b_ = nullptr;
    std::optional<std::pair<std::string, std::string>> kayit_;
};

// One entry of the item's menu as the bus shows it.
struct Oge {
    std::string etiket;
    bool etkin = true, ayrac = false;
    int kimlik = 0;  // the menu's own id, not compared
    bool operator==(const Oge& o) const { return etiket == o.etiket && etkin == o.etkin && ayrac == o.ayrac; }
};
std::ostream& operator<<(std::ostream& o, const Oge& g) {
    return o << (g.ayrac ? "---" : g.etiket) << (g.etkin ? "" : " (kapalı)");
}

GVariant* cagir(GDBusConnection* b, const std::string& ad, const std::string& yol, const char* arayuz, const char* yontem,
                GVariant* parametre) {
    return g_dbus_connection_call_sync(b, ad.c_str(), yol.c_str(), arayuz, yontem, parametre, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

std::optional<std::string> metin_ozelligi(GDBusConnection* b, const std::pair<std::string, std::string>& oge,
                                          const char* ad) {
    GVariant* r = cagir(b, oge.first, oge.second, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", ad));
    if (!r) return std::nullopt;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                        ? g_variant_get_string(v, nullptr)
                        : "";
    g_variant_unref(v);
    g_variant_unref(r);
    return s;
}

std::vector<Oge> menu_oku(GDBusConnection* b, const std::pair<std::string, std::string>& oge) {
    std::vector<Oge> m;
    const auto yol = metin_ozelligi(b, oge, "Menu");
    if (!yol || yol->empty()) return m;
    GVariant* r = cagir(b, oge.first, *yol, "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) return m;
    GVariant* kok = g_variant_get_child_value(r, 1);
    GVariant* cocuklar = g_variant_get_child_value(kok, 2);
    for (gsize i = 0; i < g_variant_n_children(cocuklar); ++i) {
        GVariant* sar = g_variant_get_child_value(cocuklar, i);
        GVariant* c = g_variant_get_variant(sar);
        GVariant* oz = g_variant_get_child_value(c, 1);
        Oge o;
        g_variant_get_child(c, 0, "i", &o.kimlik);
        const gchar* s = nullptr;
        gboolean e = TRUE;
        if (g_variant_lookup(oz, "label", "&s", &s)) o.etiket = s;
        if (g_variant_lookup(oz, "type", "&s", &s)) o.ayrac = std::string(s) == "separator";
        if (g_variant_lookup(oz, "enabled", "b", &e)) o.etkin = e;
        // A hidden entry is no entry.
        gboolean gorunur = TRUE;
        if (!g_variant_lookup(oz, "visible", "b", &gorunur) || gorunur) m.push_back(o);
        g_variant_unref(oz);
        g_variant_unref(c);
        g_variant_unref(sar);
    }
    g_variant_unref(cocuklar);
    g_variant_unref(kok);
    g_variant_unref(r);
    return m;
}

// The icon's owner: makes the icon, waits for a byte, changes labels, state, icon and title.
class SimgeCocugu {
public:
    SimgeCocugu(fs::path a, fs::path b) {
        int p[2], s[2];
        if (::pipe(p) != 0 || ::pipe(s) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[1]);
            ::close(s[0]);
            ::alarm(30);
            char c;
            if (::read(p[0], &c, 1) != 1) ::_exit(1);
            // A choice says its name on the second pipe.
            auto secim = [fd = s[1]](const char* ad) {
                return [fd, ad] { (void)!::write(fd, ad, std::strlen(ad)); };
            };
            std::vector<cekirdek::TepsiOgesi> menu(4);
            menu[0] = {"Aç", secim("ac\n")};
            menu[1].ayrac = true;
            menu[2] = {"Numara", secim("numara\n"), false};
            menu[3] = {"Bağlantıyı kes", secim("kes\n"), false};
            auto s = cekirdek::TepsiSimgesi::olustur("norvu-deneme-simge", "İlk ipucu", a, std::move(menu));
            if (!s) ::_exit(2);
            if (::read(p[0], &c, 1) != 1) ::_exit(0);
            s->etiket_koy(2, "Numara: 123 456 789");
            s->etkin_koy(3, true);
            s->simge_koy(b);
            s->ipucu_koy("Norvu Vezarov · Ayşe bağlı");
            if (::read(p[0], &c, 1) != 1) ::_exit(0);
            ::_exit(0);
        }
        ::close(p[0]);
        ::close(s[1]);
        fd_ = p[1];
        secimler_ = s[0];
    }
    ~SimgeCocugu() {
        if (fd_ >= 0) ::close(fd_);
        if (secimler_ >= 0) ::close(secimler_);
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    void ilerle() { (void)!::write(fd_, "x", 1); }
    // The next choice the icon's owner was told of; none within `sinir`.
    std::optional<std::string> secim(std::chrono::milliseconds sinir) {
        std::string l;
        const auto son = std::chrono::steady_clock::now() + sinir;
        for (char c = 0; c != '\n';) {
            const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
            pollfd p{secimler_, POLLIN, 0};
            if (kalan <= 0ms || ::poll(&p, 1, int(kalan.count())) <= 0 || ::read(secimler_, &c, 1) != 1) return std::nullopt;
            if (c != '\n') l += c;
        }
        return l;
    }
    // The exit code once it ended within `sinir`.
    std::optional<int> bitis(std::chrono::milliseconds sinir) {
        ::close(std::exchange(fd_, -1));
        const auto son = std::chrono::steady_clock::now() + sinir;
        while (std::chrono::steady_clock::now() < son) {
            int d = 0;
            if (::waitpid(pid_, &d, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(d) ? WEXITSTATUS(d) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1, secimler_ = -1;
};

template <class F>
bool bekle(F kosul, std::chrono::milliseconds sinir) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son) {
        if (kosul()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return kosul();
}

fs::path png_yaz(const fs::path& yol) {
    // The library takes the file as it is; the test only follows its name.
    static const unsigned char bos[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    FILE* f = std::fopen(yol.c_str(), "wb");
    if (f) std::fwrite(bos, 1, sizeof bos, f), std::fclose(f);
    return yol;
}

TEST(TepsiSimgesi, RegistersWithTheWatcherAndShowsItsMenuTitleAndIconChanges) {
    sinama::Xvfb x;
    if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    OzelOturumVeriYolu yol;
    if (yol.adres.empty()) KULLANICI_TESTI_ATLA() << "dbus-daemon yok";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", yol.adres.c_str(), 1);
    const fs::path klasor = fs::temp_directory_path() / ("nvsimge" + std::to_string(::getpid()));
    fs::create_directories(klasor);
    const fs::path a = png_yaz(klasor / "simge-a.png"), b = png_yaz(klasor / "simge-b.png");
    SimgeCocugu cocuk(a, b);  // before any GLib thread of this process

    SahteIzleyici izleyici(yol.adres);
    ASSERT_TRUE(izleyici.ad_alindi());
    cocuk.ilerle();
    // Under load the item may miss the watcher's first appearance; it answers a later one.
    auto oge = izleyici.kayit(5s);
    for (int k = 0; k < 2 && !oge; ++k) {
        izleyici.yeniden_duyur();
        oge = izleyici.kayit(5s);
    }
    ASSERT_TRUE(oge) << "the item did not register; its owner's exit code: " << cocuk.bitis(100ms).value_or(-99);
    GDBusConnection* c = izleyici.baglanti();
    EXPECT_EQ(metin_ozelligi(c, *oge, "Title"), "İlk ipucu");
    EXPECT_NE(metin_ozelligi(c, *oge, "IconName").value_or("").find("simge-a"), std::string::npos);
    EXPECT_EQ(menu_oku(c, *oge), (std::vector<Oge>{{"Aç"}, {"", true, true}, {"Numara", false}, {"Bağlantıyı kes", false}}));

    cocuk.ilerle();
    const std::vector<Oge> yeni{{"Aç"}, {"", true, true}, {"Numara: 123 456 789", false}, {"Bağlantıyı kes", true}};
    EXPECT_TRUE(bekle([&] { return menu_oku(c, *oge) == yeni; }, 5s)) << ::testing::PrintToString(menu_oku(c, *oge));
    EXPECT_TRUE(bekle([&] { return metin_ozelligi(c, *oge, "Title") == "Norvu Vezarov · Ayşe bağlı"; }, 5s));
    EXPECT_TRUE(bekle([&] { return metin_ozelligi(c, *oge, "IconName").value_or("").find("simge-b") != std::string::npos; }, 5s));

    // The middle click (the only plain click such trays report) chooses the first entry; a click
    // in the menu reaches its entry's handler.
    if (GVariant* r = cagir(c, oge->first, oge->second, "org.kde.StatusNotifierItem", "SecondaryActivate",
                            g_variant_new("(ii)", 0, 0)))
        g_variant_unref(r);
    EXPECT_EQ(cocuk.secim(5s), "ac");
    const auto menu = menu_oku(c, *oge);
    ASSERT_EQ(menu.size(), 4u);
    const auto yol_ = metin_ozelligi(c, *oge, "Menu");
    ASSERT_TRUE(yol_);
    if (GVariant* r = cagir(c, oge->first, *yol_, "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", menu[3].kimlik, "clicked", g_variant_new_int32(0), 0u)))
        g_variant_unref(r);
    EXPECT_EQ(cocuk.secim(5s), "kes");
    EXPECT_EQ(cocuk.bitis(5s), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::remove_all(klasor);
}

TEST(TepsiSimgesi, ABusThatIsNotThereNeitherHangsNorCrashes) {
    sinama::Xvfb x;
    if (!x.hazir()) KULLANICI_TESTI_ATLA() << "Xvfb yok";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvu-bus", 1);
    const fs::path klasor = fs::temp_directory_path() / ("nvsimge" + std::to_string(::getpid()));
    fs::create_directories(klasor);
    SimgeCocugu cocuk(png_yaz(klasor / "simge-a.png"), png_yaz(klasor / "simge-b.png"));
    cocuk.ilerle();
    cocuk.ilerle();
    cocuk.ilerle();
    EXPECT_EQ(cocuk.bitis(10s), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fs::remove_all(klasor);
}

}  // namespace
