// The input-injection stand-in: input records executed with XTest. Keys by scan code go through
// the PC set-1 to evdev table; characters through the keysyms of the current keyboard mapping,
// and characters the layout lacks through spare key codes remapped in turn.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "goruntu/girdi.hpp"
#include "goruntu/klavye_plani.hpp"
#include "sistem/x11.hpp"

namespace cekirdek {

namespace {

using namespace girdi_bayragi;

// Set-1 codes without the E0 prefix that differ from their evdev code (1..88 are the same).
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 16> YALIN = {{
    {0x64, 183}, {0x65, 184}, {0x66, 185}, {0x67, 186}, {0x68, 187}, {0x69, 188}, {0x6A, 189}, {0x6B, 190},
    {0x6C, 191}, {0x6D, 192}, {0x6E, 193}, {0x70, 93},  {0x73, 89},  {0x79, 92},  {0x7B, 94},  {0x7D, 124},
}};
// Set-1 codes with the E0 prefix.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 30> GENIS = {{
    {0x1C, 96},  {0x1D, 97},  {0x35, 98},  {0x37, 99},  {0x38, 100}, {0x45, 69},  {0x46, 119}, {0x47, 102},
    {0x48, 103}, {0x49, 104}, {0x4B, 105}, {0x4D, 106}, {0x4F, 107}, {0x50, 108}, {0x51, 109}, {0x52, 110},
    {0x53, 111}, {0x5B, 125}, {0x5C, 126}, {0x5D, 127}, {0x20, 113}, {0x2E, 114}, {0x30, 115}, {0x22, 164},
    {0x24, 166}, {0x10, 165}, {0x19, 163}, {0x5E, 116}, {0x5F, 142}, {0x6D, 226},
}};

// Core keyboard-mapping columns of group 1: plain, Shift, AltGr, Shift+AltGr, and the modifier
// bits of the layout key each one takes.
constexpr std::array<std::pair<int, std::uint16_t>, 4> SEVIYELER = {{{0, 0}, {1, 0x100}, {4, 0x600}, {5, 0x700}}};

bool olu_tus(KeySym k) { return k >= 0xFE50 && k <= 0xFE93; }

// The group a key takes in the keyboard's group `grup`: keys with fewer groups wrap, clamp or
// redirect as their map says.
unsigned anahtar_grubu(const XkbDescRec* xkb, int kc, unsigned grup) {
    const unsigned n = XkbKeyNumGroups(xkb, kc);
    if (n == 0 || grup < n) return grup;
    const unsigned bilgi = XkbKeyGroupInfo(xkb, kc);
    switch (XkbOutOfRangeGroupAction(bilgi)) {
        case XkbClampIntoRange:
            return n - 1;
        case XkbRedirectIntoRange: {
            const unsigned r = XkbOutOfRangeGroupNumber(bilgi);
            return r < n ? r : 0;
        }
        default:
            return grup % n;
    }
}

KeySym anahtar_sembolu(const XkbDescRec* xkb, int kc, unsigned grup, int duzey) {
    if (XkbKeyNumGroups(xkb, kc) == 0) return NoSymbol;
    const unsigned g = anahtar_grubu(xkb, kc, grup);
    if (duzey >= XkbKeyGroupWidth(xkb, kc, g)) return NoSymbol;
    return XkbKeySymEntry(xkb, kc, duzey, g);
}

class XKlavyeDuzeni final : public KlavyeDuzeni {
public:
    explicit XKlavyeDuzeni(Display* d) : d_(d) { XDisplayKeycodes(d_, &en_az_, &en_cok_); }
    ~XKlavyeDuzeni() override {
        if (harita_) XFree(harita_);
    }
    XKlavyeDuzeni(const XKlavyeDuzeni&) = delete;
    XKlavyeDuzeni& operator=(const XKlavyeDuzeni&) = delete;

    std::uint16_t tus_bul(char16_t birim) override {
        oku();
        std::optional<std::uint16_t> en_iyi;
        for (const auto& [sutun, bitler] : SEVIYELER) {
            if (sutun >= genislik_) break;
            for (int kc = en_az_; kc <= en_cok_ && !en_iyi; ++kc) {
                // These key codes share their number with the modifier keys' virtual keys.
                if (kc == VK_SOL_SHIFT || kc == VK_SOL_CTRL || kc == VK_SAG_ALT) continue;
                const KeySym k = sembol(kc, sutun);
                if (k != NoSymbol && !olu_tus(k) && xkb_keysym_to_utf32(std::uint32_t(k)) == birim)
                    en_iyi = std::uint16_t(kc | bitler);
            }
            if (en_iyi) return *en_iyi;
        }
        return 0xFFFF;
    }

