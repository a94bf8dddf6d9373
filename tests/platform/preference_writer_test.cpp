#include "platform/preference_writer.h"

#include "support/stored_preference.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include <vector>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kKey = QStringLiteral("preference_writer_test_value");

// The preferences file as the disk holds it, not as this process caches it.
QByteArray fileOnDisk() {
    QFile file(QSettings().fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PreferenceWriterTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(kKey); }
    void TearDown() override { QSettings().remove(kKey); }
};

TEST_F(PreferenceWriterTest, AReadSeesTheNewestQueuedValueAndTheDiskGetsTheLast) {
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 1; i <= 40; ++i) {
        writes.push_back(writePreference(kKey, i));
        // Read back at once: the write may not have reached the store yet.
        ASSERT_EQ(readPreference(QSettings(), kKey).toInt(), i);
    }
    for (auto& write : writes)
        EXPECT_TRUE(runTask(std::move(write)));
    EXPECT_EQ(readPreference(QSettings(), kKey).toInt(), 40);
    EXPECT_EQ(QSettings().value(kKey).toInt(), 40);
    EXPECT_TRUE(fileOnDisk().contains(kKey.toUtf8() + "=40"));
}

TEST_F(PreferenceWriterTest, WaitingForTheWritesBlocksUntilTheLastIsOnDisk) {
    for (int i = 1; i <= 20; ++i)
        writePreferenceLater(kKey, QStringLiteral("v%1").arg(i), QStringLiteral("failed: "));
    // As at the end of the process: no event loop turns.
    waitForPreferenceWrites();
    EXPECT_TRUE(fileOnDisk().contains(kKey.toUtf8() + "=v20"));
}

TEST_F(PreferenceWriterTest, AStoreThatRefusesTheWriteIsReportedAndLogged) {
    const testing_support::UnwritablePreferences unwritable;
    ASSERT_TRUE(unwritable.isInPlace());
    EXPECT_FALSE(runTask(writePreference(kKey, QStringLiteral("a"))));
    writePreferenceLater(kKey, QStringLiteral("b"), QStringLiteral("saving failed: "));
    runTask(preferenceWritesDone());
    ASSERT_TRUE(waitUntil([&] { return !unwritable.errors().isEmpty(); }));
    const QStringList errors = unwritable.errors();
    EXPECT_EQ(errors, QStringList{QStringLiteral("saving failed: b")});
}

} // namespace
