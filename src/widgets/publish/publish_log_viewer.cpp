#include "widgets/publish/publish_log_viewer.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/private_file_mode.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "services/publish/publish_log_level_filter_repository.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/app_popup_menu.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/publish/log_text_view.h"
#include "widgets/publish/publish_icons.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

QString noSessionMessage() {
    return QCoreApplication::translate("PublishLogViewer", "No active preview session. Start preview first.");
}

QToolButton* barButton(const QString& objectName, const QIcon& icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    setAppButtonKind(button, AppButtonKind::Icon);
    button->setIconSize(QSize(18, 18));
    button->setIcon(icon);
    return button;
}

QCoro::Task<std::optional<QString>> saveWithDialog(QWidget* context, QString title, QString name,
                                                   QString extension) {
    QPointer<QFileDialog> dialog = new QFileDialog(context, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->setDefaultSuffix(extension);
    dialog->selectFile(name);
    Completer<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen](const QString& file) mutable { chosen.complete(file); });
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [chosen](int) mutable { chosen.complete(std::nullopt); });
    dialog->open();
    co_return co_await chosen.future();
}

QString fileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return QStringLiteral("log");
    return name.mid(dot + 1).toLower();
}

// The "Filter by level" entry of the log's more menu: it cannot be chosen itself, so the menu
// stays open while levels are toggled.
class LevelFilterGroup final : public QWidget {
public:
    LevelFilterGroup(QPointer<PublishLogEditor> editor, QWidget* parent = nullptr)
        : QWidget(parent), m_editor(std::move(editor)) {
        setObjectName(QStringLiteral("publishLogLevelFilter"));
        const AppTheme& theme = AppTheme::current();
        m_rowHeight = int(std::lround(DesktopCompactContext::popupMenuItemHeight(theme)));
        m_headingHeight = int(std::lround(
            PopupMenuMetrics::scaledLevelFilterGroupExtraHeight(DesktopCompactContext::uiUserScale(theme))));
        setMinimumWidth(180);
    }