    int karakter_uret(std::uint8_t tus, bool shift, bool, bool alt) override {
        oku();
        const int sutun = alt ? (shift ? 5 : 4) : (shift ? 1 : 0);
        const KeySym k = sembol(tus, sutun);
        if (olu_tus(k)) return -1;
        return xkb_keysym_to_utf32(std::uint32_t(k)) ? 1 : 0;
    }

    std::uint16_t tarama_kodu(std::uint8_t tus) override {
        const int evdev = int(tus) - 8;
        if (evdev >= 1 && evdev <= 88) return std::uint16_t(evdev);
        for (const auto& [t, e] : YALIN)
            if (e == evdev) return t;
        for (const auto& [t, e] : GENIS)
            if (e == evdev) return t;
        return 0;
    }

    bool buyuk_harf_kilidi() override {
        XkbStateRec s{};
        return XkbGetState(d_, XkbUseCoreKbd, &s) == Success && (s.locked_mods & LockMask);
    }

    // A key code that types the keysym at its plain level; 0 when the layout has none.
    KeyCode yalin_tus(KeySym hedef) {
        oku();
        for (int kc = en_az_; kc <= en_cok_; ++kc)
            if (sembol(kc, 0) == hedef) return KeyCode(kc);
        return 0;
    }

    // Up to `adet` key codes with no keysym at all, for characters the layout lacks; highest first.
    std::vector<KeyCode> bos_tuslar(std::size_t adet) {
        oku();
        std::vector<KeyCode> r;
        for (int kc = en_cok_; kc >= en_az_ && r.size() < adet; --kc) {
            bool bos = true;
            for (int s = 0; s < genislik_ && bos; ++s) bos = sembol(kc, s) == NoSymbol;
            if (bos) r.push_back(KeyCode(kc));
        }
        return r;
    }

private:
    // The mapping is read again for every query: layouts change while a session runs.
    void oku() {
        if (harita_) XFree(harita_);
        harita_ = XGetKeyboardMapping(d_, KeyCode(en_az_), en_cok_ - en_az_ + 1, &genislik_);
    }
    KeySym sembol(int kc, int sutun) const {
        if (!harita_ || sutun >= genislik_ || kc < en_az_ || kc > en_cok_) return NoSymbol;
        return harita_[(kc - en_az_) * genislik_ + sutun];
    }

    Display* d_;
    int en_az_ = 8, en_cok_ = 255;
    KeySym* harita_ = nullptr;
    int genislik_ = 0;
};

std::uint32_t duzen_kimligi_oku(Display* d);

// Keysyms of the modifier keys: a key that sends one is passed on as a key even where the
// viewer's keys are turned into characters.
bool degistirici_sembolu(xkb_keysym_t k) {
    return (k >= XK_Shift_L && k <= XK_Hyper_R) || (k >= XK_ISO_Lock && k <= XK_ISO_Level5_Lock) ||
           k == XK_Mode_switch || k == XK_Num_Lock;
}

// The viewer's keys read through the layout this host announced: the characters they make there.
class DuyurulanDuzen {
public:
    static std::unique_ptr<DuyurulanDuzen> ac(const std::string& etiket) {
        const auto ad = etiketin_duzeni(etiket);
        if (!ad) return nullptr;
        auto d = std::unique_ptr<DuyurulanDuzen>(new DuyurulanDuzen);
        d->baglam_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!d->baglam_) return nullptr;
        xkb_rule_names adlar{"evdev", "pc105", ad->first.c_str(), ad->second.c_str(), nullptr};
        d->harita_ = xkb_keymap_new_from_names(d->baglam_, &adlar, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!d->harita_) return nullptr;
        d->durum_ = xkb_state_new(d->harita_);
        if (!d->durum_) return nullptr;
        return d;
    }
    ~DuyurulanDuzen() {
        if (durum_) xkb_state_unref(durum_);
        if (harita_) xkb_keymap_unref(harita_);
        if (baglam_) xkb_context_unref(baglam_);
    }
    DuyurulanDuzen(const DuyurulanDuzen&) = delete;
    DuyurulanDuzen& operator=(const DuyurulanDuzen&) = delete;

    // What a key press makes there, read before the press enters the state: 0 for a key that goes
    // as a key (a modifier, a key without text, a chord with Control, Alt or Super).
    char32_t karakter(KeyCode kc) const {
        const xkb_keysym_t k = xkb_state_key_get_one_sym(durum_, kc);
        if (k == XKB_KEY_NoSymbol || degistirici_sembolu(k)) return 0;
        for (const char* m : {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_LOGO})
            if (xkb_state_mod_name_is_active(durum_, m, XKB_STATE_MODS_EFFECTIVE) > 0) return 0;
        const char32_t c = xkb_state_key_get_utf32(durum_, kc);
        return c >= 0x20 && c != 0x7F ? c : 0;
    }
    void tus(KeyCode kc, bool bas) { xkb_state_update_key(durum_, kc, bas ? XKB_KEY_DOWN : XKB_KEY_UP); }

