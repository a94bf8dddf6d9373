/*
 * Tests the ways an image or file gets into a note: the insert dialog, paste, drop and the gallery
 * picker. Each way ends in a fake store, and the tests compare the Markdown handed to the insert
 * callback and the toasts shown to the user. The dialog and the gallery find the store and the
 * picker through the provider container, while the paste and drop service gets the same store
 * through its inputs. Filling the store's gate before an operation starts holds it in mid-upload,
 * which is how the busy dialog and the progress overlay are observed.
 */
#include "widgets/editor/assets/asset_progress_overlay.h"
#include "widgets/editor/assets/insert_image_dialog.h"
#include "widgets/editor/assets/insert_image_markdown.h"
#include "widgets/editor/assets/note_editor_asset_insert_service.h"

#include "platform/completer.h"
#include "providers/app_modal_layer_coordinator.h"
#include "platform/state_container.h"
#include "services/assets/asset_upload_service.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/engine/template_placeholders.h"

#include <QCryptographicHash>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace testing_support;

// A stand-in asset store: records what it was given, fails the files it is told to, and can be
// held until the test lets it go. It answers a staging name as display name on purpose, so a
// link that shows it is caught.
class FakeAssetStore final : public AssetUploadService {
public:
    QCoro::Task<StoredAsset> storeFile(QString path) override {
        const QString name = QFileInfo(path).fileName();
        // Recorded before the gate and the failure check, so the list shows what was attempted,
        // failures included.
        stored << name;
        if (gate)
            co_await gate->future();
        // The failure comes after the gate, so a held upload can also end in an error. For bad.png
        // the text is "cannot decode bad.png", which the drop and gallery tests look for in the
        // toast.
        if (failing.contains(name))
            throw AssetStoreError(failing.value(name), QStringLiteral("cannot decode ") + name);
        const QString extension = QFileInfo(path).suffix().toLower();
        // The suffix alone decides what is an image: photo.png is one, my_notes.txt becomes an
        // attachment, and a name without a suffix gets the extension "bin".
        static const QStringList images{"png", "jpg", "jpeg", "gif", "webp"};
        co_return asset(name, extension.isEmpty() ? QStringLiteral("bin") : extension,
                        images.contains(extension));
    }
    QCoro::Task<StoredAsset> storeImageBytes(QByteArray bytes) override {
        // Only the length goes into the list, so a paste of 14 bytes shows as "bytes:14"; the
        // content itself is kept in lastBytes.
        stored << QStringLiteral("bytes:%1").arg(bytes.size());
        lastBytes = bytes;
        if (gate)
            co_await gate->future();
        co_return asset(QString::fromLatin1(bytes), QStringLiteral("png"), true);
    }

    // The address depends only on the seed and the extension, so a test can work out beforehand
    // what a file will get. It carries the first 12 hex digits of the SHA-256 digest, the stored
    // path all 64.
    static StoredAsset asset(const QString& seed, const QString& extension, bool image) {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex());
        StoredAsset a;
        a.url = QStringLiteral("quodo://assets/") + digest.left(12) + u'.' + extension;
        a.storedPath = QStringLiteral("/uploads/") + digest + u'.' + extension;
        a.displayName = QStringLiteral("drop_tmp_0.") + extension;
        a.isImage = image;
        return a;
    }
    // Must follow the same extension rule as storeFile, or the expected addresses stop matching.
    // The image flag can be false here because it does not affect the address.
    static QString url(const QString& name) {
        const QString extension = QFileInfo(name).suffix().toLower();
        return asset(name, extension.isEmpty() ? QStringLiteral("bin") : extension, false).url;
    }

    QStringList stored;
    QByteArray lastBytes;
    QHash<QString, AssetStoreError::Stage> failing;
    // Empty lets uploads run straight through. A test fills it with emplace before the upload
    // starts and lets the upload go on with complete.
    std::optional<Completer<bool>> gate;
};