    int preferredHeight() const { return m_headingHeight + 4 * m_rowHeight; }
    // The level of the row at `y`, if any.
    std::optional<PublishLogLevel> levelAt(int y) const {
        if (y < m_headingHeight)
            return std::nullopt;
        const int index = (y - m_headingHeight) / m_rowHeight;
        if (index < 0 || index >= 4)
            return std::nullopt;
        return PublishLogLevels::all()[index];
    }
    bool isChecked(PublishLogLevel level) const {
        return !m_editor || m_editor->enabledLevels().contains(level);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& theme = AppTheme::current();
        QPainter painter(this);
        const int padding = int(std::lround(DesktopCompactContext::popupMenuTextHorizontalPadding(theme)));
        QFont heading = theme.font(TextRole::LabelSmall);
        painter.setFont(heading);
        painter.setPen(theme.colors.onSurfaceVariant);
        painter.drawText(QRect(padding, 0, width() - 2 * padding, m_headingHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QCoreApplication::translate("PublishLogViewer", "Filter by level"));
        painter.setFont(theme.font(TextRole::BodyMedium));
        const int check = int(std::lround(DesktopCompactContext::popupMenuCheckIconSize(theme)));
        int y = m_headingHeight;
        for (PublishLogLevel level : PublishLogLevels::all()) {
            painter.setPen(theme.colors.onSurface);
            painter.drawText(QRect(padding, y, width() - 2 * padding, m_rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, PublishLogLevels::token(level));
            if (isChecked(level))
                painter.drawPixmap(width() - padding - check, y + (m_rowHeight - check) / 2,
                                   appIconPixmap(AppIconKind::check, check, theme.colors.primary,
                                                 devicePixelRatioF()));
            y += m_rowHeight;
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const std::optional<PublishLogLevel> level = levelAt(int(event->position().y()));
        if (level && m_editor && m_editor->toggleLogLevelFilter(*level))
            update();
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<PublishLogEditor> m_editor;
    int m_rowHeight = 32;
    int m_headingHeight = 28;
};

} // namespace

// ---- find bar ----

PublishPreviewLogFindBar::PublishPreviewLogFindBar(LogTextView* view, QWidget* parent)
    : QWidget(parent), m_view(view) {
    setObjectName(QStringLiteral("publishLogFindBar"));
    const AppTheme& theme = AppTheme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("publishLogFindField"));
    m_field->setMaximumWidth(300);
    m_field->installEventFilter(this);
    m_clear = barButton(QStringLiteral("publishLogFindClear"),
                        appIcon(AppIconKind::close, 16, &AppColorScheme::onSurfaceVariant), this);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->hide();
    m_label = new QLabel(QStringLiteral("0/0"), this);
    m_label->setObjectName(QStringLiteral("publishLogFindCount"));
    m_previous = barButton(QStringLiteral("publishLogFindPrevious"),
                           publishIcon(PublishIcon::arrowUp, &AppColorScheme::onSurface), this);
    m_next = barButton(QStringLiteral("publishLogFindNext"),
                       publishIcon(PublishIcon::arrowDown, &AppColorScheme::onSurface), this);
    for (QToolButton* button : {m_previous, m_next})
        button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_field, 1);
    row->addWidget(m_clear);
    row->addWidget(m_label);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addStretch(0);

    m_throttle = new QTimer(this);
    m_throttle->setSingleShot(true);
    m_throttle->setInterval(kSearchThrottleMs);
    connect(m_throttle, &QTimer::timeout, this, [this] { pushSearch(); });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& value) {
        m_clear->setVisible(!value.isEmpty());
        if (value.isEmpty()) {
            // Clearing is never delayed.
            m_throttle->stop();
            pushSearch();
        } else {
            m_throttle->start();
        }
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        m_throttle->stop();
        pushSearch();
        m_field->setFocus();
        if (!m_view->matches().empty())
            m_view->nextMatch();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_throttle->stop();
        m_field->clear();
        m_field->setFocus();
    });
    connect(m_previous, &QToolButton::clicked, this, [this] { navigate(false); });
    connect(m_next, &QToolButton::clicked, this, [this] { navigate(true); });
    connect(m_view, &LogTextView::findResultChanged, this, [this] { refresh(); });
    retranslateUi();
    refresh();
}

void PublishPreviewLogFindBar::retranslateUi() {
    m_field->setPlaceholderText(QCoreApplication::translate("PublishLogViewer", "Search…"));
    m_clear->setToolTip(QCoreApplication::translate("PublishLogViewer", "Clear"));
    m_previous->setToolTip(QCoreApplication::translate("PublishLogViewer", "Previous match"));
    m_next->setToolTip(QCoreApplication::translate("PublishLogViewer", "Next match"));
}

void PublishPreviewLogFindBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void PublishPreviewLogFindBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(AppTheme::current().colors.outlineVariant);
    painter.drawLine(0, 0, width(), 0);
}

bool PublishPreviewLogFindBar::isSearchActive() const {
    return !m_field->text().trimmed().isEmpty();
}

void PublishPreviewLogFindBar::pushSearch() {
    if (m_view->findPattern() != m_field->text())
        m_view->setFindPattern(m_field->text());
}

void PublishPreviewLogFindBar::navigate(bool next) {
    if (next)
        m_view->nextMatch();
    else
        m_view->previousMatch();
    m_view->revealCurrentMatch();
}

void PublishPreviewLogFindBar::refresh() {
    const auto& matches = m_view->matches();
    const std::optional<int> current = m_view->currentMatch();
    m_label->setText(matches.empty() || !current
                         ? QStringLiteral("0/0")
                         : QStringLiteral("%1/%2").arg(*current + 1).arg(matches.size()));
    m_previous->setEnabled(!matches.empty());
    m_next->setEnabled(!matches.empty());
}

