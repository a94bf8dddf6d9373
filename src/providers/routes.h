#pragma once

#include "models/route_arguments.h"

#include <QString>
#include <QVariant>

#include <optional>

struct RouteState;

// A place to go: its location and the argument its page is opened with.
struct AppRoute {
    QString location;
    QVariant extra;
};

// Locations are built here, one helper per route, and never by joining texts: path and query
// parameters are percent-encoded, so a note id or an address may hold any character ("/", "?",
// "#", "%"). A route's argument is written and read back by the same pair of helpers, so its
// callers and its page cannot disagree on its type.
namespace Routes {

QString home();

// A stored note. `openReason` says why it opens ("open_note", "app_restore", "share_intent"…).
AppRoute noteDetail(const QString& noteId, const QString& openReason = QStringLiteral("open_note"));
// The note-detail page for a note not written yet.
QString newNote();
// True for the location of a note's own page, a stored note's or a new one's.
bool isNoteDetail(const QString& location);
// The open reason a note-detail page was reached with; "open_note" when none was given.
QString noteOpenReason(const RouteState& state);

AppRoute preview(const NotePreviewArgs& args);
std::optional<NotePreviewArgs> previewArgs(const RouteState& state);

AppRoute pdfExport(const PdfExportArgs& args);
std::optional<PdfExportArgs> pdfExportArgs(const RouteState& state);

// The in-application browser at `url` (any text; it travels as the "url" query parameter).
QString webBrowser(const QString& url);

QString publishPreview(qint64 siteId);
// The site id of a publish-preview location: a decimal integer, optionally signed.
std::optional<qint64> parseSiteId(const QString& text);

QString settings();
QString languageSettings();
QString themeSettings();
QString fontSettings();
QString exportNotesSettings();
QString importNotesSettings();
QString deploySettings();

} // namespace Routes
