/*
 * Turns the bytes of a CSV file into rows and adds them to the address book. A path passes through
 * csv_dosyasi_oku for its bytes, csv_metni_onizle for valid UTF-8 and csv_coz for the rows; the
 * two preview functions catch Hata and keep its text in hata. csv_coz takes the delimiter from
 * csv_ayirici, has libcsv split the text into records through two callbacks, and reads the data
 * rows by the columns found in the header. The book is untouched until csv_satirlarini_ekle adds
 * all rows in one save.
 */
#include "kayit/csv_aktarim.hpp"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <initializer_list>

#include "kayit/metin.hpp"
#include "kayit/veri.hpp"
#include "temel/port.hpp"

namespace fs = std::filesystem;

namespace uygulama {

namespace {

// Both the slice of text given to csv_parse and the step by which libcsv enlarges its field
// buffer. A field may span slices, because the parser keeps its state between calls.
constexpr std::size_t TAMPON = 8192;
constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Indexes both BASLIKLAR and the column table in csv_coz, so the order must match the rows of
// BASLIKLAR and SUTUN_SAYISI must stay last to be the count.
enum Sutun { AD, ADRES, SUBE, TUR, PORT, KULLANICI, ETIKETLER, SUTUN_SAYISI };

// Headers are trimmed and lower-cased before they are compared with these, so a name written here
// with a capital would never match.
const std::array<std::initializer_list<std::string_view>, SUTUN_SAYISI> BASLIKLAR = {{
    {"ad", "isim", "name", "bilgisayar"},
    {"adres", "numara", "address", "ip", "id"},
    {"sube", "şube", "grup", "group", "branch"},
    {"tur", "tür", "type"},
    {"port"},
    {"kullanici", "kullanıcı", "user", "username"},
    {"etiketler", "etiket", "tags"},
}};

using Kayit = std::vector<std::string>;

// simdiki gathers the fields of the record being read; kayit_bitti moves it to kayitlar when the
// record ends.
struct Toplayici {
    std::vector<Kayit> kayitlar;
    Kayit simdiki;
};

// libcsv reuses its buffer for the next field, so the bytes are copied. A null field is still
// added, as empty text: leaving it out would shift the later columns.
void alan_geldi(void* s, std::size_t n, void* veri) {
    auto* t = static_cast<Toplayici*>(veri);
    t->simdiki.emplace_back(s ? static_cast<const char*>(s) : "", s ? n : 0);
}

void kayit_bitti(int, void* veri) {
    auto* t = static_cast<Toplayici*>(veri);
    t->kayitlar.push_back(std::move(t->simdiki));
    t->simdiki.clear();
}

// The reader's failure in words the user reads (libcsv's own texts are English).
const char* okuyucu_hatasi(int kod) {
    switch (kod) {
        case CSV_EPARSE: return "tırnaklı alan kurala uymuyor";
        case CSV_ENOMEM: return "bellek yetmedi";
        case CSV_ETOOBIG: return "alan çok büyük";
        default: return "okunamadı";
    }
}

// libcsv's state inside a field that has begun (its FIELD_BEGUN); with `quoted` set at the end of
// the input, a quote was opened and never closed.
constexpr int LIBCSV_ALAN_ICINDE = 2;
constexpr const char* TIRNAK_KAPANMAMIS = "tırnak kapanmamış; sonraki satırlar okunmadı";

int bosluk_mu(unsigned char c) { return c == ' ' || c == '\t'; }
// Either character ends a record. "\r\n" does not give an extra empty one, since libcsv skips a
// terminator when no record has begun.
int son_mu(unsigned char c) { return c == '\r' || c == '\n'; }

// Every record of the text; the reader's failure text when it cannot go on.
std::vector<Kayit> kayitlari_oku(std::string_view metin, char ayirici, std::optional<std::string>& hata) {
    // A mark left in place would become part of the first header name, and "ad" would not be
    // found.
    if (metin.substr(0, BOM.size()) == BOM) metin.remove_prefix(BOM.size());
    csv_parser p;
    Toplayici t;
    if (csv_init(&p, 0) != 0) {
        hata = okuyucu_hatasi(CSV_ENOMEM);
        return {};
    }
    csv_set_delim(&p, static_cast<unsigned char>(ayirici));
    csv_set_quote(&p, '"');
    csv_set_space_func(&p, bosluk_mu);
    csv_set_term_func(&p, son_mu);
    csv_set_blk_size(&p, TAMPON);
    // A text of 20000 bytes goes in as 8192, 8192 and 3616. A return value below n means the
    // parser stopped; the records finished before that stay in t.
    for (std::size_t k = 0; k < metin.size() && !hata; k += TAMPON) {
        std::size_t n = std::min(TAMPON, metin.size() - k);
        if (csv_parse(&p, metin.data() + k, n, alan_geldi, kayit_bitti, &t) != n) hata = okuyucu_hatasi(csv_error(&p));
    }
    // The reader would take the rest of the file as that one field: the rows after it are lost.
    if (!hata && p.quoted && p.pstate == LIBCSV_ALAN_ICINDE) hata = TIRNAK_KAPANMAMIS;
    // Delivers the last record when the text does not end in a line break.
    if (!hata && csv_fini(&p, alan_geldi, kayit_bitti, &t) != 0) hata = okuyucu_hatasi(csv_error(&p));
    csv_free(&p);
    return std::move(t.kayitlar);
}

// Unknown words, an empty cell and a missing column all give Desk.
BaglantiTuru tur_coz(std::string_view s) {
    std::string k = kucuk_harf(bosluk_kirp(s));
    if (k == "rdp" || k == "uzak masaüstü") return BaglantiTuru::Rdp;
    if (k == "ssh") return BaglantiTuru::Ssh;
    return BaglantiTuru::Desk;
}

// The loop runs one step past the last character so that the final part is closed too. "Kritik|
// /Sunucu" gives "Kritik" and "Sunucu"; the blank part between the separators is dropped.
std::vector<std::string> etiketleri_bol(std::string_view s) {
    std::vector<std::string> out;
    std::size_t bas = 0;
    for (std::size_t k = 0; k <= s.size(); ++k) {
        if (k == s.size() || s[k] == '|' || s[k] == '/') {
            std::string_view parca = bosluk_kirp(s.substr(bas, k - bas));
            if (!parca.empty()) out.emplace_back(parca);
            bas = k + 1;
        }
    }
    return out;
}

}  // namespace

// Each comparison adds 0 or 1: "ad;adres;port" counts 2 to 0 and gives ';', while a tie or a
// single column gives ','.
char csv_ayirici(std::string_view metin) {
    std::string_view ilk = metin.substr(0, metin.find('\n'));
    if (!ilk.empty() && ilk.back() == '\r') ilk.remove_suffix(1);
    std::size_t noktali = 0, virgul = 0;
    for (char c : ilk) noktali += c == ';', virgul += c == ',';
    return noktali > virgul ? ';' : ',';
}

std::vector<CsvSatiri> csv_coz(std::string_view metin) {
    std::optional<std::string> hata;
    std::vector<Kayit> kayitlar = kayitlari_oku(metin, csv_ayirici(metin), hata);
    // The row number counts the header as row 1; the unread record is the one after those read.
    auto satir_hatasi = [&] { return cekirdek::Hata(std::to_string(kayitlar.size() + 1) + ". satır: " + *hata); };
    // With no record read there is no header to judge, so the reader's failure comes before the
    // column check. Once a header exists, missing columns are reported first.
    if (hata && kayitlar.empty()) {
        if (*hata == TIRNAK_KAPANMAMIS) throw satir_hatasi();
        throw cekirdek::Hata(*hata);
    }
    std::array<std::optional<std::size_t>, SUTUN_SAYISI> sutun{};
    if (!kayitlar.empty()) {
        std::vector<std::string> baslik;
        for (const auto& b : kayitlar[0]) baslik.push_back(kucuk_harf(bosluk_kirp(b)));
        // The first matching header wins and ends the search for that column: in "numara;ad;ip"
        // the address is column 0 and "ip" is ignored.
        for (std::size_t s = 0; s < SUTUN_SAYISI; ++s)
            for (std::size_t k = 0; k < baslik.size() && !sutun[s]; ++k)
                for (std::string_view ad : BASLIKLAR[s])
                    if (baslik[k] == ad) {
                        sutun[s] = k;
                        break;
                    }
    }
    if (!sutun[AD] || !sutun[ADRES])
        throw cekirdek::Hata("CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı");
    // The reader stopped after the records it returned: the next one is the one it could not read.
    if (hata) throw satir_hatasi();

    std::vector<CsvSatiri> satirlar;
    for (std::size_t r = 1; r < kayitlar.size(); ++r) {
        const Kayit& k = kayitlar[r];
        // None when the header lacks the column or this row is too short to reach it. The view
        // points into kayitlar, hence the std::string copies below.
        auto alan = [&](Sutun s) -> std::optional<std::string_view> {
            if (!sutun[s] || *sutun[s] >= k.size()) return std::nullopt;
            return bosluk_kirp(k[*sutun[s]]);
        };
        auto ad = alan(AD);
        auto adres = alan(ADRES);
        if (!ad || ad->empty() || !adres || adres->empty()) continue;
        CsvSatiri satir;
        satir.sube = std::string(alan(SUBE).value_or(""));
        satir.icerik.tur = tur_coz(alan(TUR).value_or(""));
        satir.icerik.ad = std::string(*ad);
        satir.icerik.adres = std::string(*adres);
        satir.icerik.port = cekirdek::port_coz(alan(PORT).value_or(""));
        if (auto u = alan(KULLANICI); u && !u->empty()) satir.icerik.kullanici = std::string(*u);
        satir.icerik.etiketler = etiketleri_bol(alan(ETIKETLER).value_or(""));
        satirlar.push_back(std::move(satir));
    }
    return satirlar;
}

std::string csv_dosyasi_oku(const fs::path& yol) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the descriptor is only read once
    // fstat has said it is a regular file.
    int fd = ::open(yol.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw GirdiCiktiHatasi(errno);
    // Closes the descriptor on every way out, the throws included.
    struct Kapat {
        int fd;
        ~Kapat() { ::close(fd); }
    } kapat{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw GirdiCiktiHatasi(errno);
    if (!S_ISREG(st.st_mode)) throw cekirdek::Hata("CSV dosyası olağan bir dosya değil");
    constexpr std::string_view COK_BUYUK = "CSV dosyası çok büyük (en çok 16 MB)";
    if (st.st_size > static_cast<off_t>(CSV_AZAMI_BOYUT)) throw cekirdek::Hata(std::string(COK_BUYUK));
    // The file may grow after fstat: one byte more than the bound tells.
    std::string b(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t n = 0;
    for (;;) {
        // A full buffer is either past the bound, which is an error, or must grow. For a 1000-byte
        // file the buffer is 1001, so it normally never fills; if the file grew, the next size is
        // 6098. The cap of the bound plus one leaves room for the byte that proves the file too
        // large.
        if (n == b.size()) {
            if (b.size() > CSV_AZAMI_BOYUT) throw cekirdek::Hata(std::string(COK_BUYUK));
            b.resize(std::min(b.size() * 2 + 4096, CSV_AZAMI_BOYUT + 1));
        }
        ssize_t r = ::read(fd, b.data() + n, b.size() - n);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw GirdiCiktiHatasi(errno);
        }
        if (r == 0) break;
        n += static_cast<std::size_t>(r);
    }
    // Cuts off the spare byte, and more if the file shrank after fstat.
    b.resize(n);
    return b;
}

// The conversion comes first so that csv_coz sees valid UTF-8. When csv_coz throws, satirlar has
// not been assigned and stays empty beside hata.
CsvOnizleme csv_metni_onizle(std::string dosya, std::string_view bayt) {
    CsvOnizleme o;
    o.dosya = std::move(dosya);
    std::string metin = utf8_kayipli(bayt);
    std::string_view s = metin;
    while (s.substr(0, BOM.size()) == BOM) s.remove_prefix(BOM.size());
    try {
        o.satirlar = csv_coz(s);
    } catch (const cekirdek::Hata& h) {
        o.hata = h.metin();
    }
    return o;
}

CsvOnizleme csv_onizleme(const fs::path& yol) {
    std::string dosya = utf8_kayipli(yol.string());
    std::string b;
    try {
        b = csv_dosyasi_oku(yol);
    } catch (const cekirdek::Hata& h) {
        CsvOnizleme o;
        o.dosya = std::move(dosya);
        o.hata = h.metin();
        return o;
    }
    return csv_metni_onizle(std::move(dosya), b);
}

// All rows share one time stamp. The change moves the contents out of satirlar, so it can run only
// once; the vector keeps its length, so the returned count still holds.
std::size_t csv_satirlarini_ekle(DefterDeposu& d, std::vector<CsvSatiri> satirlar) {
    std::uint64_t zaman = d.saat();
    kaydederek_degistir(d, [&](Depo& depo) {
        std::map<std::string, std::string> subeler;
        sube_haritasina_doldur(depo.gruplar, subeler);
        for (auto& s : satirlar) {
            std::optional<std::string> grup;
            std::string_view ad = bosluk_kirp(s.sube);
            if (!ad.empty()) {
                std::string anahtar = turkce_kucult(ad);
                auto it = subeler.find(anahtar);
                if (it == subeler.end()) {
                    std::string id = yeni_id();
                    depo.gruplar.push_back({id, std::string(ad), zaman, false});
                    // A new branch enters the map as well, so a later row naming it reuses the id
                    // instead of creating a second branch.
                    it = subeler.emplace(anahtar, id).first;
                }
                grup = it->second;
            }
            depo.kayitlar.push_back({yeni_id(), grup, std::move(s.icerik), zaman, false});
        }
    });
    return satirlar.size();
}

}  // namespace uygulama