bool PublishPreviewLogFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (m_field->text().isEmpty()) {
            // Left to the modal around the viewer.
            event->ignore();
            return false;
        }
        m_throttle->stop();
        m_field->clear();
        m_field->setFocus();
        AdaptiveModal::markEscapeDeferral();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- editor ----

PublishLogEditor::PublishLogEditor(ProviderContainer& container, Options options, QWidget* parent)
    : QWidget(parent), m_container(container), m_options(std::move(options)),
      m_currentLogPath(m_options.logPath) {
    setObjectName(QStringLiteral("PublishLogEditor"));
    PublishLogLevelFilterRepository& preferences = container.read(publishLogLevelFilterRepositoryProvider);
    m_enabledLevels = preferences.readCachedEnabledLevels();
    m_wordWrap = preferences.readCachedWordWrap();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new LogTextView(this);
    m_view->setWordWrap(m_wordWrap);
    column->addWidget(m_view, 1);
    m_findBar = new PublishPreviewLogFindBar(m_view, this);
    column->addWidget(m_findBar);

    // The stored choice replaces the cached one when they differ.
    const PublishLogLevelSet stored = preferences.loadEnabledLevels();
    if (!PublishLogLevels::sameSet(stored, m_enabledLevels))
        m_enabledLevels = stored;
    const bool wrap = preferences.loadWordWrap();
    if (wrap != m_wordWrap) {
        m_wordWrap = wrap;
        m_view->setWordWrap(wrap);
    }

    QPointer<PublishLogEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        auto run = [](QPointer<PublishLogEditor> editor) -> QCoro::Task<void> {
            auto read = editor->reloadFromDisk();
            co_await std::move(read);
            if (editor)
                editor->startTailing();
        };
        fireAndForget(run(self), QStringLiteral("[PublishLog] first read"));
    });
}

bool PublishLogEditor::isTailing() const {
    return m_tailTimer && m_tailTimer->isActive();
}

void PublishLogEditor::startTailing() {
    if (m_tailTimer || m_sessionEnded)
        return;
    m_tailTimer = new QTimer(this);
    m_tailTimer->setInterval(kTailIntervalMs);
    connect(m_tailTimer, &QTimer::timeout, this,
            [this] { fireAndForget(refresh(), QStringLiteral("[PublishLog] refresh")); });
    m_tailTimer->start();
}

QCoro::Task<std::optional<QString>> PublishLogEditor::resolveCurrentLogPath() {
    if (!m_options.resolveLogPath)
        co_return m_currentLogPath.isEmpty() ? m_options.logPath : m_currentLogPath;
    try {
        auto task = m_options.resolveLogPath();
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishLog] resolving the log path failed "), error);
        co_return std::nullopt;
    }
}

void PublishLogEditor::resetContent() {
    m_lines.clear();
    m_effective.clear();
    m_position = {};
}

QCoro::Task<void> PublishLogEditor::reloadFromDisk() {
    return readLog(true);
}

QCoro::Task<void> PublishLogEditor::refresh() {
    return readLog(false);
}

QCoro::Task<void> PublishLogEditor::readLog(bool fromStart) {
    // A slow read is never overtaken by the next tick; a full reload asked meanwhile runs
    // when it is done.
    if (m_reading) {
        m_reloadPending = m_reloadPending || fromStart;
        co_return;
    }
    if (!fromStart && m_sessionEnded)
        co_return;
    QPointer<PublishLogEditor> self(this);
    m_reading = true;
    auto resolve = resolveCurrentLogPath();
    const std::optional<QString> path = co_await std::move(resolve);
    if (!self)
        co_return;
    if (!path || path->isEmpty()) {
        m_reading = false;
        if (m_options.trackActiveSession)
            handleNoActiveSession();
        runPendingReload();
        co_return;
    }
    if (fromStart || *path != m_currentLogPath) {
        m_currentLogPath = *path;
        resetContent();
    }
    const PublishLogTail::Position position = m_position;
    const int maxLines = m_options.maxLines;
    const QString file = *path;
    auto read = [file, position, fromStart, maxLines] {
        return PublishLogTail::read(file, position, fromStart, maxLines);
    };
    const PublishLogTail::Result result = co_await QtConcurrent::run(read);
    if (!self)
        co_return;
    ++m_readCount;
    m_reading = false;
    apply(result, fromStart);
    runPendingReload();
}