// A clipboard that counts what is asked of it: each read of another program's clipboard is a
// blocking round trip.
class CountingMimeData final : public QMimeData {
public:
    // Mutable because Qt asks for data through a const method.
    mutable QStringList reads;

protected:
    QVariant retrieveData(const QString& format, QMetaType type) const override {
        // Reading the data of a format passes through here, but asking which formats exist does
        // not, so the list holds the costly requests only.
        reads << format;
        return QMimeData::retrieveData(format, type);
    }
};

// Picks what the test says instead of opening the system dialog.
class FakePicker final : public LocalImagePicker {
public:
    QStringList pick(QWidget*, const QString& title, bool multiple) override {
        titles << title;
        multiples << multiple;
        return answer;
    }
    // An empty answer plays a cancelled dialog.
    QStringList answer;
    QStringList titles;
    QList<bool> multiples;
};

// Returns the full path. The content rarely matters, since the fake store looks at the name only.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes = "data") {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Runs the task to its end without waiting for it, then sets the flag.
template <typename T> QCoro::Task<void> flagWhenDone(QCoro::Task<T> task, bool* finished) {
    // The task is a by-value parameter, so it lives in this coroutine's frame until it ends. If it
    // throws, the flag stays false and a wait for it cannot succeed.
    co_await std::move(task);
    *finished = true;
}

// Lists what is visible now, so a toast from an earlier step of the same test still counts as long
// as it is shown.
QStringList toastTexts(ToastHost& host) {
    QStringList texts;
    for (const ToastHost::ToastInfo& toast : host.visibleToasts())
        texts << toast.message;
    return texts;
}

class AssetInsertTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempDir(QStringLiteral("asset-insert"));
        view.resize(600, 400);
        toasts = std::make_unique<ToastHost>(&view);
        store = std::make_shared<FakeAssetStore>();
        picker = std::make_shared<FakePicker>();
        // Overridden before a test builds a dialog or calls the gallery function, as both take
        // their store and picker from this container.
        container.overrideWith(assetUploadServiceProvider, [this](Ref&) { return store; });
        container.overrideWith(localImagePickerProvider, [this](Ref&) { return picker; });
    }

    // The inputs are callbacks into the fixture, so a test can change canInsert or the clipboard
    // after the service was made and the next call sees it. The service gets the store as a plain
    // pointer; the fixture keeps it alive.
    std::shared_ptr<NoteEditorAssetInsertService> makeService(int overlayDelayMs = 300) {
        NoteEditorAssetInsertService::Inputs inputs;
        inputs.contextProvider = [this] { return &view; };
        inputs.canInsert = [this] { return canInsert; };
        inputs.isMounted = [] { return true; };
        inputs.insertMarkdown = [this](const QString& markdown) { inserted << markdown; };
        inputs.store = [this]() -> AssetUploadService* { return store.get(); };
        inputs.clipboard = [this]() -> const QMimeData* { return &clipboard; };
        inputs.overlayDelayMs = overlayDelayMs;
        return std::make_shared<NoteEditorAssetInsertService>(std::move(inputs));
    }
    // Creates the files as well, so the addresses point at something that exists. The order of the
    // names is kept, which the batch tests rely on.
    QList<QUrl> urls(const QStringList& names) {
        QList<QUrl> list;
        for (const QString& name : names)
            list << QUrl::fromLocalFile(writeFile(folder, name));
        return list;
    }

    QString folder;
    // Declared before the toast host that is built on it, so the host is destroyed first.
    QWidget view;
    std::unique_ptr<ToastHost> toasts;
    ProviderContainer container;
    std::shared_ptr<FakeAssetStore> store;
    std::shared_ptr<FakePicker> picker;
    CountingMimeData clipboard;
    bool canInsert = true;
    // One entry for each call of the insert callback, not for each file: a batch of nine files
    // that arrives in one piece gives a size of 1.
    QStringList inserted;
};

// ---- the dialog's template --------------------------------------------------------------------

