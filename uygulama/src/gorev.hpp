// A task that another task can stop and wait for: the viewer's attempt tasks and sessions.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/strand.hpp>

#include "eszaman.hpp"

namespace uygulama {

// Runs on a strand of its own: Asio's cancellation signal may only be emitted where the task
// runs, so the stop is posted there. Letting the handle go neither stops nor waits for the task.
class Gorev {
public:
    Gorev() = default;
    Gorev(asio::any_io_executor ex, asio::awaitable<void> is);

    // Stops the task at its next suspension point; harmless once it has ended.
    void iptal() const;
    // Waits for the end: null when the task returned, else what ended it (the stop included).
    asio::awaitable<std::exception_ptr> bitis() const;
    bool bitti() const;
    bool gecerli() const { return d_ != nullptr; }

private:
    struct Durum {
        explicit Durum(asio::any_io_executor ex) : serit(asio::make_strand(ex)), bitis_bildirimi(ex) {}
        asio::strand<asio::any_io_executor> serit;
        asio::cancellation_signal sinyal;
        std::mutex kilit;
        std::optional<std::exception_ptr> sonuc;
        cekirdek::Bildirim bitis_bildirimi;
    };
    std::shared_ptr<Durum> d_;
};

// The display text of what ended a task (not null): a Hata's chain, another exception's text,
// "iptal edildi" for a stop.
std::string hata_metni_sar(const std::exception_ptr& e);
// True when the exception is the runtime's stop of a cancelled task.
bool iptal_mi(const std::exception_ptr& e);

}  // namespace uygulama
