/*
 * Checks that the documents and support folder functions create the directory they return, while
 * the logs function only builds a path. Expected locations come from QStandardPaths.
 */
#include "services/app_documents.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TEST(AppDocumentsTest, DocumentsFolderIsCreatedBelowThePlatformFolderAndResolvedAgain)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Must abort on failure, since the whole base folder is deleted recursively further down.
    ASSERT_TRUE(base.startsWith(testing_support::tempHome())) << base.toStdString();

    const QString docs = getAppDocumentsDirectory();
    EXPECT_EQ(docs, base + "/TulmNote");
    EXPECT_FALSE(docs.contains(u'\\'));
    EXPECT_TRUE(QFileInfo(docs).isDir());

    // Not cached: a folder removed meanwhile is created again on the next call.
    ASSERT_TRUE(QDir(base).removeRecursively());
    // The parent folder is gone too, so both levels have to be created again.
    EXPECT_EQ(getAppDocumentsDirectory(), docs);
    EXPECT_TRUE(QFileInfo(docs).isDir());
}

TEST(AppDocumentsTest, SupportFolderIsCreatedAndLogsFolderIsOnlyNamed)
{
    const QString support = getAppSupportDirectory();
    EXPECT_EQ(support, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_TRUE(QFileInfo(support).isDir());

    const QString docs = testing_support::makeTempDir("docs");
    EXPECT_EQ(appLogsDirectory(docs), docs + "/logs");
    // The temporary folder is new, so an existing logs folder could only come from the call above.
    EXPECT_FALSE(QFileInfo::exists(docs + "/logs"));
}