TEST(InsertImageMarkdownTest, TypedTextStaysTextInTheTemplate) {
    // What would be special is neutralised differently in each field. The description gets
    // backslashes or character references, so U+2039 becomes &#8249; (0x2039 is 8249). The address
    // gets percent codes, so "a (1).png" becomes "a%20%281%29.png", since a space or a bare
    // parenthesis could end the link early.
    struct Case {
        const char* name;
        std::optional<QString> description;
        QString url;
        QString markdown;
    } cases[] = {
        {"description and address", QStringLiteral("cat"), "https://x.org/a.png",
         "![cat](https://x.org/a.png)"},
        {"no description keeps placeholder 1", std::nullopt, "https://x.org/a.png",
         "![{$1:alt}](https://x.org/a.png)"},
        {"empty description counts as none", QString(), "u", "![{$1:alt}](u)"},
        {"a hole typed as description", QStringLiteral("${1} and {$2:x}"), "u",
         "![\\$\\{1\\} and \\{\\$2:x\\}](u)"},
        {"the other field's placeholder typed as description", QStringLiteral("{$2:url}"), "u",
         "![\\{\\$2:url\\}](u)"},
        {"brackets in the description", QStringLiteral("a]b[c"), "u", "![a\\]b\\[c](u)"},
        {"a parenthesis and spaces in the address", QStringLiteral("d"), "https://x.org/a (1).png",
         "![d](https://x.org/a%20%281%29.png)"},
        {"a hole typed as address", QStringLiteral("d"), "https://x.org/${1}/{$2:y}",
         "![d](https://x.org/$%7B1%7D/%7B$2:y%7D)"},
        {"the editor's own marks", QStringLiteral("\u20391\u203A"), "\u20392\u203A",
         "![&#8249;1&#8250;](%E2%80%B92%E2%80%BA)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString markdown =
            insert_image_markdown::buildInsertImageMarkdownTemplate(c.description, c.url);
        EXPECT_EQ(markdown, c.markdown);
        // Only the untyped description becomes a placeholder when the editor applies it.
        const ExpandedTemplate expanded = template_placeholders::expandTemplate(markdown, {});
        // A missing and an empty description both leave the alt placeholder, so one hole is
        // expected for them and none otherwise.
        const bool described = c.description && !c.description->isEmpty();
        EXPECT_EQ(expanded.holes.size(), described ? 0 : 1);
        // Scans the result once more: escaped input must not turn into a hole after the expansion
        // has processed it.
        EXPECT_TRUE(template_placeholders::scanTemplateHoles(expanded.text).size() ==
                    expanded.holes.size());
    }
}

// ---- the dialog -------------------------------------------------------------------------------

TEST_F(AssetInsertTest, DialogConfirmsOnlyATypedAddressAndTrimsBothFields) {
    QList<std::pair<QString, std::optional<QString>>> confirmed;
    auto* dialog = new InsertImageDialog(
        container,
        [&](const QString& url, const std::optional<QString>& description) {
            confirmed << std::make_pair(url, description);
        },
        &view);
    view.show();
    dialog->show();

    // An address of spaces counts as empty. Return in the other field is tried too, because it
    // must not get past the disabled button.
    dialog->urlField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    QTest::keyClick(dialog->descriptionField(), Qt::Key_Return);
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(dialog->isVisible());

    // Both fields are trimmed, but with different results: the address loses its outer spaces,
    // while a blank description becomes nullopt and not an empty string.
    dialog->urlField()->setText(QStringLiteral("  https://x.org/a.png "));
    dialog->descriptionField()->setText(QStringLiteral("   "));
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    ASSERT_EQ(confirmed.size(), 1);
    EXPECT_EQ(confirmed[0].first, QStringLiteral("https://x.org/a.png"));
    EXPECT_EQ(confirmed[0].second, std::nullopt);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AssetInsertTest, DialogUploadFillsTheAddressOrShowsWhyNot) {
    const QString photo = writeFile(folder, QStringLiteral("photo.png"));
    const QString broken = writeFile(folder, QStringLiteral("broken.png"));
    store->failing.insert(QStringLiteral("broken.png"), AssetStoreError::Stage::Resize);
    QStringList confirmed;
    InsertImageDialog dialog(
        container,
        [&](const QString& url, const std::optional<QString>&) { confirmed << url; }, &view);

    picker->answer = {broken};
    // Called directly instead of through the button, so that runTask can wait for the whole upload
    // before the checks.
    runTask(dialog.handlePickLocalImage());
    EXPECT_EQ(picker->multiples, QList<bool>{false});
    EXPECT_TRUE(dialog.urlField()->text().isEmpty());
    // A failed upload has to end the busy state as well, or the user could not try another image.
    EXPECT_FALSE(dialog.isProcessing());
    EXPECT_TRUE(dialog.uploadButton()->isEnabled());
    // The store's own words go to the log; the user learns what to do.
    EXPECT_EQ(toastTexts(*toasts),
              QStringList{QStringLiteral("The image could not be read. Choose another image.")});

    picker->answer = {photo};
    runTask(dialog.handlePickLocalImage());
    // The field shows the stored image's address, which OK inserts.
    const QString address = FakeAssetStore::url(QStringLiteral("photo.png"));
    EXPECT_EQ(dialog.urlField()->text(), address);

    // Cancelled picker: nothing is stored, the field keeps the address.
    picker->answer = {};
    runTask(dialog.handlePickLocalImage());
    // The failed broken.png is listed because the store records attempts. Two entries after three
    // picks show that the cancelled one never reached the store.
    EXPECT_EQ(store->stored, QStringList({"broken.png", "photo.png"}));
    EXPECT_EQ(dialog.urlField()->text(), address);
    dialog.handleConfirm();
    EXPECT_EQ(confirmed, QStringList{address});
}

TEST_F(AssetInsertTest, DialogInsertsTheAddressAsTheFieldShowsIt) {
    const QString photo = writeFile(folder, QStringLiteral("cat.png"));
    const QString address = FakeAssetStore::url(QStringLiteral("cat.png"));
    struct Case {
        const char* name;
        QString typed; // appended to the field after the upload
        QString inserted;
    } cases[] = {
        {"confirmed as uploaded", QString(), address},
        {"a query added to the address", QStringLiteral("?w=640"), address + "?w=640"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList confirmed;
        auto* dialog = new InsertImageDialog(
            container,
            [&](const QString& url, const std::optional<QString>&) { confirmed << url; }, &view);
        view.show();
        dialog->show();
        picker->answer = {photo};
        // Goes through the real button, so the upload runs on its own and the test waits for the
        // address to appear.
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog->urlField()->text() == address; }));
        dialog->urlField()->setFocus();
        // Moves the cursor behind the address first, so that "?w=640" is added at its end.
        QTest::keyClick(dialog->urlField(), Qt::Key_End);
        QTest::keyClicks(dialog->urlField(), c.typed);
        QTest::keyClick(dialog->urlField(), Qt::Key_Return);
        EXPECT_EQ(confirmed, QStringList{c.inserted});
        // Each case has a dialog of its own, whose callback refers to the list of this round; it
        // must not outlive that list.
        delete dialog;
    }
}

