/*
 * Checks how dropped files, pasted images and picked pictures become Markdown links in the note
 * editor. The fixture starts the core, saves a note and opens it in the editor widget; tests then
 * send drop events or Ctrl+V and poll the text until the link appears, because storing runs as a
 * coroutine. The first two tests swap the upload service for a fake with predictable addresses, so
 * the whole text can be compared. The derived fixture keeps the real service, and its tests read
 * addresses back from the text and look into the upload directory.
 */
#include "widgets/editor/note_editor_content.h"

#include "providers/note_editor_notifier.h"
#include "providers/open_note_test_support.h"
#include "services/assets/asset_upload_service.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "services/app_documents.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/assets/insert_image_dialog.h"
#include "widgets/editor/note_body_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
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
        // Selects the form of the link: a.png ends up as an image link with empty text, b.pdf as a
        // plain link labelled with its display name. The test goes by the ending alone and is
        // case-sensitive.
        asset.isImage = path.endsWith(QStringLiteral(".png"));
        co_return asset;
    }
    // The address carries the byte count, so a test can tell from the text how many bytes reached
    // the store: 8 pasted bytes give pasted-8.png.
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
        // The virtual call reaches the derived fixture's answer because SetUp runs after
        // construction; from a constructor it would get this class's own. The override is in place
        // before openNote builds the editor on the same container.
        if (fakeStore())
            harness->container->overrideWith(assetUploadServiceProvider, [](Ref&) {
                return std::make_shared<NamingAssetStore>();
            });
        folder = makeTempDir(QStringLiteral("editor-assets"));
    }
    void TearDown() override {
        // The content was built on a reference to the harness's container, so it has to go first.
        content.reset();
        harness.reset();
    }
    // Call this once at the start of a test, since editor() dereferences the content built here.
    // The text is saved first and the widget then opens the note by the id in the session's state.
    // The caret is left at the end, which is where the tests expect insertions.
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
    NoteBodyEditor& editor() { return *content->editor(); }
    // Writes the file into the test's temporary folder and returns its full path. The QFile closes
    // as it leaves scope, so the bytes are on disk before the caller uses the path.
    QString file(const QString& name, const QByteArray& bytes = "content") {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Plays a whole drag: an enter event, then the drop, both at the viewport, where a Qt text
    // widget receives them. sendEvent returns after delivery, so the mime data on the stack
    // outlives both events, while the storing they trigger may still be running when this returns.
    void dropFiles(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = editor().viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor().viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor().viewport(), &drop);
    }
    // Derived fixtures return false to keep the container's own upload service.
    virtual bool fakeStore() const { return true; }

    QString folder;
    std::unique_ptr<OpenNoteHarness> harness;
    std::unique_ptr<NoteEditorContent> content;
};

// Walks the highlight through enter, leave, enter again and drop, then checks the text. The drop
// point is the middle of the viewport, yet the links are expected after "before ", where openNote
// left the caret.
TEST_F(EditorAssetInsertTest, DroppedFilesBecomeLinksAtTheCaret) {
    openNote(QStringLiteral("before "));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file(QStringLiteral("a.png"))),
                  QUrl::fromLocalFile(file(QStringLiteral("b.pdf")))});
    const QPoint at = editor().viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor().viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(editor().isDropHighlighted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor().viewport(), &leave);
    EXPECT_FALSE(editor().isDropHighlighted());
    // The leave event ended the first drag, so a new enter is needed before the drop; it also lets
    // the check after the drop see the highlight go from on to off.
    QApplication::sendEvent(editor().viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor().viewport(), &drop);
    EXPECT_FALSE(editor().isDropHighlighted());

    // Two files give two paragraphs in the order of the URL list, with a blank line between them
    // and none after the last.
    const QString expected = QStringLiteral(
        "before ![](quodo://assets/a.png)\n\n[b.pdf](quodo://assets/b.pdf)");
    EXPECT_TRUE(waitUntil([&] { return editor().text() == expected; })) << editor().text().toStdString();
}

