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
        QByteArray userXcbGl;
        QByteArray flags;
        QByteArray quickBackend;
        QByteArray xcbGl;
    } cases[] = {
        {"a GPU, nothing set", false, "", "", "", "", "", ""},
        {"a GPU, the user's flags", false, " --enable-logging ", "", "", "--enable-logging", "", ""},
        {"a GPU, the user's settings", false, "", "opengl", "glx", "", "opengl", "glx"},
        {"no GPU, nothing set", true, "", "", "", "--disable-gpu", "software", "none"},
        {"no GPU, the user's flags after ours", true, "--enable-gpu --v=1", "", "",
         "--disable-gpu --enable-gpu --v=1", "software", "none"},
        {"no GPU, the user's settings", true, "", "software", "glx", "--disable-gpu", "software",
         "glx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto switches = QuodoWebViewEnvironment::webEngineSwitches(
            c.software, c.userFlags, c.userQuickBackend, c.userXcbGl);
        EXPECT_EQ(switches.chromiumFlags, c.flags);
        EXPECT_EQ(switches.quickBackend, c.quickBackend);
        EXPECT_EQ(switches.xcbGlIntegration, c.xcbGl);
    }
}

} // namespace
