// A task that another task can stop and wait for: the viewer's attempt tasks and sessions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "temel/eszaman.hpp"

namespace uygulama {

// Letting the handle go neither stops nor waits for the task.
class Gorev {
public:
    Gorev() = default;
    Gorev(asio::any_io_executor ex, asio::awaitable<void> is);

    // Stops the task at its next suspension point (from any thread); harmless once it has ended.
    void iptal() const;
    // Waits for the end: null when the task returned or was stopped, else the exception that ended it.
    asio::awaitable<std::exception_ptr> bitis() const;
    bool bitti() const;
    // Blocks a thread outside the runtime until the task has ended; false after `sinir`.
    bool bitene_dek_bekle(std::chrono::milliseconds sinir) const;

private:
    struct Durum {
        explicit Durum(asio::any_io_executor ex)
            : iptal(std::make_shared<cekirdek::Bildirim>(ex)), bitis_bildirimi(std::move(ex)) {}
        std::shared_ptr<cekirdek::Bildirim> iptal;
        std::mutex kilit;
        std::optional<std::exception_ptr> sonuc;
        std::condition_variable bitti;
        cekirdek::Bildirim bitis_bildirimi;
    };
    std::shared_ptr<Durum> d_;
};

// The display text of what ended a task (not null): a Hata's chain, another exception's text.
std::string hata_metni_sar(const std::exception_ptr& e);

}  // namespace uygulama