private:
    DuyurulanDuzen() = default;
    xkb_context* baglam_ = nullptr;
    xkb_keymap* harita_ = nullptr;
    xkb_state* durum_ = nullptr;
};

class XTestYurutucu final : public GirdiYurutucu {
public:
    XTestYurutucu() : duzen_(*x_) {
        int ana = XkbMajorVersion, alt = XkbMinorVersion, hata = 0;
        if (XkbQueryExtension(*x_, nullptr, &xkb_olayi_, &hata, &ana, &alt)) {
            xkb_var_ = true;
            XkbSelectEvents(*x_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                            XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        }
    }

    // Asked of the server each time: a mode change resizes the root while the sink lives.
    SanalMasaustu sanal_masaustu() override {
        Window kok;
        int x, y;
        unsigned g, h, kenar, derinlik;
        if (!XGetGeometry(*x_, DefaultRootWindow(*x_), &kok, &x, &y, &g, &h, &kenar, &derinlik)) {
            const int s = DefaultScreen(*x_);
            return {0, 0, DisplayWidth(*x_, s), DisplayHeight(*x_, s)};
        }
        return {0, 0, int(g), int(h)};
    }
    KlavyeDuzeni& duzen() override { return duzen_; }

    void gonder(const std::vector<GirdiKaydi>& toplu) override {
        bool altgr_var = false;
        for (const auto& k : toplu)
            if (const auto* t = std::get_if<KlavyeKaydi>(&k); t && !(t->bayraklar & (UNICODE | TARAMA_KODU)))
                altgr_var = altgr_var || t->vk == VK_SAG_ALT;
        for (const auto& k : toplu) {
            if (const auto* f = std::get_if<FareKaydi>(&k))
                fare(*f);
            else
                klavye(std::get<KlavyeKaydi>(k), altgr_var);
        }
        XSync(*x_, False);
    }

    bool klavye_uygula(const GirdiOlayi& olay) override {
        olaylari_isle();
        if (const auto* t = std::get_if<Tus>(&olay)) {
            tus_uygula(*t);
        } else if (!karakter_yaz(std::get<Karakter>(olay).karakter)) {
            return false;
        }
        XSync(*x_, False);
        return true;
    }

    void duyurulan_klavye(const std::string& etiket) override {
        duyurulan_ = etiket;
        ceviri_.reset();
        ceviri_hazir_ = false;
    }

    void tuslari_birak() override {
        for (int kc = 0; kc < 256; ++kc)
            if (basili_[std::size_t(kc)]) tus_gonder(KeyCode(kc), false);
        cevrilen_ = {};
        yedekleri_geri_al();
        ceviri_.reset();
        ceviri_hazir_ = false;
        XSync(*x_, False);
    }

    ~XTestYurutucu() override {
        for (int kc = 0; kc < 256; ++kc)
            if (basili_[std::size_t(kc)]) XTestFakeKeyEvent(*x_, unsigned(kc), False, CurrentTime);
        yedekleri_geri_al();
        if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
        XSync(*x_, False);
    }

    bool acik() const { return bool(x_); }

private:
    void fare(const FareKaydi& f) {
        Display* d = *x_;
        if (f.bayraklar & FARE_HAREKET) {
            const auto m = sanal_masaustu();
            auto piksel = [](std::int64_t v, std::int64_t boy) {
                return int((v * (std::max<std::int64_t>(boy, 2) - 1) + 32767) / 65535);
            };
            XTestFakeMotionEvent(d, DefaultScreen(d), m.x + piksel(f.dx, m.genislik), m.y + piksel(f.dy, m.yukseklik),
                                 CurrentTime);
        }
        static constexpr std::array<std::array<std::uint32_t, 3>, 6> TUSLAR = {{
            {SOL_BAS, 1, True}, {SOL_BIRAK, 1, False}, {SAG_BAS, 3, True},
            {SAG_BIRAK, 3, False}, {ORTA_BAS, 2, True}, {ORTA_BIRAK, 2, False},
        }};
        for (const auto& [bayrak, tus, bas] : TUSLAR)
            if (f.bayraklar & bayrak) XTestFakeButtonEvent(d, tus, int(bas), CurrentTime);
        // Wheel amounts come in 120ths of a notch; X has one button click per notch.
        if (f.bayraklar & TEKER) tekerlek(dikey_kalan_, f.veri, 4, 5);
        if (f.bayraklar & YATAY_TEKER) tekerlek(yatay_kalan_, f.veri, 7, 6);
    }

    void tekerlek(std::int32_t& kalan, std::int32_t veri, unsigned arti, unsigned eksi) {
        kalan += veri;
        const std::int32_t tik = kalan / 120;
        kalan -= tik * 120;
        for (std::int32_t i = 0; i < std::abs(tik); ++i) {
            XTestFakeButtonEvent(*x_, tik > 0 ? arti : eksi, True, CurrentTime);
            XTestFakeButtonEvent(*x_, tik > 0 ? arti : eksi, False, CurrentTime);
        }
    }

    // Every key goes down and up through here, so that the keys held for the viewer are known.
    void tus_gonder(KeyCode kc, bool bas) {
        if (!bas && !basili_[kc]) return;  // nothing of ours to release
        XTestFakeKeyEvent(*x_, kc, bas, CurrentTime);
        basili_[kc] = bas;
    }

    // The keyboard's changes reach this connection as events; the map is read again after one.
    void olaylari_isle() {
        XSync(*x_, False);
        while (XPending(*x_)) {
            XEvent o;
            XNextEvent(*x_, &o);
            if (o.type == MappingNotify || (xkb_var_ && o.type == xkb_olayi_)) harita_eski_ = true;
        }
        if (harita_eski_ && xkb_var_) {
            if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
            xkb_ = XkbGetMap(*x_, XkbAllClientInfoMask, XkbUseCoreKbd);
            harita_eski_ = false;
        }
    }

    // The physical keys are meant in the layout announced at the hello; when the host's own layout
    // has changed since, they are typed as the characters they make there.
    DuyurulanDuzen* ceviri() {
        if (duyurulan_.empty()) return nullptr;
        if (!ceviri_hazir_) {
            ceviri_ = DuyurulanDuzen::ac(duyurulan_);
            ceviri_hazir_ = true;
        }
        return ceviri_.get();
    }

    void tus_uygula(const Tus& t) {
        const KeyCode kc = x_tus_kodu(t.scancode, t.genis);
        if (!kc) return;
        DuyurulanDuzen* c = ceviri();
        if (!t.basili) {
            if (c) c->tus(kc, false);
            if (cevrilen_[kc]) cevrilen_[kc] = false;
            else tus_gonder(kc, false);
            return;
        }
        if (c && klavye_duzeni_etiketi(duzen_kimligi_oku(*x_)) != duyurulan_) {
            if (const char32_t k = c->karakter(kc); k && karakter_yaz(k)) {
                c->tus(kc, true);
                cevrilen_[kc] = true;
                return;
            }
        }
        if (c) c->tus(kc, true);
        tus_gonder(kc, true);
    }

    unsigned etkin_grup(int kc, unsigned grup) const { return anahtar_grubu(xkb_, kc, grup); }
    KeySym sembol(int kc, unsigned grup, int duzey) const { return anahtar_sembolu(xkb_, kc, grup, duzey); }
    TusTuru tur(int kc, unsigned grup) const {
        const XkbKeyTypePtr t = XkbKeyKeyType(xkb_, kc, etkin_grup(kc, grup));
        TusTuru r;
        r.maske = t->mods.mask;
        for (int i = 0; i < t->map_count; ++i)
            if (t->map[i].active) r.duzeyler.emplace_back(t->map[i].mods.mask, t->map[i].level);
        return r;
    }

    // A character typed with exactly the modifiers the host's layout needs for it, in the group the
    // host types with; a character the layout lacks through a spare key. False without XKB.
    bool karakter_yaz(char32_t c) {
        if (!xkb_ || !xkb_->map || !xkb_->map->modmap) return false;
        XkbStateRec durum{};
        if (XkbGetState(*x_, XkbUseCoreKbd, &durum) != Success) return false;
        const unsigned grup = durum.group;
        const unsigned char* modmap = xkb_->map->modmap;
        const int en_az = xkb_->min_key_code, en_cok = xkb_->max_key_code;

        // The keys that give Shift, the third and the fifth level in this group.
        std::array<std::uint8_t, 8> bit_tuslari{};
        std::uint8_t secilebilir = 0;
        for (const KeySym hedef : {KeySym(XK_Shift_L), KeySym(XK_Shift_R), KeySym(XK_ISO_Level3_Shift),
                                   KeySym(XK_ISO_Level5_Shift)})
            for (int kc = en_az; kc <= en_cok; ++kc) {
                const std::uint8_t m = modmap[kc];
                if (!m || sembol(kc, grup, 0) != hedef) continue;
                const int bit = std::countr_zero(unsigned(m));
                if (!bit_tuslari[std::size_t(bit)]) bit_tuslari[std::size_t(bit)] = std::uint8_t(kc);
                secilebilir |= std::uint8_t(1u << bit);
                break;
            }
        std::vector<BasiliDegistirici> basili;
        std::uint8_t bizim = 0;
        for (int kc = en_az; kc <= en_cok; ++kc)
            if (basili_[std::size_t(kc)] && modmap[kc]) {
                basili.push_back({std::uint8_t(kc), modmap[kc]});
                bizim |= modmap[kc];
            }
        const std::uint8_t sabit = std::uint8_t(durum.locked_mods | durum.latched_mods | (durum.base_mods & ~bizim));

        // The fewest modifiers; a keypad key only when nothing else types it (in an application's
        // keypad mode it sends a sequence of its own).
        struct Aday {
            int tus = 0;
            std::uint8_t mods = 0;
            int bedel = 0;
        };
        std::optional<Aday> en_iyi;
        for (int kc = en_az; kc <= en_cok; ++kc) {
            // A spare key of ours only through its own path: the server's view of the levels it
            // made from our two keysyms is not what core clients read.
            if (modmap[kc] || basili_[std::size_t(kc)] || XkbKeyNumGroups(xkb_, kc) == 0 || yedek_mi(KeyCode(kc)))
                continue;
            const int genislik = XkbKeyGroupWidth(xkb_, kc, etkin_grup(kc, grup));
            for (int duzey = 0; duzey < genislik; ++duzey) {
                const KeySym k = sembol(kc, grup, duzey);
                if (k == NoSymbol || olu_tus(k) || xkb_keysym_to_utf32(std::uint32_t(k)) != c) continue;
                const auto m = gereken_degistiriciler(tur(kc, grup), std::uint8_t(duzey), sabit, secilebilir);
                if (!m) continue;
                const int bedel = std::popcount(*m) + (k >= XK_KP_Space && k <= XK_KP_Equal ? 8 : 0);
                if (!en_iyi || bedel < en_iyi->bedel) en_iyi = Aday{kc, *m, bedel};
            }
        }
        const bool yedek = !en_iyi;
        if (!en_iyi) {
            const KeyCode y = yedek_tus(c);
            if (!y) return true;  // no key can type it here: dropped
            en_iyi = Aday{y, 0, 0};
        }
        const auto dizi = karakter_dizisi(basili, en_iyi->mods, bit_tuslari, std::uint8_t(en_iyi->tus));
        if (!dizi) return true;
        for (const auto& [kc, bas] : *dizi) tus_gonder(kc, bas);
        // Typed text is paced, the longer through a spare key: a client reads a changed mapping
        // only when it comes to the key, and the spare must keep its keysym until then.
        XSync(*x_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(yedek ? 12 : 4));
        return true;
    }

    // A spare key that types the character at every level; 0 when the keyboard has none.
    KeyCode yedek_tus(char32_t c) {
        const KeySym k = xkb_utf32_to_keysym(std::uint32_t(c));
        if (k == NoSymbol) return 0;
        if (yedekler_.empty())
            for (KeyCode kc : duzen_.bos_tuslar(YEDEK_SAYISI)) yedekler_.push_back({kc, 0, 0});
        if (yedekler_.empty()) return 0;
        Yedek* y = yedek_bul(c);
        if (!y) {
            // The spare key used longest ago takes the character. Clients read a new mapping
            // only when they come to the key event, so the key the previous characters went
            // through must keep its keysym meanwhile.
            y = &yedekler_.front();
            for (auto& a : yedekler_)
                if (a.sira < y->sira) y = &a;
            // Both levels: whatever modifiers are down, the key types this character.
            KeySym iki[2] = {k, k};
            XChangeKeyboardMapping(*x_, y->tus, 2, iki, 1);
            XSync(*x_, False);
            y->karakter = c;
            harita_eski_ = true;
        }
        y->sira = ++sira_;
        return y->tus;
    }

    // The spare keys get their empty mapping back once nothing types through them any more.
    void yedekleri_geri_al() {
        KeySym bos = NoSymbol;
        for (const auto& y : yedekler_)
            if (y.karakter) XChangeKeyboardMapping(*x_, y.tus, 1, &bos, 1);
        if (!yedekler_.empty()) harita_eski_ = true;
        yedekler_.clear();
    }

    void klavye(const KlavyeKaydi& k, bool altgr_var) {
        const bool bas = !(k.bayraklar & TUS_BIRAK);
        if (k.bayraklar & UNICODE) return unicode(k.tarama, bas);
        KeyCode kc = 0;
        if (k.bayraklar & TARAMA_KODU) {
            kc = x_tus_kodu(k.tarama, k.bayraklar & GENIS_TUS);
        } else if (k.vk == VK_SOL_SHIFT) {
            kc = duzen_.yalin_tus(XK_Shift_L);
        } else if (k.vk == VK_SOL_CTRL) {
            // X selects the third level with AltGr alone; Control would turn the key into a shortcut.
            if (altgr_var) return;
            kc = duzen_.yalin_tus(XK_Control_L);
        } else if (k.vk == VK_SAG_ALT) {
            kc = duzen_.yalin_tus(XK_ISO_Level3_Shift);
            if (!kc) kc = duzen_.yalin_tus(XK_Mode_switch);
        } else {
            kc = KeyCode(k.vk);
        }
        if (kc) tus_gonder(kc, bas);
    }

    void unicode(std::uint16_t birim, bool bas) {
        char32_t c = birim;
        if (birim >= 0xD800 && birim <= 0xDBFF) {
            if (bas) ust_vekil_ = birim;
            return;  // its pair's low half carries the character
        }
        if (birim >= 0xDC00 && birim <= 0xDFFF) c = 0x10000 + ((char32_t(ust_vekil_) - 0xD800) << 10) + (birim - 0xDC00);
        if (!bas) {
            if (Yedek* y = yedek_bul(c)) tus_gonder(y->tus, false);
            return;
        }
        if (const KeyCode y = yedek_tus(c)) tus_gonder(y, true);
    }

    struct Yedek {
        KeyCode tus;
        char32_t karakter;  // 0: not mapped yet
        std::uint64_t sira;
    };
    static constexpr std::size_t YEDEK_SAYISI = 8;
    bool yedek_mi(KeyCode kc) const {
        return std::any_of(yedekler_.begin(), yedekler_.end(), [&](const Yedek& y) { return y.tus == kc; });
    }
    Yedek* yedek_bul(char32_t c) {
        for (auto& y : yedekler_)
            if (y.karakter == c) return &y;
        return nullptr;
    }

    XBaglantisi x_;
    XKlavyeDuzeni duzen_;
    bool xkb_var_ = false;
    int xkb_olayi_ = 0;
    XkbDescPtr xkb_ = nullptr;
    bool harita_eski_ = true;
    std::array<bool, 256> basili_{};    // keys this sink holds down
    std::array<bool, 256> cevrilen_{};  // keys of the viewer whose press went as a character
    std::string duyurulan_;
    std::unique_ptr<DuyurulanDuzen> ceviri_;
    bool ceviri_hazir_ = false;
    std::int32_t dikey_kalan_ = 0, yatay_kalan_ = 0;
    std::vector<Yedek> yedekler_;
    std::uint64_t sira_ = 0;
    std::uint16_t ust_vekil_ = 0;
};

}  // namespace

