#include "widgets/editor/note_editor_view_padding_observer.h"

#include "platform/logger.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using testing_support::waitUntil;

TEST(NoteEditorViewPaddingMetricsObserver, ReportsWhenShownAndWhenTheWindowMetricsChange) {
    QWidget window;
    auto* column = new QWidget(&window);
    (new QVBoxLayout(&window))->addWidget(column);
    int reports = 0;
    new NoteEditorViewPaddingMetricsObserver(column, [&] { ++reports; });
    window.resize(300, 200);
    EXPECT_EQ(reports, 0); // not mounted yet
    window.show();
    EXPECT_TRUE(waitUntil([&] { return reports >= 1; }));
    EXPECT_EQ(reports, 1);
    window.resize(500, 400);
    EXPECT_TRUE(waitUntil([&] { return reports >= 2; }));
    EXPECT_EQ(reports, 2);
    // Hidden and shown again is no new mount; the column is left as it was.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(column->parentWidget(), &window);
}

TEST(NoteEditorViewPaddingMetricsObserver, TheLayoutLineIsWrittenOncePerProcess) {
    QStringList lines;
    appLog().setObserver([&](LogLevel, const QString& line) { lines.append(line); });
    // Another test may have mounted an editor already: then neither call writes.
    const bool first = NoteEditorLayoutDebug::logViewPaddingObserverAttached();
    EXPECT_FALSE(NoteEditorLayoutDebug::logViewPaddingObserverAttached());
    appLog().setObserver({});
    ASSERT_EQ(lines.size(), first ? 1 : 0);
    if (first)
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[NoteEditorLayout] ")));
}

} // namespace
