/*
 * Sends drop and paste events to a note editor and compares the resulting note text with the
 * expected links. A file or image goes from the event to the AssetUploadService found in the
 * container, and the address it returns is written into the text as Markdown. The service is
 * replaced before the editor is built, and each test opens its note before touching the editor.
 * Insertion finishes some time after the event, so the text is polled rather than read once.
 */
#include "widgets/note/note_editor_content.h"

#include "providers/note_editor_notifier.h"
#include "providers/open_note_test_support.h"
#include "services/assets/asset_upload_service.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/note/note_body_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// Stores nothing: answers each file with an address made of its name.
class NamingAssetStore final : public AssetUploadService {
public:
    QCoro::Task<StoredAsset> storeFile(QString path) override {
        StoredAsset asset;
        asset.url = QStringLiteral("quodo://assets/") + QFileInfo(path).fileName();
        asset.displayName = QFileInfo(path).fileName();
        asset.isImage = path.endsWith(QStringLiteral(".png"));
        co_return asset;
    }
    // The byte count goes into the address, so the final text shows whether all the bytes arrived:
    // 8 bytes give pasted-8.png. No display name is set.
    QCoro::Task<StoredAsset> storeImageBytes(QByteArray bytes) override {
        StoredAsset asset;
        asset.url = QStringLiteral("quodo://assets/pasted-%1.png").arg(bytes.size());
        asset.isImage = true;
        co_return asset;
    }
};

// The editor as the screen builds it, with its own asset insertion.
class EditorAssetInsertTest : public ::testing::Test {
protected:
    void SetUp() override {
        startRealCore();
        harness = std::make_unique<OpenNoteHarness>(realCore());
        // Has to come before openNote builds the content, so that the editor's insertion finds
        // this store.
        harness->container->overrideWith(assetUploadServiceProvider, [](Ref&) {
            return std::make_shared<NamingAssetStore>();
        });
        folder = makeTempDir(QStringLiteral("editor-assets"));
    }
    // The content refers to the harness's container, so it is destroyed first.
    void TearDown() override {
        content.reset();
        harness.reset();
    }
    // Saves the text as a note first, because the content is built from the note id held in the
    // state. The caret then goes to the end, which is where the tests expect insertions.
    void openNote(const QString& text) {
        runTask(harness->editor().startBlankNoteSession());
        harness->editor().updateContent(text);
        runTask(harness->editor().saveNow());
        content = std::make_unique<NoteEditorContent>(*harness->container,
                                                      harness->state().noteDetailId, false,
                                                      false, std::nullopt);
        content->resize(800, 600);
        content->show();
        editor().setFocus();
        editor().moveCursor(QTextCursor::End);
    }
    // Valid only after openNote, since content is null until then.
    NoteBodyEditor& editor() { return *content->editor(); }
    // Creates a real file in the temporary folder. The QFile closes on return, so the data is
    // written out before the path is used.
    QString file(const QString& name) {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        return path;
    }

    QString folder;
    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorContent> content;
};

TEST_F(EditorAssetInsertTest, DroppedFilesBecomeLinksAtTheCaret) {
    openNote(QStringLiteral("before "));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file(QStringLiteral("a.png"))),
                  QUrl::fromLocalFile(file(QStringLiteral("b.pdf")))});
    const QPoint at = editor().viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // In a Qt scroll area the viewport is the widget that receives drag and drop events, so they
    // are sent there and not to the editor.
    QApplication::sendEvent(editor().viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(editor().isDropHighlighted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor().viewport(), &leave);
    EXPECT_FALSE(editor().isDropHighlighted());
    // Entering again turns the highlight back on, so the check after the drop shows that the drop
    // itself clears it.
    QApplication::sendEvent(editor().viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor().viewport(), &drop);
    EXPECT_FALSE(editor().isDropHighlighted());

    // The links follow the order of the URLs with a blank line between them. The image has empty
    // alt text, the other file shows its name. Both come after "before ", at the caret, although
    // the drop point was the centre of the viewport.
    const QString expected = QStringLiteral(
        "before ![](quodo://assets/a.png)\n\n[b.pdf](quodo://assets/b.pdf)");
    EXPECT_TRUE(waitUntil([&] { return editor().text() == expected; })) << editor().text().toStdString();
}

TEST_F(EditorAssetInsertTest, CtrlVPastesAnImageAsItsLinkAndTextAsText) {
    openNote(QString());
    auto* image = new QMimeData;
    // The length is given explicitly and matches the 8 in the expected address.
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The clipboard takes ownership of the data, which is why it is allocated with new and not
    // deleted here.
    QApplication::clipboard()->setMimeData(image);
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return editor().text() == "![](quodo://assets/pasted-8.png)"; }))
        << editor().text().toStdString();

    // Replaces the image on the clipboard, so the second paste sees only text and adds it after
    // the link.
    QApplication::clipboard()->setText(QStringLiteral(" and text"));
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [&] { return editor().text() == "![](quodo://assets/pasted-8.png) and text"; }))
        << editor().text().toStdString();
}

} // namespace