std::uint8_t x_tus_kodu(std::uint16_t tarama, bool genis) {
    if (!genis && tarama >= 1 && tarama <= 88) return std::uint8_t(tarama + 8);
    for (const auto& [t, e] : genis ? std::span(GENIS.data(), GENIS.size()) : std::span(YALIN.data(), YALIN.size()))
        if (t == tarama) return std::uint8_t(e + 8);
    return 0;
}

namespace {

constexpr std::array<std::pair<std::string_view, std::uint16_t>, 24> DILLER = {{
    {"us", 0x0409}, {"tr", 0x041F}, {"de", 0x0407}, {"fr", 0x040C}, {"gb", 0x0809}, {"es", 0x0C0A},
    {"it", 0x0410}, {"ru", 0x0419}, {"pt", 0x0816}, {"br", 0x0416}, {"nl", 0x0413}, {"se", 0x041D},
    {"no", 0x0414}, {"dk", 0x0406}, {"fi", 0x040B}, {"pl", 0x0415}, {"cz", 0x0405}, {"hu", 0x040E},
    {"gr", 0x0408}, {"jp", 0x0411}, {"kr", 0x0412}, {"cn", 0x0804}, {"ch", 0x0807}, {"ua", 0x0422},
}};

// The layouts and variants the system's XKB rules list, read once.
struct KuralListesi {
    std::vector<std::string> duzenler;
    std::vector<std::pair<std::string, std::string>> cesitler;  // (layout, variant)
};

const KuralListesi& kural_listesi() {
    static const KuralListesi l = [] {
        KuralListesi k;
        for (const char* yol : {"/usr/share/X11/xkb/rules/evdev.lst", "/usr/share/X11/xkb/rules/base.lst"}) {
            std::FILE* f = std::fopen(yol, "re");
            if (!f) continue;
            std::string bolum;
            char satir[512];
            while (std::fgets(satir, sizeof satir, f)) {
                std::string_view v = satir;
                if (v.starts_with("! ")) {
                    bolum = std::string(v.substr(2, v.find_first_of(" \r\n", 2) - 2));
                    continue;
                }
                const auto bas = v.find_first_not_of(' ');
                if (bas == std::string_view::npos) continue;
                v.remove_prefix(bas);
                const auto ad_sonu = v.find(' ');
                if (ad_sonu == std::string_view::npos) continue;
                const std::string ad(v.substr(0, ad_sonu));
                if (bolum == "layout") {
                    k.duzenler.push_back(ad);
                } else if (bolum == "variant") {
                    // "  intl  us: English (US, intl., with dead keys)"
                    std::string_view r = v.substr(ad_sonu);
                    r.remove_prefix(std::min(r.size(), r.find_first_not_of(' ')));
                    if (const auto iki = r.find(':'); iki != std::string_view::npos)
                        k.cesitler.emplace_back(std::string(r.substr(0, iki)), ad);
                }
            }
            std::fclose(f);
            break;
        }
        return k;
    }();
    return l;
}

// A layout's own value from its names (FNV-1a): the same on every machine for the same layout.
std::uint32_t ad_kimligi(const std::string& duzen, const std::string& cesit) {
    const std::string ad = cesit.empty() ? duzen : duzen + "(" + cesit + ")";
    std::uint32_t h = 2166136261u;
    for (unsigned char c : ad) h = (h ^ c) * 16777619u;
    std::uint32_t l = 0xE000'0000u | (h & 0x0FFF'FFFFu);
    // A language id of US would read as "en-us".
    if ((l & 0xFFFF) == 0x0409) l ^= 1;
    return l;
}

