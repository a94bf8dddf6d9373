#include "providers/desktop_layout_notifier.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/preference_writer.h"

#include <QPointer>
#include <QSettings>

#include <cmath>

namespace {

struct WidthKey {
    const char* key;
    const char* label;
    double DesktopLayoutState::*field;
    double min;
    double max;
};

const WidthKey kWidths[] = {
    {"desktop_navigation_width_v1", "navigation_width", &DesktopLayoutState::navigationWidth,
     DesktopLayoutState::kNavigationMin, DesktopLayoutState::kNavigationMax},
    {"desktop_note_list_width_v1", "note_list_width", &DesktopLayoutState::noteListWidth,
     DesktopLayoutState::kNoteListMin, DesktopLayoutState::kNoteListMax},
    {"desktop_properties_width_v1", "properties_width", &DesktopLayoutState::propertiesWidth,
     DesktopLayoutState::kPropertiesMin, DesktopLayoutState::kPropertiesMax},
    {"desktop_preview_width_v1", "preview_width", &DesktopLayoutState::previewWidth,
     DesktopLayoutState::kPreviewMin, DesktopLayoutState::kPreviewMax},
};

struct FlagKey {
    const char* key;
    const char* label;
    bool DesktopLayoutState::*field;
};

const FlagKey kFlags[] = {
    {"desktop_is_navigation_open_v1", "navigation_open", &DesktopLayoutState::isNavigationOpen},
    {"desktop_is_properties_open_v1", "properties_open", &DesktopLayoutState::isPropertiesOpen},
    {"desktop_is_preview_open_v1", "preview_open", &DesktopLayoutState::isPreviewOpen},
};

// Throws when the store did not take a preference.
void requireStored(bool stored)
{
    if (!stored)
        throw StateError(QStringLiteral("preferences not writable"));
}

} // namespace

DesktopLayoutNotifier::DesktopLayoutNotifier() = default;

QCoro::Task<void> DesktopLayoutNotifier::bootstrap()
{
    QPointer<DesktopLayoutNotifier> self(this);
    DesktopLayoutState loaded = co_await loadPersistedState();
    if (self)
        self->setState(std::move(loaded));
}

QCoro::Task<DesktopLayoutState> DesktopLayoutNotifier::loadPersistedState()
{
    try {
        QSettings settings;
        if (settings.status() != QSettings::NoError)
            throw StateError(QStringLiteral("preferences unreadable (status %1)").arg(settings.status()));
        DesktopLayoutState state;
        for (const auto& w : kWidths) {
            const QVariant stored = readPreference(settings, QLatin1String(w.key));
            double value = state.*w.field;
            if (stored.isValid()) {
                bool ok = false;
                value = stored.toDouble(&ok);
                if (!ok || !std::isfinite(value))
                    throw FormatError(QStringLiteral("%1 is not a number").arg(QLatin1String(w.key)));
            }
            state.*w.field = std::clamp(value, w.min, w.max);
        }
        for (const auto& f : kFlags) {
            const QVariant stored = readPreference(settings, QLatin1String(f.key));
            if (!stored.isValid())
                continue;
            const QString text = stored.toString();
            if (text != QLatin1String("true") && text != QLatin1String("false"))
                throw FormatError(QStringLiteral("%1 is not a boolean").arg(QLatin1String(f.key)));
            state.*f.field = text == QLatin1String("true");
        }
        state.listTab = DesktopListTab::notes;
        co_return state;
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("reading the desktop layout failed: "), e);
        co_return DesktopLayoutState{};
    }
}

QCoro::Task<void> DesktopLayoutNotifier::setWidth(Width which, double width)
{
    const WidthKey& w = kWidths[int(which)];
    const double clamped = std::clamp(width, w.min, w.max);
    if (std::abs(clamped - state().*w.field) < 0.5)
        co_return;
    DesktopLayoutState next = state();
    next.*w.field = clamped;
    setState(next);
    try {
        // Off the interface thread: a layout change must not wait for the disk.
        auto write = writePreference(QString::fromLatin1(w.key), QVariant(clamped));
        requireStored(co_await std::move(write));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("saving the desktop layout snapshot failed: ") +
                           QLatin1String(w.label) + QStringLiteral(": ") + errorText(e),
                       errorStackTrace(e));
    }
}

QCoro::Task<void> DesktopLayoutNotifier::setFlag(Flag which, bool value)
{
    const FlagKey& f = kFlags[int(which)];
    if (state().*f.field == value)
        co_return;
    DesktopLayoutState next = state();
    next.*f.field = value;
    setState(next);
    try {
        auto write = writePreference(QString::fromLatin1(f.key), QVariant(value));
        requireStored(co_await std::move(write));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("saving the desktop layout switch failed: ") +
                           QLatin1String(f.label) + QStringLiteral(": ") + errorText(e),
                       errorStackTrace(e));
    }
}

QCoro::Task<void> DesktopLayoutNotifier::setNavigationWidth(double width)
{
    return setWidth(Width::navigation, width);
}

QCoro::Task<void> DesktopLayoutNotifier::setNoteListWidth(double width)
{
    return setWidth(Width::noteList, width);
}

QCoro::Task<void> DesktopLayoutNotifier::setPropertiesWidth(double width)
{
    return setWidth(Width::properties, width);
}

QCoro::Task<void> DesktopLayoutNotifier::setPreviewWidth(double width)
{
    return setWidth(Width::preview, width);
}

QCoro::Task<void> DesktopLayoutNotifier::setNavigationOpen(bool open)
{
    return setFlag(Flag::navigation, open);
}

QCoro::Task<void> DesktopLayoutNotifier::setPropertiesOpen(bool open)
{
    return setFlag(Flag::properties, open);
}

QCoro::Task<void> DesktopLayoutNotifier::setPreviewOpen(bool open)
{
    return setFlag(Flag::preview, open);
}

void DesktopLayoutNotifier::setListTab(DesktopListTab tab)
{
    if (state().listTab != tab)
        setState(state().copyWith({.listTab = tab}));
}

void DesktopLayoutNotifier::ensureNotesTabBeforeNavigation()
{
    setListTab(DesktopListTab::notes);
}
