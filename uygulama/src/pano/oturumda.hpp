// Running this program as the user logged on to this process's session (the service-started host
// runs as root): that user's identity and groups, an environment built from the user's account
// (never root's), the session's display and the user's X authority.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace uygulama {

// The environment a child in the session user's context gets.
std::vector<std::string> oturum_ortami(uid_t kullanici);

// Runs the own executable with `arguman` as the session's user and gives its standard output;
// none without a logged-on user, when it cannot start, or when it runs past `sinir`.
std::optional<std::string> oturumda_calistir_oku(const std::string& arguman, std::chrono::milliseconds sinir);
// Starts the own executable with `argumanlar` as the session's user without waiting; its pid, or
// none without a logged-on user or when it cannot start.
std::optional<pid_t> oturumda_calistir(const std::vector<std::string>& argumanlar);

}  // namespace uygulama