bool yazan_sembol(std::uint32_t k) {
    if (k >= 0xFE50 && k <= 0xFE93) return true;  // a dead key
    const std::uint32_t c = xkb_keysym_to_utf32(k);
    return c >= 0x20 && c != 0x7F;
}

}  // namespace

std::uint32_t duzen_kimligi(const std::string& duzen, const std::string& cesit) {
    if (duzen.empty()) return 0;
    if (duzen == "tr" && cesit == "f") return 0x0001041F;
    if (cesit.empty())
        for (const auto& [ad, dil] : DILLER)
            if (ad == duzen) return std::uint32_t(dil) << 16 | dil;
    return ad_kimligi(duzen, cesit);
}

std::string klavye_duzeni_etiketi(std::uint32_t l) {
    if (l == 0x0001041F || l == 0xF03A041F) return "tr-f";
    if (l == 0x041F041F) return "tr-q";
    if ((l & 0xFFFF) == 0x0409) return "en-us";
    char b[9];
    std::snprintf(b, sizeof b, "%08x", l);
    return b;
}

std::string klavye_duzeni_etiketi() { return klavye_duzeni_etiketi(klavye_duzeni_kimligi()); }

std::optional<std::pair<std::string, std::string>> etiketin_duzeni(const std::string& etiket) {
    using Ad = std::pair<std::string, std::string>;
    if (etiket == "tr-f") return Ad{"tr", "f"};
    for (const auto& [ad, dil] : DILLER)
        if (klavye_duzeni_etiketi(duzen_kimligi(std::string(ad), "")) == etiket) return Ad{std::string(ad), ""};
    if (etiket.size() != 8 || etiket[0] != 'e') return std::nullopt;
    const KuralListesi& k = kural_listesi();
    for (const auto& d : k.duzenler)
        if (klavye_duzeni_etiketi(duzen_kimligi(d, "")) == etiket) return Ad{d, ""};
    for (const auto& [d, c] : k.cesitler)
        if (klavye_duzeni_etiketi(duzen_kimligi(d, c)) == etiket) return Ad{d, c};
    return std::nullopt;
}

