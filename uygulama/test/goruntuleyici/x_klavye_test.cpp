// The viewer's keyboard reader on a real X server.
#include "goruntuleyici/x_klavye.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "sistem/test/destek/xvfb_ortami.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace uygulama {
namespace {

// The descriptors of this process that a program it starts would inherit.
std::set<int> devredilenler() {
    std::set<int> s;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        const int b = ::fcntl(fd, F_GETFD);
        if (b >= 0 && !(b & FD_CLOEXEC)) s.insert(fd);
    }
    return s;
}

// A program the viewer starts (a file dialog, a browser) holds none of the reader's connection
// or wake-up pipe.
TEST(XKlavyesi, NothingItOpensIsInheritedByAProgramTheViewerStarts) {
    XVFB_GEREKLI(x);
    Display* d = XOpenDisplay(x.ad().c_str());
    ASSERT_NE(d, nullptr);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
    XSync(d, False);
    const std::set<int> once = devredilenler();
    {
        XKlavyesi k(x.ad().c_str(), w, [] {});
        EXPECT_EQ(devredilenler(), once);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace uygulama
