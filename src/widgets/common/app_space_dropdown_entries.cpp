/*
 * Builds the value and label lists from which a space is chosen, and the widgets shown in place of
 * a chooser while spaces load or after loading failed. Lists start with fixed entries, followed by
 * the spaces in the order received. The note editor stands for the inbox with an empty string,
 * while import and export use separate tokens, because there "no choice" and "inbox" differ. A
 * stored id is first normalised and then coerced against the finished list. Labels in the lists
 * are translated when a list is built, so build it again after a language change; the widgets
 * register their texts with keepTranslated.
 */
#include "widgets/common/app_space_dropdown_entries.h"

#include "models/space_id.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/progress_ring.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The context must be the same as in the QT_TRANSLATE_NOOP marks around the literals, or the
// lookup finds no translation and returns the English text.
QString text(const char* english) {
    return QCoreApplication::translate("AppSpaceDropdownEntries", english);
}

void appendSpaces(QList<AppSpaceDropdownEntries::Entry>& out,
                  const SpaceListWithCountOut& spaces) {
    for (const SpaceItemWithCount& item : spaces.spaces)
        out.append({item.space.id, item.space.name});
}

bool hasValue(const QList<AppSpaceDropdownEntries::Entry>& entries, const QString& value) {
    for (const auto& entry : entries) {
        // QString treats null and empty as equal, so an empty id matches the inbox entry of the
        // note editor.
        if (entry.value == value)
            return true;
    }
    return false;
}

QLabel* mutedLabel(const QString& text, TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    applyTextRole(label, role);
    setThemeColor(label, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    return label;
}

// A muted folder icon of 20, a gap of 12 and a column for the rest.
QWidget* folderRow(QWidget* parent, QVBoxLayout** column) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* icon = new QLabel(row);
    // The icon comes from the application style at creation and is not replaced if the style
    // changes later.
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(20, 20));
    icon->setAlignment(Qt::AlignTop);
    line->addWidget(icon, 0, Qt::AlignTop);
    *column = new QVBoxLayout;
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(0);
    // The column has no parent until this call, which hands it to the row's layout. Callers only
    // add to it and must not delete it. The stretch of 1 gives it the width left beside the icon.
    line->addLayout(*column, 1);
    return row;
}

} // namespace

QString AppSpaceDropdownEntries::normalizeNoteEditorSpaceId(const std::optional<QString>& spaceId) {
    // The test for a missing value must come first, as the next one dereferences it. Missing,
    // empty and inbox ids all become the empty string, so the editor has a single value for the
    // inbox.
    if (!spaceId || spaceId->isEmpty() || SpaceId::isInbox(spaceId))
        return QString();
    return *spaceId;
}

// The way back from the editor's value: an id that SpaceId::isInbox accepts becomes no value, and
// other ids pass through unchanged.
std::optional<QString> AppSpaceDropdownEntries::noteEditorSpaceIdForApi(const QString& spaceId) {
    if (SpaceId::isInbox(spaceId))
        return std::nullopt;
    return spaceId;
}