std::optional<TusHaritasi> etiketin_haritasi(const std::string& etiket) {
    const auto ad = etiketin_duzeni(etiket);
    if (!ad) return std::nullopt;
    xkb_context* b = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!b) return std::nullopt;
    xkb_rule_names adlar{"evdev", "pc105", ad->first.c_str(), ad->second.c_str(), nullptr};
    xkb_keymap* h = xkb_keymap_new_from_names(b, &adlar, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(b);
    if (!h) return std::nullopt;
    TusHaritasi t;
    t.semboller.resize(256);
    const xkb_keycode_t en_cok = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(h), 255);
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(h); kc <= en_cok; ++kc) {
        if (xkb_keymap_num_layouts_for_key(h, kc) == 0) continue;
        const xkb_level_index_t n = xkb_keymap_num_levels_for_key(h, kc, 0);
        for (xkb_level_index_t d = 0; d < n; ++d) {
            const xkb_keysym_t* s = nullptr;
            const int adet = xkb_keymap_key_get_syms_by_level(h, kc, 0, d, &s);
            t.semboller[kc].push_back(adet > 0 ? s[0] : 0);
        }
    }
    xkb_keymap_unref(h);
    return t;
}

TusHaritasi x_tus_haritasi(const _XkbDesc* xkb, unsigned grup) {
    TusHaritasi t;
    if (!xkb || !xkb->map) return t;
    t.semboller.resize(256);
    for (int kc = xkb->min_key_code; kc <= std::min<int>(xkb->max_key_code, 255); ++kc) {
        if (XkbKeyNumGroups(xkb, kc) == 0) continue;
        const int n = XkbKeyGroupWidth(xkb, kc, anahtar_grubu(xkb, kc, grup));
        for (int d = 0; d < n; ++d) t.semboller[std::size_t(kc)].push_back(std::uint32_t(anahtar_sembolu(xkb, kc, grup, d)));
    }
    return t;
}

