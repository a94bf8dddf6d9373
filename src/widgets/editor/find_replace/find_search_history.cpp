#include "widgets/editor/find_replace/find_search_history.h"

#include "platform/logger.h"

#include <QSettings>

#include <algorithm>

namespace {

QStringList readStored(QSettings& settings) {
    return settings.value(FindSearchHistory::kPreferenceKey).toStringList();
}

void writeStored(QSettings& settings, const QStringList& list) {
    settings.setValue(FindSearchHistory::kPreferenceKey, list);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        appLog().error(QStringLiteral("[FindSearchHistory] could not store the search history"));
}

} // namespace

void FindSearchHistory::addHistory(const QString& text) {
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return;
    QSettings settings;
    QStringList list = readStored(settings);
    list.removeOne(entry);
    list.append(entry);
    while (list.size() > kMaxEntries)
        list.removeFirst();
    writeStored(settings, list);
}

QStringList FindSearchHistory::getHistory() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(QStringLiteral("[FindSearchHistory] could not read the search history"));
        return {};
    }
    QStringList list = readStored(settings);
    std::reverse(list.begin(), list.end());
    return list;
}

void FindSearchHistory::removeHistory(const QString& text) {
    QSettings settings;
    QStringList list = readStored(settings);
    if (list.removeOne(text))
        writeStored(settings, list);
}
