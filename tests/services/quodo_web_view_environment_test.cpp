#include "services/quodo_web_view_environment.h"

#include <gtest/gtest.h>

namespace {

// What the web engine and Qt Quick are started with: without a GPU, no OpenGL; the user's own
// settings are kept, and the user's Chromium switches come last, so they win over ours.
TEST(QuodoWebViewEnvironment, SwitchesKeepWhatTheUserSet)
{
    const struct Case {
        const char* what;
        bool software;
        QByteArray userFlags;
        QByteArray userQuickBackend;
        QByteArray flags;
        QByteArray quickBackend;
    } cases[] = {
        {"a GPU, nothing set", false, "", "", "", ""},
        {"a GPU, the user's flags", false, " --enable-logging ", "", "--enable-logging", ""},
        {"a GPU, the user's scene graph", false, "", "opengl", "", "opengl"},
        {"no GPU, nothing set", true, "", "", "--disable-gpu", "software"},
        {"no GPU, the user's flags after ours", true, "--enable-gpu --v=1", "",
         "--disable-gpu --enable-gpu --v=1", "software"},
        {"no GPU, the user's scene graph", true, "", "software", "--disable-gpu", "software"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto switches =
            QuodoWebViewEnvironment::webEngineSwitches(c.software, c.userFlags, c.userQuickBackend);
        EXPECT_EQ(switches.chromiumFlags, c.flags);
        EXPECT_EQ(switches.quickBackend, c.quickBackend);
    }
}

} // namespace