TEST_F(EditorAssetInsertTest, CtrlVPastesAnImageAsItsLinkAndTextAsText) {
    openNote(QString());
    // The clipboard takes ownership of the mime data, so it is allocated with new and not deleted
    // here.
    auto* image = new QMimeData;
    // The explicit length of 8 fixes the array size, and the fake store repeats that number in the
    // address.
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QApplication::clipboard()->setMimeData(image);
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return editor().text() == "![](quodo://assets/pasted-8.png)"; }))
        << editor().text().toStdString();

    // Replaces the clipboard's whole content, so the image is no longer offered. The text has to
    // land right behind the link, which also shows that the caret moved past the first insertion.
    QApplication::clipboard()->setText(QStringLiteral(" and text"));
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil(
        [&] { return editor().text() == "![](quodo://assets/pasted-8.png) and text"; }))
        << editor().text().toStdString();
}

// ---- with the real asset store and core ------------------------------------------------------

class EditorAssetInsertRealStoreTest : public EditorAssetInsertTest {
protected:
    bool fakeStore() const override { return false; }

    // Encodes a one-colour picture in memory with Qt's own writer. Tests vary the format and the
    // size to get files with different bytes.
    static QByteArray encoded(const char* format, int width = 40, int height = 30) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    // The files of the asset store, by name.
    static QStringList storedNames() {
        QStringList names;
        QDirIterator it(QDir(getAppDocumentsDirectory()).filePath(QStringLiteral("uploads")),
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }
    // The stored files without their thumbnails.
    static QStringList storedAssets() {
        // Keeps names made of exactly 64 lowercase hex digits and a lowercase extension; anything
        // added to the name, before or after the digits, makes the anchored pattern fail.
        return storedNames().filter(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.[a-z]+$")));
    }
    // Every asset address of the note's text, in order.
    QStringList assetUrls() const {
        QStringList urls;
        // Addresses in the text hold 12 hex digits, where the stored file names hold 64. An
        // address without an extension would not be counted.
        static const QRegularExpression address(
            QStringLiteral("quodo://assets/[0-9a-f]{12}\\.[a-z]+"));
        auto it = address.globalMatch(content->editor()->text());
        while (it.hasNext())
            urls << it.next().captured();
        return urls;
    }
};

TEST_F(EditorAssetInsertRealStoreTest, PastedImageIsStoredUnderTheExtensionOfItsRealFormat) {
    openNote(QString());
    // JPEG bytes the clipboard calls PNG.
    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), encoded("JPEG"));
    QApplication::clipboard()->setMimeData(image);
    QTest::keyClick(&editor(), Qt::Key_V, Qt::ControlModifier);

    ASSERT_TRUE(waitUntil([&] { return assetUrls().size() == 1; }, 10000))
        << editor().text().toStdString();
    const QString url = assetUrls().first();
    EXPECT_EQ(editor().text(), QStringLiteral("![](") + url + u')');
    EXPECT_TRUE(url.endsWith(QStringLiteral(".jpg")));
    // Skips the scheme part and takes the 12 digits, which have to be the beginning of a stored
    // file's name. That links the address in the text to a file on disk.
    const QString digestPrefix = url.mid(QStringLiteral("quodo://assets/").size(), 12);
    const QStringList stored = storedNames();
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const QString& name) {
        return name.startsWith(digestPrefix) && name.endsWith(QStringLiteral(".jpg"));
    })) << stored.join(u' ').toStdString();
}