void PublishLogEditor::runPendingReload() {
    if (!m_reloadPending)
        return;
    m_reloadPending = false;
    fireAndForget(readLog(true), QStringLiteral("[PublishLog] reload from disk"));
}

void PublishLogEditor::apply(const PublishLogTail::Result& result, bool fullRead) {
    using Kind = PublishLogTail::Result::Kind;
    switch (result.kind) {
    case Kind::missing:
        if (fullRead)
            applyLinesToEditor(false);
        return;
    case Kind::unchanged:
        return;
    case Kind::failed:
        appLog().error(QStringLiteral("[PublishLog] reading the log failed path=") +
                       m_currentLogPath + QStringLiteral(" ") + result.error);
        return;
    case Kind::replaced:
        m_position = result.position;
        m_lines = result.lines;
        rebuildEffective(0);
        break;
    case Kind::appended: {
        m_position = result.position;
        if (result.lines.isEmpty())
            return;
        qsizetype from = m_lines.size();
        if (!m_lines.isEmpty()) {
            // The last kept line may have grown since it was read.
            from = m_lines.size() - 1;
            m_lines.last() = result.lines.first();
            m_lines.append(result.lines.mid(1));
        } else {
            m_lines = result.lines;
        }
        const qsizetype overflow = m_lines.size() - m_options.maxLines;
        if (overflow > 0) {
            m_lines.erase(m_lines.begin(), m_lines.begin() + overflow);
            m_effective.erase(m_effective.begin(),
                              m_effective.begin() + std::min(overflow, m_effective.size()));
            from = std::max<qsizetype>(0, from - overflow);
        }
        rebuildEffective(from);
        break;
    }
    }
    applyLinesToEditor(fullRead || !m_findBar->isSearchActive());
}

void PublishLogEditor::rebuildEffective(qsizetype from) {
    m_effective.resize(from);
    std::optional<PublishLogLevel> last = from > 0 ? m_effective[from - 1] : std::nullopt;
    m_effective.reserve(m_lines.size());
    for (qsizetype i = from; i < m_lines.size(); ++i) {
        if (const auto own = PublishLogLevels::parseLine(m_lines[i]))
            last = own;
        m_effective.append(last);
    }
}

void PublishLogEditor::applyLinesToEditor(bool scrollToEnd) {
    if (PublishLogLevels::isAll(m_enabledLevels)) {
        m_view->setLines(m_lines, scrollToEnd);
    } else {
        QStringList visible;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const std::optional<PublishLogLevel>& level = m_effective[i];
            if (!level || m_enabledLevels.contains(*level))
                visible.append(m_lines[i]);
        }
        m_view->setLines(visible, scrollToEnd);
    }
    Q_EMIT contentChanged();
}

void PublishLogEditor::handleNoActiveSession() {
    m_sessionEnded = true;
    if (m_tailTimer)
        m_tailTimer->stop();
    QPointer<PublishLogEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_options.onNoActiveSession)
            self->m_options.onNoActiveSession();
    });
}

void PublishLogEditor::toggleSoftWrap() {
    m_wordWrap = !m_wordWrap;
    m_view->setWordWrap(m_wordWrap);
    m_container.read(publishLogLevelFilterRepositoryProvider).saveWordWrap(m_wordWrap);
}

std::optional<PublishLogCopyScope> PublishLogEditor::copyText() {
    if (m_view->hasSelection()) {
        const QString selected = m_view->selectedText();
        if (!selected.isEmpty()) {
            QApplication::clipboard()->setText(selected);
            return PublishLogCopyScope::selected;
        }
    }
    const QString all = m_view->text();
    if (all.isEmpty())
        return std::nullopt;
    QApplication::clipboard()->setText(all);
    return PublishLogCopyScope::full;
}

