/*
 * Checks that the holders for theme, editor text size and interface text size publish a change
 * immediately and also store it, and that stored interface sizes are read back into a bounded
 * number. Each round changes one value through a container, drops that container and then reads
 * the value through a second one, so the new value has to come from outside the first. The key is
 * removed before and after a round, because a leftover value could make the read-back pass without
 * a write.
 */
#include "platform/state_container.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/theme_mode_notifier.h"
#include "providers/ui_font_scale_notifier.h"
#include "support/stored_preference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <functional>

using testing_support::storedPreference;
using testing_support::waitUntil;

namespace {

// The holders apply a change at once and store it in the background. A holder made right
// after the change, before the write can have landed, must start from the new value.
TEST(PreferenceHolders, AChangeIsReadBackAtOnceAndReachesTheFile) {
    struct Case {
        const char* name;
        QString key;
        std::function<void(ProviderContainer&)> change;
        std::function<bool(ProviderContainer&)> shows;
        // Compared after toString(), so a size stored as the number 19 and one stored as the text
        // "19" both match.
        QString stored;
    };
    const Case cases[] = {
        {"theme", ThemeModeStorage::kPreferenceKey,
         [](ProviderContainer& c) { c.read(themeModeProvider).setTheme(ThemeMode::Dark); },
         [](ProviderContainer& c) { return c.read(themeModeProvider).state() == ThemeMode::Dark; },
         QStringLiteral("dark")},
        {"editor text size", NoteEditorFontSize::kPreferenceKey,
         [](ProviderContainer& c) { c.read(noteEditorFontSizeProvider).setFontSize(19); },
         [](ProviderContainer& c) { return c.read(noteEditorFontSizeProvider).state() == 19; },
         QStringLiteral("19")},
        {"interface text size", UiFontScale::kPreferenceKey,
         [](ProviderContainer& c) { c.read(uiFontScaleProvider).setFontSize(17); },
         [](ProviderContainer& c) { return c.read(uiFontScaleProvider).state() == 17; },
         QStringLiteral("17")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove(c.key);
        {
            ProviderContainer first;
            c.change(first);
            EXPECT_TRUE(c.shows(first)) << "shown at once";
        }
        ProviderContainer restarted;
        // Polling leaves room for the value to arrive after the holder is built; the stored text
        // is compared only afterwards.
        EXPECT_TRUE(waitUntil([&] { return c.shows(restarted); }));
        EXPECT_EQ(storedPreference(c.key).toString(), c.stored);
        QSettings().remove(c.key);
    }
}

} // namespace

// Earlier versions stored preset words; they are matched exactly, numbers are clamped, and
// anything else keeps the default.
TEST(UiFontScaleStorage, StoredWordsAndNumbers) {
    // The accepted range runs from 12 to 20: "9" is raised to 12, "25" lowered to 20 and "16"
    // kept. "Large" gives no size because only its lower-case form is a known word.
    const struct {
        const char* stored;
        std::optional<int> size;
    } cases[] = {
        {"xl", 20},         {"extraLarge", 20}, {"large", 18},       {"Large", std::nullopt},
        {"9", 12},          {"25", 20},         {"16", 16},          {"abc", std::nullopt},
        {"", std::nullopt}, {"standard", 14},   {"comfortable", 16}, {"small", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(UiFontScale::fromStorage(QString::fromLatin1(c.stored)), c.size);
    }
    // A missing value gives the same answer as an unreadable one such as "abc".
    EXPECT_EQ(UiFontScale::fromStorage(std::nullopt), std::nullopt);
}
