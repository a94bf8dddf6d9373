/*
 * Shows a list of commands in a stack of three pages: a progress ring, a message and the list
 * itself. The first show event starts a load, and its outcome picks the page: the error, a hint
 * that there is nothing yet, or the rows. The rows keep no state of their own, so expanding a
 * description changes a set of ids in the panel and builds the whole list anew. Tapping a row
 * hands the command's key to the callback given at construction.
 */
#include "widgets/editor/keyboard_toolbar/note_user_commands_panel.h"

#include "l10n/app_localizations.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "services/app_documents.h"
#include "services/repositories/commands_repository.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>

namespace {

// The description under a command's name: one elided line, or all of it when expanded; the
// chevron is there only when one line is not enough.
class DescriptionRow final : public QWidget {
public:
    // Whether the text is expanded is fixed for the life of the row. The chevron only reports the
    // click through onToggle, and the owner answers by building a new row in the other state.
    DescriptionRow(QString text, bool expanded, std::function<void()> onToggle, QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_expanded(expanded) {
        setObjectName(QStringLiteral("userCommandDescription"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(expanded);
        // Ignored keeps the text's own width out of the layout, so a long description cannot widen
        // the row and the label takes whatever width is left.
        m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setThemeColor(m_label, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
        layout->addWidget(m_label, 1);
        m_toggle = new QToolButton(this);
        m_toggle->setObjectName(QStringLiteral("userCommandExpandToggle"));
        m_toggle->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
        m_toggle->setAutoRaise(true);
        m_toggle->setFocusPolicy(Qt::NoFocus);
        m_toggle->setFixedSize(24, 24);
        QObject::connect(m_toggle, &QToolButton::clicked, this, std::move(onToggle));
        layout->addWidget(m_toggle, 0, Qt::AlignTop);
        // Both children must exist by now, since relayout writes to the label and the chevron.
        relayout();
    }

    // isHidden tells whether the chevron itself was hidden, so the answer holds even while the
    // panel around it is not on screen.
    bool hasToggle() const { return !m_toggle->isHidden(); }
    QString shownText() const { return m_label->text(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    // Decides again for each width whether one line is enough. The chevron stays for a long text
    // that is already expanded, so that it can be collapsed again.
    void relayout() {
        const QFontMetrics metrics(m_label->font());
        // A row without a width yet is taken as 10000 pixels wide, which keeps the chevron away
        // from ordinary texts until resizeEvent brings the real width.
        const int full = width() > 0 ? width() : 10000;
        // The text is measured against the whole row, not the room beside the chevron. In a row of
        // 300 pixels a text of 280 is shown whole without a chevron, while one of 420 overflows
        // and is elided to 300 - 24 - 4 = 272.
        const bool overflows = metrics.horizontalAdvance(m_text) > full;
        m_toggle->setVisible(overflows);
        // The 4 is the layout's spacing and must change with it. In a row narrower than 28 pixels
        // the result is negative, hence the clamp to 0 below.
        const int room = overflows ? full - m_toggle->width() - 4 : full;
        m_label->setText(m_expanded || !overflows
                             ? m_text
                             : metrics.elidedText(m_text, Qt::ElideRight, std::max(0, room)));
    }

    QString m_text;
    bool m_expanded;
    QLabel* m_label;
    QToolButton* m_toggle;
};

class CommandRow final : public QFrame {
public:
    CommandRow(std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Runs the tap on release, and only if the left button is let go inside the row, so dragging
    // off the row cancels it. The chevron is a button that accepts its own clicks, so expanding a
    // description does not also run the command.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

NoteUserCommandsPanel::NoteUserCommandsPanel(Loader loader, RunCommand onRunCommand,
                                             QWidget* parent)
    : QWidget(parent), m_loader(std::move(loader)), m_onRunCommand(std::move(onRunCommand)) {
    setObjectName(QStringLiteral("NoteUserCommandsPanel"));
    m_stack = new QStackedLayout(this);
    m_progress = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progress);
    auto* ring = new ProgressRing(20, 2, m_progress);
    ring->setObjectName(QStringLiteral("userCommandsProgress"));
    progressLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("userCommandsMessage"));
    // m_message is held as a plain QWidget pointer, so the casts here and in showMessage rely on
    // it being created as a QLabel.
    static_cast<QLabel*>(m_message)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel*>(m_message)->setWordWrap(true);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("userCommandsList"));
    // The list takes the width of the viewport. With the horizontal scroll bar off, long names and
    // descriptions have to shorten instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_progress);
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_scroll);
    m_stack->setCurrentWidget(m_progress);
}

QString NoteUserCommandsPanel::failureText(const QString& error) {
    return tr("Failed to load user commands: %1").arg(error);
}

QString NoteUserCommandsPanel::emptyText() {
    return tr("No user commands yet. You can add your own in Settings.");
}

QString NoteUserCommandsPanel::buildLangCode(const QWidget* context) {
    const AppLocalizations* l10n = AppLocalizations::of(context);
    // Without localizations for the widget the default QLocale decides the language.
    const AppLocale locale = l10n ? l10n->locale() : AppLocale::fromQLocale(QLocale());
    QString code = locale.languageCode;
    if (!locale.countryCode.isEmpty())
        code += QLatin1Char('-') + locale.countryCode;
    return code;
}

// The loader keeps a reference to the container, which must therefore outlive it. The language
// code is taken by value so that it stays alive in the coroutine while the list is awaited.
NoteUserCommandsPanel::Loader NoteUserCommandsPanel::coreLoader(ProviderContainer& container) {
    return [&container](QString langCode) -> QCoro::Task<QList<CommandOne>> {
        QString documents =
            container.read(coreLibraryBootstrapProvider).state().documentsPath.value_or(QString());
        // Covers both a bootstrap state without a path and one whose path is empty.
        if (documents.isEmpty())
            documents = getAppDocumentsDirectory();
        co_return co_await container.read(commandsRepositoryProvider).list(documents, langCode);
    };
}

void NoteUserCommandsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        // Set before the load starts, because the panel may be hidden and shown again while it
        // runs. Nothing resets it, so a failure message also stays until a new panel is made.
        m_loadStarted = true;
        fireAndForget(load(), QStringLiteral("[USER_CMD] list for the keyboard toolbar"));
    }
}

QCoro::Task<void> NoteUserCommandsPanel::load() {
    // The panel can be destroyed while the loader is awaited. After the co_await no member may be
    // touched until this pointer has been checked.
    QPointer<NoteUserCommandsPanel> self(this);
    const QString code = buildLangCode(this);
    appLog().debug(QStringLiteral("langCode: ") + code);
    std::optional<QString> failure;
    QList<CommandOne> commands;
    try {
        commands = co_await m_loader(code);
    } catch (const std::exception& e) {
        // The failure is only noted in a local here; showing it has to wait for the check that the
        // panel still exists.
        failure = errorText(e);
    }
    if (!self)
        co_return;
    if (failure) {
        const QString text = failureText(*failure);
        appLog().debug(text);
        showMessage(text, AppTheme::current().colors.error);
    } else if (commands.isEmpty()) {
        showMessage(emptyText(), AppTheme::current().colors.onSurfaceVariant);
    } else {
        m_commands = std::move(commands);
        showCommands();
    }
}

void NoteUserCommandsPanel::showMessage(const QString& text, const QColor& color) {
    auto* label = static_cast<QLabel*>(m_message);
    label->setText(text);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    m_stack->setCurrentWidget(m_message);
}

// Flips one description between one line and full text. QSet::remove returns true when the id was
// there, so an expanded id is dropped and any other is added.
void NoteUserCommandsPanel::toggleExpanded(const QString& id) {
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    // Read before the rebuild, which replaces the scrolled widget, and put back afterwards so that
    // the list does not jump to the top.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    showCommands();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds every row from m_commands and m_expanded and swaps the result in for the old list. A
// change to either shows only after this has run again.
void NoteUserCommandsPanel::showCommands() {
    const AppColorScheme& colors = AppTheme::current().colors;
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    for (int i = 0; i < m_commands.size(); ++i) {
        const CommandOne& command = m_commands[i];
        // The callbacks copy the key and the id, as they live on after the loop's reference to the
        // command is gone.
        auto* row = new CommandRow(
            [this, key = command.command] {
                if (m_onRunCommand)
                    m_onRunCommand(this, key);
            },
            list);
        row->setObjectName(QStringLiteral("userCommandRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        rowLayout->setSpacing(10);
        auto* badge = new QLabel(QString::number(i + 1), row);
        badge->setObjectName(QStringLiteral("userCommandBadge"));
        badge->setAlignment(Qt::AlignCenter);
        // The radius of 12 in the style sheet is half of this size, which makes the badge a
        // circle; change them together.
        badge->setFixedSize(24, 24);
        badge->setStyleSheet(QStringLiteral("border-radius: 12px; background: %1; color: %2;")
                                 .arg(colors.primaryContainer.name(),
                                      colors.onPrimaryContainer.name()));
        rowLayout->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // One line: a name wider than the row ends in an ellipsis.
        auto* name = new ElidedLabel(row);
        name->setObjectName(QStringLiteral("userCommandName"));
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setText(command.name);
        texts->addWidget(name);
        // A description of nothing but spaces is trimmed to empty and gets no row.
        const QString description = command.description.value_or(QString()).trimmed();
        // Expansion goes by the command's id, while a tap runs its key, so entries sharing an id
        // would open and close together.
        if (!description.isEmpty())
            texts->addWidget(new DescriptionRow(description, m_expanded.contains(command.id),
                                                [this, id = command.id] { toggleExpanded(id); },
                                                row));
        rowLayout->addLayout(texts, 1);
        layout->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    layout->addStretch(1);
    // takeWidget gives the old list back to the caller, who must delete it. The first time there
    // is none, and deleting null does nothing. setWidget then takes ownership of the new list,
    // which was made without a parent.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(list);
    m_stack->setCurrentWidget(m_scroll);
}