QString PublishLogEditor::sanitizeDownloadBaseName(const QString& name) {
    QString base = name.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("publish-log");
    for (QChar& c : base)
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    base = base.left(80);
    if (!base.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
        base += QStringLiteral(".log");
    return base;
}

QString PublishLogEditor::suggestDownloadFileName(const QString& path, const QString& fallbackName) {
    // The platform's own last path element; a path ending in a separator has none.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? sanitizeDownloadBaseName(fallbackName) : name;
}

QCoro::Task<std::optional<PublishLogFilePayload>>
PublishLogEditor::readLogFileForDownload(QString fallbackName) {
    QPointer<PublishLogEditor> self(this);
    auto resolve = resolveCurrentLogPath();
    const std::optional<QString> path = co_await std::move(resolve);
    if (!self || !path || path->isEmpty())
        co_return std::nullopt;
    const QString file = *path;
    auto read = [file]() -> std::optional<QByteArray> {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        return in.readAll();
    };
    const std::optional<QByteArray> bytes = co_await QtConcurrent::run(read);
    if (!bytes) {
        if (QFileInfo::exists(file))
            appLog().error(QStringLiteral("[PublishLog] reading the log file failed path=") + file);
        co_return std::nullopt;
    }
    co_return PublishLogFilePayload{*bytes, suggestDownloadFileName(file, fallbackName)};
}

void PublishLogEditor::scheduleScrollToEnd() {
    QPointer<PublishLogEditor> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_view->scrollToEnd();
    });
}

bool PublishLogEditor::toggleLogLevelFilter(PublishLogLevel level) {
    PublishLogLevelSet next = m_enabledLevels;
    if (!next.contains(level)) {
        next.append(level);
    } else {
        // At least one level always stays enabled.
        if (next.size() == 1)
            return false;
        next.removeAll(level);
    }
    PublishLogLevelSet ordered;
    for (PublishLogLevel l : PublishLogLevels::all())
        if (next.contains(l))
            ordered << l;
    m_enabledLevels = ordered;
    applyLinesToEditor(false);
    m_container.read(publishLogLevelFilterRepositoryProvider).saveEnabledLevels(m_enabledLevels);
    return true;
}

// ---- page ----

PublishLogViewerPage::PublishLogViewerPage(ProviderContainer& container, PublishLogViewer::Args args,
                                           QWidget* parent)
    : QWidget(parent), m_container(container), m_args(std::move(args)) {
    setObjectName(QStringLiteral("PublishLogViewerPage"));
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<PublishLogViewerPage> self(this);
    PublishLogEditor::Options options;
    options.logPath = m_args.logPath;
    if (m_args.live)
        options.resolveLogPath = m_args.resolveLogPath;
    options.trackActiveSession = m_args.trackActiveSession;
    options.onNoActiveSession = [self] {
        if (!self)
            return;
        if (self->m_args.onNoActiveSession)
            self->m_args.onNoActiveSession();
        if (self)
            self->dismiss();
    };
    m_editor = new PublishLogEditor(container, std::move(options), this);
    column->addWidget(m_editor);

    m_copy = barButton(QStringLiteral("publishLogCopy"),
                       appIcon(AppIconKind::copy, 18, &AppColorScheme::onSurface), this);
    m_copy->setToolTip(QCoreApplication::translate("PublishLogViewer", "Copy"));
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    m_more = barButton(QStringLiteral("publishLogMore"),
                       publishIcon(PublishIcon::moreVert, &AppColorScheme::onSurface), this);
    m_more->setToolTip(QCoreApplication::translate("PublishLogViewer", "More Actions"));
    connect(m_more, &QToolButton::clicked, this, [this] { openMoreMenu(); });
    auto* close = AdaptiveModalScaffold::closeButton(this, QCoreApplication::translate("PublishLogViewer", "Close"));
    close->setObjectName(QStringLiteral("publishLogClose"));
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    m_close = close;
}

