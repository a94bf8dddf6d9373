#include "widgets/home/desktop_main_preview_area.h"

#include "platform/state_container.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A new preview page per keystroke reloaded the web view on every key.
TEST(DesktopMainPreviewArea, KeepsItsPreviewPageWhileTheTextAndTheOpenedNoteChange) {
    ProviderContainer container;
    NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
    options.saveDelayMs = 60000; // nothing is saved while the test runs
    container.overrideWith(noteEditorProvider, [options](Ref& ref) {
        return std::make_unique<NoteEditorNotifier>(ref, options);
    });
    DesktopMainPreviewArea area(container);
    QPointer<NotePreviewScreen> page = area.preview();
    ASSERT_NE(page, nullptr);

    struct Step {
        const char* what;
        std::function<void()> change;
        QString content;
        std::optional<QString> noteId;
    } steps[] = {
        {"first key", [&] { container.read(noteEditorProvider).updateContent(QStringLiteral("h")); },
         QStringLiteral("h"), std::nullopt},
        {"second key", [&] { container.read(noteEditorProvider).updateContent(QStringLiteral("hi")); },
         QStringLiteral("hi"), std::nullopt},
        {"note opened",
         [&] { container.read(openedNoteIdProvider).setState(QStringLiteral("n1")); },
         QStringLiteral("hi"), QStringLiteral("n1")},
        {"text emptied", [&] { container.read(noteEditorProvider).updateContent(QString()); },
         QString(), QStringLiteral("n1")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(area.preview(), page.data());
        EXPECT_EQ(area.findChildren<QWidget*>(QStringLiteral("NotePreviewScreen")).size(), 1);
        EXPECT_EQ(page->args().content, step.content);
        EXPECT_EQ(page->args().noteId, step.noteId);
        EXPECT_TRUE(page->args().attachedToEditor);
    }
}

} // namespace
