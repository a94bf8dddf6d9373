#include "models/settings/notes_exchange_options.h"

namespace {

std::optional<QString> dirFromToken(const QString& token, const QString& neutralToken,
                                    const SpaceListWithCountOut& spaces) {
    if (token == neutralToken)
        return std::nullopt;
    if (token == ExchangeSpaceToken::inbox)
        return QString(QLatin1String(""));
    for (const SpaceItemWithCount& item : spaces.spaces) {
        if (item.space.id == token)
            return item.space.name;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> importDefaultDirFromToken(const QString& token,
                                                 const SpaceListWithCountOut& spaces) {
    return dirFromToken(token, ExchangeSpaceToken::importUnset, spaces);
}

std::optional<QString> exportByDirFromToken(const QString& token,
                                            const SpaceListWithCountOut& spaces) {
    return dirFromToken(token, ExchangeSpaceToken::exportAll, spaces);
}

std::optional<bool> importForceDirFromState(bool force, const QString& token) {
    if (token == ExchangeSpaceToken::importUnset)
        return std::nullopt;
    return force;
}

std::optional<QString> formatExchangeYmd(const std::optional<QDate>& date) {
    if (!date || !date->isValid())
        return std::nullopt;
    return QStringLiteral("%1-%2-%3")
        .arg(date->year())
        .arg(date->month(), 2, 10, QLatin1Char('0'))
        .arg(date->day(), 2, 10, QLatin1Char('0'));
}

bool ExportNotesForm::hasConfiguredMoreOptions() const {
    return endDate.has_value() || !tags.isEmpty() || !tagPathRoot.isEmpty() ||
           spaceToken != ExchangeSpaceToken::exportAll;
}

ExportNotesOptions buildExportNotesOptions(const ExportNotesForm& form,
                                           const SpaceListWithCountOut& spaces) {
    ExportNotesOptions options;
    options.startDate = formatExchangeYmd(form.startDate);
    options.endDate = formatExchangeYmd(form.endDate);
    if (!form.tags.isEmpty())
        options.tags = form.tags;
    if (!form.tagPathRoot.isEmpty())
        options.tagPathRoot = form.tagPathRoot.first();
    options.byDir = exportByDirFromToken(form.spaceToken, spaces);
    return options;
}

bool ImportNotesForm::hasConfiguredMoreOptions() const {
    return defaultSpaceToken != ExchangeSpaceToken::importUnset || forceDir ||
           !appendTags.isEmpty() || !tagPathRoot.isEmpty();
}

ImportNotesOptions buildImportNotesOptions(const ImportNotesForm& form,
                                           const SpaceListWithCountOut& spaces,
                                           const std::optional<QString>& pendingTagPathRoot,
                                           const std::optional<QString>& pendingAppendTag) {
    ImportNotesOptions options;
    if (!form.tagPathRoot.isEmpty())
        options.tagPathRoot = form.tagPathRoot.first();
    else
        options.tagPathRoot = pendingTagPathRoot;
    options.idConflict = form.conflict;
    QStringList append = form.appendTags;
    if (pendingAppendTag && !append.contains(*pendingAppendTag))
        append.append(*pendingAppendTag);
    if (!append.isEmpty())
        options.appendTags = append;
    options.defaultDir = importDefaultDirFromToken(form.defaultSpaceToken, spaces);
    options.forceDir = importForceDirFromState(form.forceDir, form.defaultSpaceToken);
    return options;
}