QList<QWidget*> PublishLogViewerPage::headerActions() const {
    return {m_copy, m_more, m_close};
}

void PublishLogViewerPage::dismiss() {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
}

void PublishLogViewerPage::copy() {
    const std::optional<PublishLogCopyScope> scope = m_editor->copyText();
    if (!scope)
        showToast(QCoreApplication::translate("PublishLogViewer", "No content to copy"), ToastType::Info);
    else if (*scope == PublishLogCopyScope::selected)
        showToast(QCoreApplication::translate("PublishLogViewer", "Selected text copied"), ToastType::Success);
    else
        showToast(QCoreApplication::translate("PublishLogViewer", "Full text copied"), ToastType::Success);
}

QMenu* PublishLogViewerPage::buildMoreMenu() {
    const AppTheme& theme = AppTheme::current();
    const ThemeColor onSurface = &AppColorScheme::onSurface;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("publishLogMoreMenu"));
    applyAppPopupMenuStyle(menu);
    enum Item { wrap, scrollToEnd, refresh, download };
    menu->addAction(buildIconTextMenuItem(menu, publishIcon(PublishIcon::wrapText, onSurface), QCoreApplication::translate("PublishLogViewer", "Toggle word wrap"), int(wrap)));
    menu->addAction(buildIconTextMenuItem(menu, publishIcon(PublishIcon::alignBottom, onSurface), QCoreApplication::translate("PublishLogViewer", "Scroll to bottom"),
                          int(scrollToEnd)));
    menu->addAction(buildIconTextMenuItem(menu, publishIcon(PublishIcon::refresh, onSurface), QCoreApplication::translate("PublishLogViewer", "Reload from disk"),
                          int(refresh)));
    menu->addAction(buildIconTextMenuItem(menu, publishIcon(PublishIcon::download, onSurface), QCoreApplication::translate("PublishLogViewer", "Download log file"),
                          int(download)));
    menu->addSeparator();
    auto* group = new LevelFilterGroup(m_editor);
    menu->addAction(new AppPopupMenuWidgetEntry(group, group->preferredHeight(), menu));
    QPointer<PublishLogViewerPage> self(this);
    connect(menu, &QMenu::triggered, this, [self](QAction* action) {
        if (!self || !action->data().isValid())
            return;
        PublishLogEditor* editor = self->m_editor;
        switch (action->data().toInt()) {
        case wrap:
            editor->toggleSoftWrap();
            break;
        case scrollToEnd:
            editor->scheduleScrollToEnd();
            break;
        case refresh:
            fireAndForget(editor->reloadFromDisk(),
                          QStringLiteral("[PublishLog] reload from disk"));
            break;
        case download:
            fireAndForget(self->downloadLogFile(), QStringLiteral("[PublishLog] download log"));
            break;
        }
    });
    return menu;
}

void PublishLogViewerPage::openMoreMenu() {
    if (m_menu)
        m_menu->deleteLater();
    m_menu = buildMoreMenu();
    popupMenuAt(m_menu, m_more);
}

QCoro::Task<void> PublishLogViewerPage::downloadLogFile() {
    QPointer<PublishLogViewerPage> self(this);
    try {
        auto read = m_editor->readLogFileForDownload(m_args.title);
        const std::optional<PublishLogFilePayload> payload = co_await std::move(read);
        if (!self)
            co_return;
        if (!payload) {
            showToast(QCoreApplication::translate("PublishLogViewer", "Log file not found on disk."), ToastType::Error);
            co_return;
        }
        const PublishLogViewer::SaveDialog& dialog =
            m_container.read(publishLogSaveTargetProvider).ask;
        auto ask = (dialog ? dialog : PublishLogViewer::SaveDialog(&saveWithDialog))(this, QCoreApplication::translate("PublishLogViewer", "Choose export destination"), payload->fileName,
                                fileExtension(payload->fileName));
        const std::optional<QString> target = co_await std::move(ask);
        if (!self)
            co_return;
        if (!target || target->isEmpty()) {
            showToast(QCoreApplication::translate("PublishLogViewer", "Save cancelled"), ToastType::Info);
            co_return;
        }
        QSaveFile out(*target);
        if (!out.open(QIODevice::WriteOnly) || out.write(payload->bytes) != payload->bytes.size() ||
            !PrivateFileMode::commitUserFile(out))
            throw StateError(out.errorString());
        showToast(payload->fileName + QCoreApplication::translate("PublishLogViewer", " saved successfully"), ToastType::Success);
    } catch (const std::exception& error) {
        if (self)
            showToast(QCoreApplication::translate("PublishLogViewer", "Save failed: ") + errorText(error), ToastType::Error);
    }
}

