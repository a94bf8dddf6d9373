#include "providers/routes.h"

#include "platform/router.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

QString encoded(const QString& parameter) {
    return QString::fromLatin1(QUrl::toPercentEncoding(parameter));
}

template <typename T> std::optional<T> extraOf(const RouteState& state) {
    if (state.extra.metaType() == QMetaType::fromType<T>())
        return state.extra.value<T>();
    return std::nullopt;
}

} // namespace

namespace Routes {

QString home() {
    return QStringLiteral("/");
}

AppRoute noteDetail(const QString& noteId, const QString& openReason) {
    return {QStringLiteral("/note/") + encoded(noteId), QVariant(openReason)};
}

bool isNoteDetail(const QString& location) {
    const QString path = QUrl(location).path(QUrl::FullyEncoded);
    return path.startsWith(QLatin1String("/note/")) && path.size() > 6 &&
           path.indexOf(u'/', 6) < 0;
}

QString newNote() {
    return QStringLiteral("/note/new");
}

QString noteOpenReason(const RouteState& state) {
    return extraOf<QString>(state).value_or(QStringLiteral("open_note"));
}

AppRoute preview(const NotePreviewArgs& args) {
    return {QStringLiteral("/preview"), QVariant::fromValue(args)};
}

std::optional<NotePreviewArgs> previewArgs(const RouteState& state) {
    return extraOf<NotePreviewArgs>(state);
}

AppRoute pdfExport(const PdfExportArgs& args) {
    return {QStringLiteral("/pdf-export"), QVariant::fromValue(args)};
}

std::optional<PdfExportArgs> pdfExportArgs(const RouteState& state) {
    return extraOf<PdfExportArgs>(state);
}

QString webBrowser(const QString& url) {
    return QStringLiteral("/webBrowser?url=") + encoded(url);
}

QString publishPreview(qint64 siteId) {
    return QStringLiteral("/publish-preview/") + QString::number(siteId);
}

std::optional<qint64> parseSiteId(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString settings() {
    return QStringLiteral("/settings");
}
QString languageSettings() {
    return QStringLiteral("/settings/language");
}
QString themeSettings() {
    return QStringLiteral("/settings/theme");
}
QString fontSettings() {
    return QStringLiteral("/settings/font");
}
QString exportNotesSettings() {
    return QStringLiteral("/settings/export");
}
QString importNotesSettings() {
    return QStringLiteral("/settings/import");
}
QString deploySettings() {
    return QStringLiteral("/settings/deploy");
}

} // namespace Routes