TEST_F(EditorAssetInsertRealStoreTest, DropOfTwoFilesAndOneBadFileStoresTheTwoAndShowsTheBadOne) {
    openNote(QString());
    // Destroyed at the end of the test body, before TearDown destroys the content it was given.
    ToastHost toasts(content.get());
    // The count is compared as a difference, so files already in the store do not disturb it.
    const int storedBefore = storedAssets().size();
    const QByteArray png = encoded("PNG");
    // The bad file stands between the two good ones on purpose: it must neither stop the file
    // after it nor leave an empty paragraph in the text.
    dropFiles({QUrl::fromLocalFile(file(QStringLiteral("photo.png"), png)),
               QUrl::fromLocalFile(file(QStringLiteral("broken.png"), "no picture at all")),
               QUrl::fromLocalFile(file(QStringLiteral("README"), "plain words"))});

    ASSERT_TRUE(waitUntil([&] { return assetUrls().size() == 2; }, 10000))
        << editor().text().toStdString();
    const QStringList urls = assetUrls();
    // The image, then the file without an extension as an attachment under its own name.
    EXPECT_EQ(editor().text(),
              QStringLiteral("![](%1)\n\n[README](%2)").arg(urls[0], urls[1]));
    EXPECT_TRUE(urls[0].endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(urls[1].endsWith(QStringLiteral(".jpg")));
    // The toast gets its own wait, as the links may be in the text before it is shown.
    ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
    const ToastHost::ToastInfo shown = toasts.visibleToasts().first();
    EXPECT_EQ(shown.type, ToastType::Error);
    EXPECT_TRUE(shown.message.startsWith(QStringLiteral("Some files could not be stored: broken.png: ")))
        << shown.message.toStdString();
    EXPECT_EQ(storedAssets().size(), storedBefore + 2);
}

// Picks what the test says instead of opening the system dialog.
class ListedPicker final : public LocalImagePicker {
public:
    // Returns the full list whatever the arguments ask for, so a caller that wants a single image
    // has to choose from the list itself.
    explicit ListedPicker(QStringList paths) : m_paths(std::move(paths)) {}
    QStringList pick(QWidget*, const QString&, bool) override { return m_paths; }

private:
    QStringList m_paths;
};

TEST_F(EditorAssetInsertRealStoreTest, DialogUploadAndGalleryStorePickedImages) {
    openNote(QString());
    const QString photo = file(QStringLiteral("photo.png"), encoded("PNG", 64, 48));
    const QString other = file(QStringLiteral("other.jpg"), encoded("JPEG", 48, 64));
    // Captures the paths by value because the container belongs to the fixture and outlives this
    // test body.
    harness->container->overrideWith(localImagePickerProvider, [photo, other](Ref&) {
        return std::make_shared<ListedPicker>(QStringList{photo, other});
    });

    // The dialog's upload takes the first picked image: the field shows the store's address
    // for it, and OK inserts that address.
    QString address;
    InsertImageDialog dialog(
        *harness->container,
        [&address](const QString& url, const std::optional<QString>&) { address = url; },
        content.get());
    runTask(dialog.handlePickLocalImage());
    const QString shown = dialog.urlField()->text();
    dialog.handleConfirm();
    EXPECT_EQ(address, shown);
    // Of the two picked files only the first is a PNG, so the extension proves which one the
    // dialog took.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quodo://assets/[0-9a-f]{12}\\.png$"))
                    .match(address)
                    .hasMatch())
        << address.toStdString();

    // The gallery inserts every picked image, one paragraph each.
    QString inserted;
    runTask(insertMultipleMarkdownImagesFromGallery(
        *harness->container, content.get(), [&inserted](const QString& markdown) { inserted = markdown; }));
    // Splitting at the image opener makes section 2 the second address plus its closing bracket,
    // which chopped(1) removes. The second address is thus taken from the result itself; the
    // comparison proves the separator and that storing photo.png again gives the same address as
    // before.
    EXPECT_EQ(inserted, QStringLiteral("![](%1)\n\n![](%2)")
                            .arg(address,
                                 inserted.section(QStringLiteral("![]("), 2).chopped(1)));
    EXPECT_TRUE(inserted.endsWith(QStringLiteral(".jpg)"))) << inserted.toStdString();
}

} // namespace