QList<AppSpaceDropdownEntries::Entry>
AppSpaceDropdownEntries::forNoteEditor(const SpaceListWithCountOut& spaces) {
    // The inbox comes first with an empty value, the one normalizeNoteEditorSpaceId produces, so a
    // note in the inbox finds its entry.
    QList<Entry> out{{QString(), text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Inbox"))}};
    appendSpaces(out, spaces);
    return out;
}

QList<AppSpaceDropdownEntries::Entry>
AppSpaceDropdownEntries::forNoteEditorWithCurrent(const std::optional<QString>& noteSpaceId,
                                                  const SpaceListWithCountOut& spaces) {
    QList<Entry> out = forNoteEditor(spaces);
    const QString current = normalizeNoteEditorSpaceId(noteSpaceId);
    // A note in a space that is no longer listed keeps it selectable.
    if (!hasValue(out, current))
        out.append({current, orphanedSpaceLabel(current)});
    return out;
}

QString AppSpaceDropdownEntries::orphanedSpaceLabel(const QString& spaceId) {
    // For the id 0123456789ab this gives "space-01234567"; an id shorter than eight characters is
    // used whole. Ids with the same first eight characters share a label but keep distinct values.
    return QStringLiteral("space-") + spaceId.left(8);
}

QString AppSpaceDropdownEntries::coerceNoteEditorSpaceId(const std::optional<QString>& spaceId,
                                                         const QList<Entry>& entries) {
    // The fallback is the inbox value. Pass the list from forNoteEditorWithCurrent for the same
    // note, so that a space no longer listed is still among the entries.
    return AppAnchoredDropdownEntryResolver::coerceValue(entries, QString(),
                                                         normalizeNoteEditorSpaceId(spaceId));
}

QList<AppSpaceDropdownEntries::Entry>
AppSpaceDropdownEntries::forExchangeImport(const SpaceListWithCountOut& spaces) {
    // Two tokens are needed: leaving the space unspecified is a different choice from naming the
    // inbox.
    QList<Entry> out{
        {kImportUnset, text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Not specified"))},
        {kExchangeInbox, text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Inbox"))}};
    appendSpaces(out, spaces);
    return out;
}

QList<AppSpaceDropdownEntries::Entry>
AppSpaceDropdownEntries::forExchangeExport(const SpaceListWithCountOut& spaces) {
    // The first entry stands for no filter at all, so it is not the same as choosing the inbox.
    QList<Entry> out{
        {kExportAll, text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "All (no space filter)"))},
        {kExchangeInbox, text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Inbox"))}};
    appendSpaces(out, spaces);
    return out;
}

QString AppSpaceDropdownEntries::coerceExchangeToken(const QList<Entry>& entries,
                                                     ExchangeSpaceFieldMode mode,
                                                     const QString& value) {
    // The fallback is the first entry of the list for that mode. Entries and mode must therefore
    // belong together: the import token does not occur in the export list, nor the export token in
    // the import list.
    const QString fallback =
        mode == ExchangeSpaceFieldMode::exportFilter ? kExportAll : kImportUnset;
    return AppAnchoredDropdownEntryResolver::coerceValue(entries, fallback, value);
}

QList<AppAnchoredDropdownEntry<QVariant>>
AppSpaceDropdownEntries::toFieldEntries(const QList<Entry>& entries) {
    QList<AppAnchoredDropdownEntry<QVariant>> out;
    out.reserve(entries.size());
    // Only the value is wrapped in a QVariant. Order and labels stay, so the field shows the same
    // list.
    for (const Entry& entry : entries)
        out.append({QVariant(entry.value), entry.label});
    return out;
}

QWidget* SpaceListLoadingShared::propertiesDirectoryRow(QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* row = folderRow(parent, &column);
    row->setObjectName(QStringLiteral("spaceFieldLoading"));
    QLabel* label = mutedLabel(QString(), TextRole::LabelSmall, row);
    // The label is created empty and gets its words only in this callback. The captured pointer is
    // valid as long as the row, which is the label's parent and is also what the callback is
    // registered with.
    keepTranslated(row, [label] {
        label->setText(text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Space")));
    });
    column->addWidget(label);
    column->addSpacing(8);
    auto* area = new QWidget(row);
    // The fixed height keeps the row the same size whatever the ring inside measures.
    area->setFixedHeight(48);
    auto* areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(new ProgressRing(24, 2, area), 0, Qt::AlignLeft | Qt::AlignVCenter);
    areaLayout->addStretch(1);
    column->addWidget(area);
    return row;
}

QWidget* SpaceListLoadingShared::propertiesDirectoryError(std::function<void()> retry,
                                                          const QString& error, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* row = folderRow(parent, &column);
    row->setObjectName(QStringLiteral("spaceFieldError"));
    QLabel* label = mutedLabel(QString(), TextRole::LabelSmall, row);
    column->addWidget(label);
    column->addSpacing(4);
    auto* failed = new QLabel(row);
    setThemeColor(failed, QPalette::WindowText, &AppColorScheme::error);
    column->addWidget(failed);
    column->addSpacing(4);
    // The error text is shown as given, without translation, unlike the fixed texts of this row.
    auto* detail = mutedLabel(error, TextRole::BodySmall, row);
    detail->setObjectName(QStringLiteral("spaceFieldErrorText"));
    detail->setWordWrap(true);
    // Allows at most two lines; a line spacing of 16 gives 32, and longer text is cut off there.
    // The limit is computed once, after mutedLabel has applied the text role, so it does not
    // follow a later font change.
    detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 2);
    column->addWidget(detail);
    auto* again = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_BrowserReload),
                                  QString(), row);
    // The three widgets are children of the row, so the captured pointers last as long as it does.
    keepTranslated(row, [label, failed, again] {
        label->setText(text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Space")));
        failed->setText(
            text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Failed to load spaces")));
        again->setText(text(QT_TRANSLATE_NOOP("AppSpaceDropdownEntries", "Retry")));
    });
    again->setObjectName(QStringLiteral("spaceFieldRetry"));
    again->setIconSize(QSize(18, 18));
    setAppButtonKind(again, AppButtonKind::Text);
    // The row is the context object, so the connection ends when it is destroyed. The callback is
    // moved into the connection, and an empty one makes the click do nothing.
    QObject::connect(again, &QPushButton::clicked, row, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    column->addWidget(again, 0, Qt::AlignLeft);
    return row;
}

QWidget* SpaceListLoadingShared::sidebarNoteCountPlaceholder(QWidget* parent) {
    // Only the ring, without the folder row, so it takes little room beside other content. The
    // parent owns it.
    return new ProgressRing(14, 2, parent);
}