TEST_F(AssetInsertTest, DialogIsDisabledWhileAnUploadRuns) {
    picker->answer = {writeFile(folder, QStringLiteral("slow.png"))};
    // Has to be in place before the pick, or the upload would finish before the disabled state
    // could be seen.
    store->gate.emplace();
    // No confirm callback is needed, as this dialog is never confirmed.
    InsertImageDialog dialog(container, {}, &view);
    dialog.urlField()->setText(QStringLiteral("typed"));
    bool finished = false;
    auto run = flagWhenDone(dialog.handlePickLocalImage(), &finished);
    ASSERT_TRUE(waitUntil([&] { return dialog.isProcessing(); }));
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.urlField(), dialog.descriptionField(),
                                                      dialog.uploadButton(), dialog.cancelButton(),
                                                      dialog.okButton()})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The progress ring stands in for the upload icon.
    EXPECT_EQ(dialog.uploadButton()->text(), QStringLiteral("Processing..."));
    EXPECT_TRUE(dialog.uploadButton()->icon().isNull());
    store->gate->complete(true);
    // Waits for the task and not just for the store, since the dialog enables its fields again
    // after the store has answered.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.uploadButton()->text(), QStringLiteral("Upload"));
    EXPECT_FALSE(dialog.uploadButton()->icon().isNull());
}

// ---- paste and drop ---------------------------------------------------------------------------