bool ayni_yazar(const TusHaritasi& a, const TusHaritasi& b) {
    static const std::vector<std::uint32_t> bos;
    for (std::size_t kc = 0; kc < std::max(a.semboller.size(), b.semboller.size()); ++kc) {
        const auto& x = kc < a.semboller.size() ? a.semboller[kc] : bos;
        const auto& y = kc < b.semboller.size() ? b.semboller[kc] : bos;
        if (std::none_of(x.begin(), x.end(), yazan_sembol) && std::none_of(y.begin(), y.end(), yazan_sembol)) continue;
        for (std::size_t d = 0; d < std::max(x.size(), y.size()); ++d)
            if ((d < x.size() ? x[d] : 0) != (d < y.size() ? y[d] : 0)) return false;
    }
    return true;
}

namespace {

unsigned etkin_grup_oku(Display* d) {
    XkbStateRec durum{};
    return XkbGetState(d, XkbUseCoreKbd, &durum) == Success ? durum.group : 0;
}

// Without rule names (a keymap loaded by a desktop's own tool), the keyboard's symbols name says
// which layout each group holds.
std::uint32_t semboller_kimligi(Display* d) {
    XkbDescPtr x = XkbAllocKeyboard();
    if (!x) return 0;
    std::uint32_t k = 0;
    if (XkbGetNames(d, XkbSymbolsNameMask, x) == Success && x->names && x->names->symbols != None) {
        if (char* ad = XGetAtomName(d, x->names->symbols)) {
            std::vector<std::string> bilinen = kural_listesi().duzenler;
            for (const auto& [a, dil] : DILLER) bilinen.emplace_back(a);
            const auto [duzen, cesit] = sembol_adindan_duzen(ad, etkin_grup_oku(d), bilinen);
            k = duzen_kimligi(duzen, cesit);
            XFree(ad);
        }
    }
    XkbFreeKeyboard(x, 0, True);
    return k;
}

std::uint32_t duzen_kimligi_oku(Display* d) {
    // The server's rule names: rules, model, layouts, variants, options, each NUL-terminated.
    const Atom ad = XInternAtom(d, "_XKB_RULES_NAMES", True);
    if (ad == None) return semboller_kimligi(d);
    Atom tur;
    int bicim;
    unsigned long n, kalan;
    unsigned char* veri = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), ad, 0, 1024, False, XA_STRING, &tur, &bicim, &n, &kalan, &veri) !=
            Success ||
        !veri)
        return semboller_kimligi(d);
    std::vector<std::string> alanlar;
    std::string simdiki;
    for (unsigned long i = 0; i < n; ++i) {
        if (veri[i] == 0) {
            alanlar.push_back(std::move(simdiki));
            simdiki.clear();
        } else {
            simdiki += char(veri[i]);
        }
    }
    alanlar.push_back(std::move(simdiki));
    XFree(veri);
    // The active group picks one of the comma-separated layouts.
    const unsigned grup = etkin_grup_oku(d);
    auto sec = [&](std::size_t alan) {
        if (alan >= alanlar.size()) return std::string();
        std::string_view s = alanlar[alan];
        for (unsigned i = 0; i < grup && s.find(',') != std::string_view::npos; ++i) s.remove_prefix(s.find(',') + 1);
        return std::string(s.substr(0, s.find(',')));
    };
    if (const auto k = duzen_kimligi(sec(2), sec(3))) return k;
    return semboller_kimligi(d);
}

}  // namespace

std::uint32_t klavye_duzeni_kimligi() {
    XBaglantisi x;
    return x ? duzen_kimligi_oku(*x) : 0;
}

KlavyeDuzeniOkuyucu::KlavyeDuzeniOkuyucu() : x_(std::make_unique<XBaglantisi>()) {}
KlavyeDuzeniOkuyucu::~KlavyeDuzeniOkuyucu() = default;

std::uint32_t KlavyeDuzeniOkuyucu::kimlik() { return *x_ ? duzen_kimligi_oku(**x_) : klavye_duzeni_kimligi(); }

std::unique_ptr<GirdiYurutucu> xtest_yurutucu_ac() {
    XBaglantisi sinama;
    if (!sinama) return nullptr;
    int olay, hata, ana, alt;
    if (!XTestQueryExtension(*sinama, &olay, &hata, &ana, &alt)) return nullptr;
    return std::make_unique<XTestYurutucu>();
}

}  // namespace cekirdek
