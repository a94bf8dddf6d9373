#include "services/fonts/font_runtime_loader.h"

#include "models/fonts/font_variant_utils.h"
#include "platform/app_error.h"
#include "platform/application_bound_pool.h"
#include "platform/event_loop_turn.h"
#include "platform/logger.h"
#include "services/fonts/font_paths.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QRawFont>
#include <QSet>
#include <QtConcurrent>
#include <QtEndian>

#include <memory>

namespace {

QSet<QString>& loadedFamilies() {
    static QSet<QString> instance;
    return instance;
}
QHash<QString, QFuture<void>>& loadingFutures() {
    static QHash<QString, QFuture<void>> instance;
    return instance;
}
QHash<QString, QStringList>& registeredFamilies() {
    static QHash<QString, QStringList> instance;
    return instance;
}

void debugLine(const QString& text) { appLog().debug(QStringLiteral("[RemoteFontLoad] ") + text); }

QString face(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString faces(const FontVariantFiles& f) {
    return QStringLiteral("(regular=") + f.regular + QStringLiteral(", bold=") + face(f.bold) +
           QStringLiteral(", italic=") + face(f.italic) + QStringLiteral(", boldItalic=") +
           face(f.boldItalic) + QLatin1Char(')');
}

#ifdef TULM_DEVELOPMENT_BUILD
void logWeightProbe(const QString& family) {
    try {
        const QString sample = QStringLiteral("加粗测试 Bold Ww");
        auto width = [&](int weight) {
            QFont font(family);
            font.setPixelSize(20);
            font.setWeight(QFont::Weight(weight));
            return QFontMetricsF(font).horizontalAdvance(sample);
        };
        const double w400 = width(400), w500 = width(500), w700 = width(700);
        const double d500 = qAbs(w500 - w400), d700 = qAbs(w700 - w400);
        debugLine(QStringLiteral("family=%1 weightProbe sample=\"%2\" w400=%3 w500=%4 w700=%5 "
                                 "delta500=%6 delta700=%7 mediumLooksSameAsRegular=%8 "
                                 "boldLooksSameAsRegular=%9")
                      .arg(family, sample)
                      .arg(w400)
                      .arg(w500)
                      .arg(w700)
                      .arg(d500)
                      .arg(d700)
                      .arg(d500 < 0.5 ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(d700 < 0.5 ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("family=") + family + QStringLiteral(" weightProbe FAILED: ") +
                  errorText(error));
    }
}
#endif

} // namespace

bool FontRuntimeLoader::isLoaded(const QString& family) { return loadedFamilies().contains(family); }

QStringList FontRuntimeLoader::realFamilies(const QString& family) {
    return registeredFamilies().value(family);
}

bool FontRuntimeLoader::registeredRealFamily(const QString& realFamily) {
    for (const QStringList& real : std::as_const(registeredFamilies()))
        if (real.contains(realFamily))
            return true;
    return false;
}

QStringList FontRuntimeLoader::listFontFileNames(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList out;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                                                   QDir::Unsorted)) {
        const QString lower = info.fileName().toLower();
        if (lower.endsWith(QLatin1String(".ttf")) || lower.endsWith(QLatin1String(".otf")) ||
            lower.endsWith(QLatin1String(".ttc")) || lower.endsWith(QLatin1String(".otc")))
            out << info.fileName();
    }
    return out;
}

QString FontRuntimeLoader::describeFontBytes(const QString& name, const QByteArray& bytes) {
    QString out = name + QStringLiteral(" size=") + QString::number(bytes.size());
    if (bytes.size() < 12)
        return out + QStringLiteral(" tooShort");
    const QByteArray tag = bytes.left(4);
    if (tag == "ttcf")
        return out + QStringLiteral(" format=TTC numFonts=") +
               QString::number(qFromBigEndian<quint32>(bytes.constData() + 8));
    if (tag == "OTTO")
        return out + QStringLiteral(" format=OTF/CFF");
    if (tag == QByteArray("\x00\x01\x00\x00", 4))
        return out + QStringLiteral(" format=TTF");
    if (tag == "true" || tag == "typ1")
        return out + QStringLiteral(" format=") + QString::fromLatin1(tag);
    return out + QStringLiteral(" format=unknown tag=") + QString::fromLatin1(tag);
}

std::optional<QString> FontRuntimeLoader::whyRefused(const QByteArray& bytes) {
    if (bytes.size() >= 12 && bytes.startsWith("ttcf")) {
        const quint32 faces = qFromBigEndian<quint32>(bytes.constData() + 8);
        if (faces > kMaxCollectionFaces)
            return QStringLiteral("a collection of %1 faces, more than %2")
                .arg(faces)
                .arg(kMaxCollectionFaces);
    }
    return std::nullopt;
}

std::optional<QString> FontRuntimeLoader::whyUnusable(const QByteArray& bytes) {
    if (std::optional<QString> why = whyRefused(bytes))
        return why;
    // Opens the first face as the text engine would, without registering anything.
    if (!QRawFont(bytes, 12).isValid())
        return QStringLiteral("not a font file the text engine can open");
    return std::nullopt;
}

QStringList FontRuntimeLoader::loadOrder(const FontVariantFiles& resolved,
                                         const QStringList& diskNames, const QString& family) {
    QStringList order;
    const auto add = [&](const QString& name) {
        if (!order.contains(name))
            order << name;
    };
    for (const QString& name : resolved.presentFiles())
        add(name);
    QStringList matching;
    for (const QString& name : diskNames)
        if (FontVariantUtils::fontIdFromFileName(name) == family)
            matching << name;
    for (const QString& name : matching)
        if (FontVariantUtils::hasBoldSlotAlias(name.toLower()))
            add(name);
    for (const QString& name : matching)
        if (!FontVariantUtils::isCollectionFileName(name))
            add(name);
    return order;
}

QCoro::Task<void> FontRuntimeLoader::ensureLoaded(QString documents, FontVariantFiles declared,
                                                  QString family) {
    if (loadedFamilies().contains(family)) {
        debugLine(QStringLiteral("ensureLoaded cache-hit family=") + family +
                  QStringLiteral(" declared") + faces(declared));
        co_return;
    }
    auto it = loadingFutures().find(family);
    if (it != loadingFutures().end()) {
        debugLine(QStringLiteral("ensureLoaded in-flight family=") + family);
        QFuture<void> running = *it;
        co_await running;
        running.waitForFinished(); // rethrows the load's error
        co_return;
    }
    debugLine(QStringLiteral("ensureLoaded start family=") + family + QStringLiteral(" declared") +
              faces(declared));
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    loadingFutures().insert(family, future);
    std::exception_ptr failure;
    try {
        co_await loadImpl(documents, declared, family);
    } catch (...) {
        failure = std::current_exception();
    }
    loadingFutures().remove(family);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const QException& e) {
            promise->setException(e);
        } catch (const std::exception& e) {
            promise->setException(QUnhandledException(failure));
        }
    }
    promise->finish();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> FontRuntimeLoader::loadImpl(QString documents, FontVariantFiles declared,
                                              QString family) {
    const QString folder = FontPaths::userFontsDir(documents);
    try {
        auto listJob = [folder] { return listFontFileNames(folder); };
        const QStringList disk = co_await QtConcurrent::run(listJob);
        const FontVariantFiles reconciled =
            FontVariantUtils::reconcileMissingVariants(declared, disk, family);
        const FontVariantFiles resolved = FontVariantUtils::resolveFallback(reconciled);
        const QStringList order = loadOrder(resolved, disk, family);
        QStringList matching;
        for (const QString& name : disk)
            if (FontVariantUtils::fontIdFromFileName(name) == family)
                matching << name;
        const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
        debugLine(QStringLiteral("family=") + family + QStringLiteral(" dir=") + folder +
                  QStringLiteral("\n  diskMatching=") + matching.join(QStringLiteral(", ")) +
                  QStringLiteral("\n  reconciled") + faces(reconciled) +
                  QStringLiteral("\n  resolved") + faces(resolved) +
                  QStringLiteral("\n  boldCollapsedToRegular=") +
                  flag(resolved.bold == resolved.regular) + QStringLiteral(" italicCollapsed=") +
                  flag(resolved.italic == resolved.regular) + QStringLiteral("\n  loadOrder=") +
                  order.join(QStringLiteral(", ")));
        struct FontFile {
            QString name;
            QByteArray bytes;
        };
        auto readJob = [folder, order, family] {
            QList<FontFile> out;
            for (const QString& name : order) {
                const QString path = folder + QLatin1Char('/') + name;
                QFile file(path);
                if (!file.exists())
                    throw StateError(QStringLiteral("font file missing, cannot load: ") + path);
                if (!file.open(QIODevice::ReadOnly))
                    throw StateError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                                     file.errorString());
                QByteArray bytes = file.readAll();
                // What is no font at all the text engine itself declines below.
                if (const std::optional<QString> why = whyRefused(bytes)) {
                    appLog().error(QStringLiteral("Font file ") + name +
                                   QStringLiteral(" left out of ") + family + QStringLiteral(": ") +
                                   *why);
                    continue;
                }
                out << FontFile{name, std::move(bytes)};
            }
            return out;
        };
        const QList<FontFile> files = co_await QtConcurrent::run(readJob);
        QStringList real;
        QList<int> ids;
        for (const FontFile& file : files) {
            // One file per turn: what waits to be painted is painted in between.
            co_await nextEventLoopTurn();
            debugLine(QStringLiteral("family=") + family + QStringLiteral(" addFont ") +
                      describeFontBytes(file.name, file.bytes));
            const int id = QFontDatabase::addApplicationFontFromData(file.bytes);
            if (id < 0)
                continue;
            ids << id;
            for (const QString& f : QFontDatabase::applicationFontFamilies(id))
                if (!real.contains(f))
                    real << f;
        }
        if (real.isEmpty()) {
            for (int id : ids)
                QFontDatabase::removeApplicationFont(id);
            throw StateError(QStringLiteral("the text engine accepted none of the files of ") + family);
        }
        // "family = font id": the id resolves to the families the files declare.
        if (!real.contains(family))
            QFont::insertSubstitutions(family, real);
        registeredFamilies().insert(family, real);
        loadedFamilies().insert(family);
        debugLine(QStringLiteral("family=") + family + QStringLiteral(" loaded as ") +
                  real.join(QStringLiteral(", ")));
        if (reconciled.bold && !declared.bold) {
            appLog().info(QStringLiteral("font ") + family +
                          QStringLiteral(" completed with a bold face from disk ← ") +
                          *reconciled.bold);
            debugLine(QStringLiteral("family=") + family + QStringLiteral(" boldFilledFromDisk bold=") +
                      *reconciled.bold);
        }
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("family=") + family + QStringLiteral(" load FAILED: ") +
                  errorText(error));
        appLog().error(QStringLiteral("loading the font at run time failed: ") + family +
                           QLatin1Char(' '),
                       error);
        throw;
    }
#ifdef TULM_DEVELOPMENT_BUILD
    // Measuring the sample falls back to the CJK face, whose first load holds its thread for up
    // to 200 ms, for a debug line only (shown by development builds alone): on a worker the
    // application waits for before it ends.
    (void)QtConcurrent::run(applicationBoundPool(), [family] { logWeightProbe(family); });
#endif
}