TEST_F(AssetInsertTest, PasteOfAnImageStoresItsBytesAndInsertsAnImage) {
    // Only the signature is real: 8 bytes plus "pixels" make 14. These bytes cannot be decoded as
    // an image, so their arrival in the store shows that PNG data is passed on as it is.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + "pixels";
    clipboard.setData(QStringLiteral("image/png"), png);
    // Text lies on the clipboard too, and the image must win over it.
    clipboard.setText(QStringLiteral("also text"));
    auto service = makeService();
    EXPECT_TRUE(runTask(service->handlePasteFromClipboard()));
    EXPECT_EQ(store->stored, QStringList{QStringLiteral("bytes:%1").arg(png.size())});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_TRUE(inserted[0].startsWith(QStringLiteral("![](quodo://assets/")));
    EXPECT_TRUE(inserted[0].endsWith(QStringLiteral(".png)")));
}

TEST_F(AssetInsertTest, PasteFetchesOneImageFormatAndStoresOtherFormatsAsPng) {
    // Small, of one colour and saved as BMP, which loses nothing, so size and pixel can be
    // compared exactly after the conversion.
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
    };
    const Case cases[] = {
        {"bitmap bytes", [&](QMimeData& m) {
             m.setData(QStringLiteral("image/bmp"), bmp);
             // A second format on offer: fetching it as well would raise the number of reads to 2.
             m.setData(QStringLiteral("image/tiff"), "never asked for");
         }},
        {"image of this process", [&](QMimeData& m) { m.setImageData(image); }},
    };
    auto service = makeService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.clear();
        // The clipboard object is shared by the cases, so the count starts again before each
        // paste.
        clipboard.reads.clear();
        inserted.clear();
        c.fill(clipboard);
        EXPECT_TRUE(runTask(service->handlePasteFromClipboard()));
        EXPECT_EQ(clipboard.reads.size(), 1) << clipboard.reads.join(u',').toStdString();
        ASSERT_EQ(inserted.size(), 1);
        // Naming the format matters: bitmap bytes stored without conversion would give a null
        // image here.
        const QImage stored = QImage::fromData(store->lastBytes, "PNG");
        ASSERT_FALSE(stored.isNull());
        EXPECT_EQ(stored.size(), image.size());
        EXPECT_EQ(stored.pixel(3, 3), image.pixel(3, 3));
    }
}

// A paste once froze the window: the image was decoded and encoded on the interface thread.
// With the pool's only worker held, the conversion can only wait in the queue; the interface
// keeps turning meanwhile and the image arrives once a worker is free.
TEST_F(AssetInsertTest, PastedImagesAreConvertedOffTheInterfaceThread) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
    };
    const Case cases[] = {
        {"bytes of another program", [&](QMimeData& m) { m.setData(QStringLiteral("image/bmp"), bmp); }},
        {"image of this process", [&](QMimeData& m) { m.setImageData(image); }},
    };
    auto service = makeService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.clear();
        inserted.clear();
        store->stored.clear();
        c.fill(clipboard);
        // Holds the worker before the paste starts; later would be too late, as the conversion
        // could already have run. The pool belongs to one round, so each case starts held.
        testing_support::HeldThreadPool pool;
        bool finished = false;
        auto run = flagWhenDone(service->handlePasteFromClipboard(), &finished);
        bool ticked = false;
        // Fires only when the event loop turns, so the tick proves that the paste gave control
        // back while its conversion was waiting.
        QTimer::singleShot(0, &view, [&] { ticked = true; });
        ASSERT_TRUE(waitUntil([&] { return ticked; }));
        EXPECT_FALSE(finished);
        EXPECT_TRUE(store->stored.isEmpty()) << "converted before a worker was free";
        pool.release();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        ASSERT_EQ(inserted.size(), 1);
        EXPECT_EQ(QImage::fromData(store->lastBytes, "PNG").size(), image.size());
    }
}

TEST_F(AssetInsertTest, PasteOfAnUnreadableImageSaysSoAndInsertsNothing) {
    clipboard.setData(QStringLiteral("image/bmp"), "not a bitmap");
    auto service = makeService();
    // True although nothing is inserted: the paste was taken and answered with a message, so the
    // editor does not handle it again.
    EXPECT_TRUE(runTask(service->handlePasteFromClipboard()));
    EXPECT_TRUE(inserted.isEmpty());
    // The image is rejected while being converted, before the store is asked.
    EXPECT_TRUE(store->stored.isEmpty());
    ASSERT_EQ(toastTexts(*toasts).size(), 1);
    EXPECT_TRUE(toastTexts(*toasts)[0].contains(QStringLiteral("could not be read")));
}