// ---- entry points ----

QCoro::Task<void> PublishLogViewer::show(QWidget* context, ProviderContainer& container, Args args) {
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return;
    ProviderContainer* owner = &container;
    AdaptiveModal::RouteGenerator generator = [owner, args](const QString& name,
                                                            const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* page = new PublishLogViewerPage(*owner, args);
        AdaptiveModalScaffold::Options options;
        options.trailing = page->headerActions();
        options.bodyPadding = QMargins();
        options.expandBody = true;
        return new AdaptiveModalScaffold(args.title, page, options);
    };
    AdaptiveModal::Options options;
    options.size = AdaptiveModalSize::large;
    options.narrowPresentation = AdaptiveModalNarrowPresentation::fullScreen;
    if (args.previewSurface)
        options.surfaceId = AppModalSurfaceId::publishPreviewLogs;
    try {
        if (options.surfaceId) {
            auto shown = showModalAsOpenSurface(caller, container, QStringLiteral("/"), generator,
                                                options);
            co_await std::move(shown);
        } else {
            auto shown =
                AdaptiveModal::show(caller, container, QStringLiteral("/"), generator, options);
            co_await std::move(shown);
        }
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishLog] showing the log failed "), error);
        if (caller)
            showToast(noSessionMessage(), ToastType::Info);
    }
}

QCoro::Task<void> PublishLogViewer::showPreviewSession(QWidget* context, ProviderContainer& container) {
    QPointer<QWidget> caller(context);
    try {
        PublishSiteListNotifier& sites = container.read(publishSiteListProvider);
        QPointer<PublishSiteListNotifier> sitesRef(&sites);
        auto ask = sites.previewLogPath();
        const std::optional<QString> path = co_await std::move(ask);
        if (!caller)
            co_return;
        if (!path || path->isEmpty()) {
            showToast(noSessionMessage(), ToastType::Info);
            co_return;
        }
        Args args;
        args.logPath = *path;
        args.title = QCoreApplication::translate("PublishLogViewer", "Preview logs");
        args.live = true;
        args.resolveLogPath = [sitesRef]() -> QCoro::Task<std::optional<QString>> {
            if (!sitesRef)
                co_return std::nullopt;
            auto task = sitesRef->previewLogPath();
            co_return co_await std::move(task);
        };
        args.trackActiveSession = true;
        args.onNoActiveSession = [caller] {
            if (caller)
                showToast(noSessionMessage(), ToastType::Info);
        };
        args.previewSurface = true;
        auto shown = show(caller, container, std::move(args));
        co_await std::move(shown);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishLog] opening the preview log failed "), error);
    }
}

QCoro::Task<void> PublishLogViewer::showExportSession(QWidget* context, ProviderContainer& container,
                                                      bool running, QString logPath, QString title) {
    Args args;
    args.logPath = logPath;
    args.title = title;
    args.live = running;
    if (running) {
        QPointer<PublishSiteListNotifier> sites(&container.read(publishSiteListProvider));
        args.resolveLogPath = [sites]() -> QCoro::Task<std::optional<QString>> {
            if (!sites)
                co_return std::nullopt;
            auto task = sites->exportLogPath();
            co_return co_await std::move(task);
        };
    }
    auto shown = show(context, container, std::move(args));
    co_await std::move(shown);
}