TEST_F(AssetInsertTest, PasteLeavesTextAndTrashedNotesToTheEditor) {
    auto service = makeService();
    // False hands the paste back to the editor, which is how plain text gets in.
    clipboard.setText(QStringLiteral("only text"));
    EXPECT_FALSE(runTask(service->handlePasteFromClipboard()));

    clipboard.setData(QStringLiteral("image/png"), "bytes");
    // The clipboard now holds an image that would be taken, so the refusal can only come from this
    // flag.
    canInsert = false;
    EXPECT_FALSE(runTask(service->handlePasteFromClipboard()));
    EXPECT_TRUE(store->stored.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
}

TEST_F(AssetInsertTest, PasteOfCopiedFilesInsertsTheirLinks) {
    clipboard.setUrls(urls({QStringLiteral("report.pdf")}));
    auto service = makeService();
    EXPECT_TRUE(runTask(service->handlePasteFromClipboard()));
    // The link text is the file's own name; the store's answer "drop_tmp_0.pdf" would show up here
    // if it were used.
    EXPECT_EQ(inserted, QStringList{QStringLiteral("[report.pdf](") +
                                    FakeAssetStore::url(QStringLiteral("report.pdf")) + u')'});
}

TEST_F(AssetInsertTest, DropOfTwoFilesAndOneBadFileInsertsTheTwoAndNamesTheBadOne) {
    store->failing.insert(QStringLiteral("bad.png"), AssetStoreError::Stage::Resize);
    QList<QUrl> items = urls({QStringLiteral("photo.png"), QStringLiteral("bad.png"),
                              QStringLiteral("my_notes.txt")});
    // A folder and a file that vanished before it was stored.
    items.insert(1, QUrl::fromLocalFile(folder));
    items << QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("gone.txt")));
    auto service = makeService();

    EXPECT_TRUE(runTask(service->handleDroppedItems(items)));
    EXPECT_EQ(store->stored, QStringList({"photo.png", "bad.png", "my_notes.txt"}));
    // The attachment's link shows its own name, not the store's staging name.
    EXPECT_EQ(inserted, QStringList{QStringLiteral("![](") +
                                    FakeAssetStore::url(QStringLiteral("photo.png")) +
                                    QStringLiteral(")\n\n[my\\_notes.txt](") +
                                    FakeAssetStore::url(QStringLiteral("my_notes.txt")) + u')'});
    const QStringList shown = toastTexts(*toasts);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Some files could not be stored: ")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("bad.png: cannot decode bad.png")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("gone.txt")));
}

TEST_F(AssetInsertTest, DropWhereEveryFileFailsInsertsNothingAndSaysSo) {
    store->failing.insert(QStringLiteral("a.png"), AssetStoreError::Stage::Save);
    auto service = makeService();
    // False here but true in the test above: one stored file is enough for the drop to count as
    // handled. The message also changes from "Some files" to "Could not process any".
    EXPECT_FALSE(runTask(service->handleDroppedItems(urls({QStringLiteral("a.png")}))));
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_EQ(toastTexts(*toasts),
              QStringList{QStringLiteral(
                  "Could not process any of the selected files: a.png: cannot decode a.png")});

    // Only a folder: nothing happens at all.
    EXPECT_FALSE(runTask(service->handleDroppedItems({QUrl::fromLocalFile(folder)})));
    // The one entry is a.png from the first drop, so the folder added nothing.
    EXPECT_EQ(store->stored.size(), 1);
}

TEST_F(AssetInsertTest, AtMostNineFilesGoIntoOneBatch) {
    QStringList names;
    // Twelve files, three over the limit: f0 to f8 are stored, f9 to f11 are left out.
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("f%1.txt").arg(i);
    const QList<QUrl> items = urls(names);

    // Dropped: the first nine in order, with a warning.
    auto service = makeService();
    EXPECT_TRUE(runTask(service->handleDroppedItems(items)));
    EXPECT_EQ(store->stored, names.mid(0, 9));
    ASSERT_EQ(inserted.size(), 1);
    // Nine links joined by blank lines split into nine parts, all within a single insertion.
    EXPECT_EQ(inserted[0].split(QStringLiteral("\n\n")).size(), 9);
    EXPECT_TRUE(inserted[0].startsWith(QStringLiteral("[f0.txt]")));
    EXPECT_EQ(toastTexts(*toasts), QStringList{QStringLiteral("Up to 9 files at a time")});

    // Picked in the gallery: the first nine, without a notice, one paragraph each.
    store->stored.clear();
    inserted.clear();
    for (const QUrl& url : items)
        picker->answer << url.toLocalFile();
    runTask(insertMultipleMarkdownImagesFromGallery(
        container, &view, [this](const QString& markdown) { inserted << markdown; }));
    // The gallery asks for several files at once, whereas the dialog asks for one.
    EXPECT_EQ(picker->multiples, QList<bool>{true});
    EXPECT_EQ(store->stored, names.mid(0, 9));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0].split(QStringLiteral("\n\n")).size(), 9);
    // Still the one toast from the drop, so the gallery added none.
    EXPECT_EQ(toastTexts(*toasts).size(), 1);
}

TEST_F(AssetInsertTest, GalleryInsertsTheImagesThatWereStoredAndNamesTheRest) {
    // The failing file is the middle one, so the result also shows that a.png and c.jpg are joined
    // without a gap where b.png would have been.
    store->failing.insert(QStringLiteral("b.png"), AssetStoreError::Stage::Resize);
    for (const QUrl& url : urls({QStringLiteral("a.png"), QStringLiteral("b.png"),
                                 QStringLiteral("c.jpg")}))
        picker->answer << url.toLocalFile();
    runTask(insertMultipleMarkdownImagesFromGallery(
        container, &view, [this](const QString& markdown) { inserted << markdown; }));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("![](") +
                                    FakeAssetStore::url(QStringLiteral("a.png")) +
                                    QStringLiteral(")\n\n![](") +
                                    FakeAssetStore::url(QStringLiteral("c.jpg")) + u')'});
    EXPECT_EQ(toastTexts(*toasts).size(), 1);

    // Every image fails: nothing is inserted and the message says so.
    inserted.clear();
    // Keeps only the second picked file, b.png, which is still set to fail.
    picker->answer = {picker->answer[1]};
    runTask(insertMultipleMarkdownImagesFromGallery(
        container, &view, [this](const QString& markdown) { inserted << markdown; }));
    EXPECT_TRUE(inserted.isEmpty());
    // Looks for the message among the toasts, because the one from the first run may still be
    // visible.
    EXPECT_TRUE(toastTexts(*toasts).contains(QStringLiteral(
        "Could not process any of the selected images: b.png: cannot decode b.png")));
}

TEST_F(AssetInsertTest, ProgressOverlayShowsOnlyForWorkThatOutlastsTheDelay) {
    const QList<QUrl> items = urls({QStringLiteral("a.png")});
    auto service = makeService(300);

    // Quick work never shows it, also after the delay has passed.
    EXPECT_TRUE(runTask(service->handleDroppedItems(items)));
    // Longer than the delay of 300 ms: a timer left running after the work was done would have
    // shown the overlay by now.
    QTest::qWait(350);
    EXPECT_EQ(AssetProgressOverlay::find(&view), nullptr);

    // Slow work: not yet, then shown, then gone with the work.
    store->gate.emplace();
    bool finished = false;
    auto run = flagWhenDone(service->handleDroppedItems(items), &finished);
    // Well inside the 300 ms, so the overlay must not be there although the upload is already
    // held.
    QTest::qWait(100);
    EXPECT_EQ(AssetProgressOverlay::find(&view), nullptr);
    ASSERT_TRUE(waitUntil([&] { return AssetProgressOverlay::find(&view) != nullptr; }));
    // The overlay covers the whole view, not just a part of it.
    EXPECT_EQ(AssetProgressOverlay::find(&view)->geometry(), view.rect());
    store->gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Checked without a further wait: the overlay has to be gone by the time the task ends.
    EXPECT_EQ(AssetProgressOverlay::find(&view), nullptr);
    // One insertion from the quick drop and one from the held drop of the same file.
    EXPECT_EQ(inserted.size(), 2);
}

} // namespace

namespace {

// Stands for the opening of another surface where a test needs only the request, not anything on
// screen.
QCoro::Task<void> openNothing() {
    co_return;
}

TEST_F(AssetInsertTest, DialogFormIsFourHundredPixelsWide) {
    // Looks the dialog up anew on each call, so no pointer is kept to a card that has closed.
    // Hidden dialogs are skipped, which makes null mean "closed".
    auto dialog = [this]() -> InsertImageDialog* {
        for (auto* found : view.findChildren<InsertImageDialog*>())
            if (found->isVisible())
                return found;
        return nullptr;
    };
    // Wide enough for the card at its full width; the card's own padding comes on top.
    view.resize(900, 600);
    view.show();
    showInsertImageMarkdownDialog(container, &view, [](const QString&) {});
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    // Lets pending layout events run, so that the widths read next are final.
    QApplication::processEvents();
    EXPECT_EQ(dialog()->width(), 400);
    EXPECT_EQ(dialog()->urlField()->width(), 400);
    dialog()->findChild<QPushButton*>(QStringLiteral("insertImageCancel"))->click();
    EXPECT_TRUE(waitUntil([&] { return !dialog(); }));
}

TEST_F(AssetInsertTest, DialogHandsTheEscapedTemplateOverAndClosesForAnotherSurface) {
    QStringList templates;
    auto insert = [&templates](const QString& markdown) { templates << markdown; };
    auto dialog = [this]() -> InsertImageDialog* {
        for (auto* found : view.findChildren<InsertImageDialog*>())
            if (found->isVisible())
                return found;
        return nullptr;
    };
    view.show();
    // Taken after the view is shown and before the dialog opens, so a visible window that is not
    // in this set must have come with the dialog.
    const QSet<QWidget*> windowsBefore = [] {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown.insert(w);
        return shown;
    }();

    showInsertImageMarkdownDialog(container, &view, insert);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    // A card inside the view's window: no window of its own.
    EXPECT_EQ(dialog()->window(), &view);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(!w->isVisible() || windowsBefore.contains(w));
    // Both values need escaping: the parentheses turn into %28 and %29, and "${1}" gets
    // backslashes so that it stays text and does not become a placeholder.
    dialog()->urlField()->setText(QStringLiteral("https://x.org/a(1).png"));
    dialog()->descriptionField()->setText(QStringLiteral("${1}"));
    QTest::keyClick(dialog()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !dialog(); }));
    EXPECT_EQ(templates, QStringList{QStringLiteral("![\\$\\{1\\}](https://x.org/a%281%29.png)")});
    // The modal layer hears that the card is gone.
    auto& layer = container.read(appModalLayerCoordinatorProvider);
    // Waited for separately, since the layer may learn of the closing a little later than the card
    // disappears.
    ASSERT_TRUE(waitUntil([&] { return layer.state().openSurface != AppModalSurfaceId::insertImageDialog; }));

    // Another surface (the command palette) opening closes the dialog without inserting.
    showInsertImageMarkdownDialog(container, &view, insert);
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    // With an address in the field a confirm would succeed, so a closing that wrongly inserted
    // would show up as a second template.
    dialog()->urlField()->setText(QStringLiteral("typed"));
    auto& modal = container.read(appModalLayerCoordinatorProvider);
    // Asks for the palette while the dialog is open; the layer has to close the dialog and then
    // name the palette as the open surface.
    runTask(modal.requestOpen(AppModalSurfaceId::commandPalette, [] { return openNothing(); }));
    EXPECT_TRUE(waitUntil([&] { return !dialog(); }));
    EXPECT_EQ(modal.state().openSurface, AppModalSurfaceId::commandPalette);
    // The one template is from the confirmed dialog further up.
    EXPECT_EQ(templates.size(), 1);
}

} // namespace
