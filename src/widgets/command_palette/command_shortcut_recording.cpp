/*
 * Records a new key chord for one command: a popup takes the keys, and an overlay covering the
 * host stores the result. Key presses replace a pending chord, Enter checks it and passes it
 * through a callback to the overlay, which writes it to the bindings table in a coroutine. Success
 * closes the overlay; a conflict or a failed write leaves it open for another try. The recording
 * flag in the container is on from the overlay's construction until close(), or until the
 * destructor if close() never ran, and keeps the command shortcuts from taking the keys meanwhile.
 */
#include "widgets/command_palette/command_shortcut_recording.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/command_shortcut_providers.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kLogTag = QStringLiteral("[Shortcuts] ");

} // namespace

// ---- popup --------------------------------------------------------------------------------------

CommandShortcutRecordingPopup::CommandShortcutRecordingPopup(const QString& commandTitle,
                                                             bool hasDefault, Callbacks callbacks,
                                                             QWidget* parent)
    : QFrame(parent), m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("CommandShortcutRecordingPopup"));
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    // Titles of user commands come from their files: never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(commandTitle);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setVisible(!commandTitle.isEmpty());
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_instruction = new QLabel(this);
    m_instruction->setAlignment(Qt::AlignCenter);
    m_instruction->setWordWrap(true);
    m_preview = new QLabel(QStringLiteral(" "), this);
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setObjectName(QStringLiteral("ChordPreview"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(40);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("ChordError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->hide();
    QFont small = m_error->font();
    small = scaledFont(small, 0.85);
    m_error->setFont(small);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_restoreDefault = new QPushButton(this);
    m_restoreDefault->setFlat(true);
    // Neither button may take the keyboard focus: a click would otherwise move it off the popup,
    // and the next keys would go to the button instead of the recorder.
    m_restoreDefault->setFocusPolicy(Qt::NoFocus);
    m_restoreDefault->setEnabled(hasDefault);
    m_cancel = new QPushButton(this);
    m_cancel->setFlat(true);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(m_restoreDefault);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    connect(m_restoreDefault, &QPushButton::clicked, this, [this] {
        if (m_callbacks.restoreDefault)
            m_callbacks.restoreDefault();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_callbacks.cancel)
            m_callbacks.cancel();
    });

    layout->addWidget(m_title);
    layout->addWidget(m_instruction);
    layout->addWidget(m_preview);
    layout->addWidget(m_error);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    applyTexts();
    applyStyle();
}

// Wrapped labels have no height of their own until a width is given, so the layout is asked for
// its height at kWidth. fitToHost gives the popup exactly this size.
QSize CommandShortcutRecordingPopup::sizeHint() const {
    return {kWidth, layout()->heightForWidth(kWidth)};
}

void CommandShortcutRecordingPopup::setHasDefault(bool hasDefault) {
    m_restoreDefault->setEnabled(hasDefault);
}

// Runs again on a language change, so the fixed texts belong here rather than in the constructor.
// The title comes from the caller and is left alone.
void CommandShortcutRecordingPopup::applyTexts() {
    m_instruction->setText(tr("Press the desired key combination, then press Enter."));
    m_restoreDefault->setText(tr("Restore default"));
    m_cancel->setText(tr("Cancel"));
}

// The colours depend on the theme and on whether m_errorText is empty, so callers must set or
// clear that text before calling this.
void CommandShortcutRecordingPopup::applyStyle() {
    const AppColorScheme& colors = AppTheme::current().colors;
    const bool failed = !m_errorText.isEmpty();
    const QColor border = failed ? colors.error : colors.outline;
    const QColor fill = failed ? colors.errorContainer : colors.surfaceContainerHighest;
    const QColor text = failed ? colors.onErrorContainer : colors.onSurface;
    const QString sheet =
        QStringLiteral("#CommandShortcutRecordingPopup { background: %1; border-radius: 12px; }"
                       "#ChordPreview { border: 1px solid %2; border-radius: 8px; "
                       "background: %3; color: %4; font-size: 16px; }"
                       "#ChordError { color: %5; }")
            .arg(colors.surfaceContainerHigh.name(), border.name(), fill.name(), text.name(),
                 colors.error.name());
    // A style sheet change sends a palette change, which comes back here.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void CommandShortcutRecordingPopup::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
        // The error text is kept as an already translated string, so it has to be built again in
        // the new language.
        if (!m_errorText.isEmpty())
            showInvalidChordError();
    } else if (event->type() == QEvent::PaletteChange) {
        applyStyle();
    }
}

void CommandShortcutRecordingPopup::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    QPointer<CommandShortcutRecordingPopup> self(this);
    // Asks once more on the next pass of the event loop, so the popup ends up with the focus even
    // if something else takes it while the show is still being handled.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->setFocus(Qt::OtherFocusReason);
    });
}

// Keys are handled here and not in keyPressEvent because QWidget::event uses Tab and Backtab to
// move the focus before keyPressEvent would see them.
bool CommandShortcutRecordingPopup::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key is the recorder's: no widget or application shortcut may take it.
        event->accept();
        return true;
    case QEvent::KeyPress:
        return onKeyEvent(static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A release changes the held keys but not the pending chord, so the user can let go of
        // everything and then press Enter to confirm.
        m_held.release(*key);
        key->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
        // A click inside the popup is not a click on the scrim.
        event->accept();
        return true;
    case QEvent::FocusOut:
        // Keys released elsewhere are never heard of; start afresh.
        m_held.clear();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

bool CommandShortcutRecordingPopup::onKeyEvent(QKeyEvent* event) {
    event->accept();
    // Swallowed so that holding Enter does not confirm, and so store, the same chord over and
    // over.
    if (event->isAutoRepeat())
        return true;
    // Just the key is compared, not its modifiers: Ctrl+Enter confirms and Shift+Escape cancels,
    // so chords built on these keys cannot be recorded here.
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        if (m_callbacks.cancel)
            m_callbacks.cancel();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        confirmIfValid();
        return true;
    }
    if (const auto chord = ChordParser::chordFromKeyDownEvent(*event, m_held))
        updatePreview(*chord);
    return true;
}

void CommandShortcutRecordingPopup::updatePreview(const QString& chord) {
    const bool hadError = !m_errorText.isEmpty();
    m_errorText.clear();
    m_error->hide();
    if (hadError)
        updateGeometry();
    // The latest press replaces the pending chord even when it is incomplete. A lone modifier
    // pressed after a full chord therefore makes Enter refuse until a full chord is pressed again.
    m_pendingChord = chord;
    // Held modifiers alone are a preview on the way to a chord, not a fault.
    m_previewText = ChordDisplay::formatChord(chord, ChordParseLog::debug);
    m_preview->setText(m_previewText.isEmpty() ? QStringLiteral(" ") : m_previewText);
    // The style differs only between failed and not failed, so an ordinary press needs no new
    // style sheet.
    if (hadError)
        applyStyle();
}

// Enter as the very first key finds m_pendingChord unset and shows the error, as does a chord that
// does not parse. The popup stays open either way; closing is left to the overlay, once the chord
// is stored.
void CommandShortcutRecordingPopup::confirmIfValid() {
    const bool savable = m_pendingChord && !m_pendingChord->trimmed().isEmpty() &&
                         ChordParser::tryParse(*m_pendingChord, ChordParseLog::debug).has_value();
    if (!savable) {
        showInvalidChordError();
        return;
    }
    if (m_callbacks.confirm)
        m_callbacks.confirm(m_pendingChord->trimmed());
}

void CommandShortcutRecordingPopup::showInvalidChordError() {
    m_errorText = tr("Enter a complete key combination (modifier keys only are not enough).");
    m_error->setText(m_errorText);
    m_error->show();
    updateGeometry();
    applyStyle();
}

// ---- overlay ------------------------------------------------------------------------------------

CommandShortcutRecordingOverlay::CommandShortcutRecordingOverlay(ProviderContainer& container,
                                                                 QString commandId,
                                                                 QString commandTitle,
                                                                 std::function<void()> onClose,
                                                                 QWidget* host)
    : QWidget(host), m_container(container), m_commandId(std::move(commandId)),
      m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("CommandShortcutRecordingOverlay"));
    // Has to be read before open() moves the focus to the popup, since close() hands the focus
    // back to this widget.
    m_priorFocus = QApplication::focusWidget();
    m_container.read(commandPaletteShortcutRecordingProvider).setActive(true);

    QPointer<CommandShortcutRecordingOverlay> self(this);
    CommandShortcutRecordingPopup::Callbacks callbacks;
    callbacks.confirm = [self](const QString& chord) {
        if (self)
            fireAndForget(self->onConfirm(chord), kLogTag + QStringLiteral("storing a chord"));
    };
    callbacks.restoreDefault = [self] {
        if (self)
            fireAndForget(self->onRestoreDefault(),
                          kLogTag + QStringLiteral("restoring a default chord"));
    };
    callbacks.cancel = [self] {
        if (self)
            self->close();
    };
    m_popup = new CommandShortcutRecordingPopup(commandTitle, hasDefault(), std::move(callbacks),
                                                this);
    // Placed by hand (fitToHost): the popup's wrapped texts need their height at its width.
    m_popup->installEventFilter(this);

    // The has-default flag follows reloads of the table.
    m_container.listen(commandShortcutBindingsProvider, this, [self](const auto&, const auto&) {
        if (self)
            self->m_popup->setHasDefault(self->hasDefault());
    });
    // The overlay is not in a layout of the host, so it must watch the host's resizes itself to
    // keep covering it.
    if (host)
        host->installEventFilter(this);
    fitToHost();
}

// Reached without close() when the host is destroyed first; then just the flag is reset, with no
// focus change and no m_onClose. After close() the flag is left alone, because the deletion comes
// later and another overlay may have started recording by then.
CommandShortcutRecordingOverlay::~CommandShortcutRecordingOverlay() {
    if (!m_closed)
        m_container.read(commandPaletteShortcutRecordingProvider).setActive(false);
}

// The overlay deletes itself after close(), or goes with its host, so a caller that keeps the
// returned pointer should hold it in a QPointer.
CommandShortcutRecordingOverlay* CommandShortcutRecordingOverlay::open(
    ProviderContainer& container, QString commandId, QString commandTitle, QWidget* host,
    std::function<void()> onClose) {
    auto* overlay = new CommandShortcutRecordingOverlay(container, std::move(commandId),
                                                        std::move(commandTitle),
                                                        std::move(onClose), host);
    overlay->show();
    overlay->raise();
    overlay->m_popup->setFocus(Qt::OtherFocusReason);
    return overlay;
}

// False as long as the table has no value, which leaves the restore button disabled until the
// listener set up in the constructor updates it.
bool CommandShortcutRecordingOverlay::hasDefault() const {
    const CommandShortcutBindings* bindings =
        m_container.read(commandShortcutBindingsProvider).state().value();
    return bindings && bindings->defaultChordByCommandId.contains(m_commandId);
}

// Escape, the cancel button, a click on the scrim and both coroutines can all end here, so
// m_closed lets the first call do the work and the rest return. It is set before the focus moves
// and m_onClose runs, as either may run code that calls close() again.
void CommandShortcutRecordingOverlay::close() {
    if (m_closed)
        return;
    m_closed = true;
    m_container.read(commandPaletteShortcutRecordingProvider).setActive(false);
    hide();
    // A widget hidden in the meantime, for example by a page change, is not given the focus back.
    if (m_priorFocus && m_priorFocus->isVisible())
        m_priorFocus->setFocus(Qt::OtherFocusReason);
    if (m_onClose)
        m_onClose();
    // Not deleted at once: the call may come from the popup's own key handler or from a button's
    // click, and the popup, a child of this overlay, must live until those return.
    deleteLater();
}

// The overlay may be deleted while the write is awaited. The chord is therefore taken by value and
// the container and command id are copied to locals; after co_await, members may be reached only
// through self once it has been checked.
QCoro::Task<void> CommandShortcutRecordingOverlay::onConfirm(QString chord) {
    QPointer<CommandShortcutRecordingOverlay> self(this);
    ProviderContainer& container = m_container;
    const QString commandId = m_commandId;
    std::optional<QString> conflict;
    try {
        conflict = co_await container.read(commandShortcutBindingsProvider)
                       .setUserChord(chord, commandId);
    } catch (const std::exception& e) {
        appLog().error(kLogTag + QStringLiteral("storing ") + chord + QStringLiteral(" for ") +
                           commandId + QStringLiteral(" failed: "),
                       e);
        // The user must learn why nothing changed (for example a shortcuts file to mend).
        if (self)
            showToast(tr("The shortcut could not be saved. The shortcuts file in the documents "
                         "folder could not be read or written: check it, then try again."),
                      ToastType::Error);
        co_return;
    }
    // Cancelling during the write does not undo it; a conflict it finds is simply no longer shown.
    if (!self || self->m_closed)
        co_return;
    // A conflict is a normal result and not an exception. The overlay stays open so that the user
    // can press a different chord.
    if (conflict) {
        showToast(tr("Shortcut already used by \"%1\"").arg(*conflict), ToastType::Warning);
        co_return;
    }
    self->close();
}

// Follows the same lifetime rule as onConfirm: locals before the wait, self checked after it.
// There is no conflict result to handle here, so the overlay closes whenever the call succeeds.
QCoro::Task<void> CommandShortcutRecordingOverlay::onRestoreDefault() {
    QPointer<CommandShortcutRecordingOverlay> self(this);
    ProviderContainer& container = m_container;
    const QString commandId = m_commandId;
    try {
        co_await container.read(commandShortcutBindingsProvider).clearUserOverride(commandId);
    } catch (const std::exception& e) {
        appLog().error(kLogTag + QStringLiteral("restoring the default of ") + commandId +
                           QStringLiteral(" failed: "),
                       e);
        if (self)
            showToast(tr("The shortcut could not be saved. The shortcuts file in the documents "
                         "folder could not be read or written: check it, then try again."),
                      ToastType::Error);
        co_return;
    }
    // No test of m_closed is needed, since close() ignores a second call.
    if (self)
        self->close();
}

void CommandShortcutRecordingOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor scrim = AppTheme::current().colors.scrim;
    if (!scrim.isValid())
        scrim = Qt::black;
    // Replaces whatever alpha the theme's colour carries, so the host always shows through at half
    // strength.
    scrim.setAlphaF(0.5f);
    painter.fillRect(rect(), scrim);
}

void CommandShortcutRecordingOverlay::mousePressEvent(QMouseEvent* event) {
    // A click on the scrim (the popup takes its own clicks) cancels.
    event->accept();
    close();
}

// Showing or hiding the error line changes the height the popup needs. Its layout then posts a
// LayoutRequest to the popup, which is the cue to size and centre it again. Both events are passed
// on, so the watched widgets still handle them.
bool CommandShortcutRecordingOverlay::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == parentWidget() && event->type() == QEvent::Resize) ||
        (watched == m_popup && event->type() == QEvent::LayoutRequest))
        fitToHost();
    return QWidget::eventFilter(watched, event);
}

// Must run again whenever the host or the popup's contents change size, as no layout does this
// work. The overlay's geometry is set first because the centring uses its width and height: 600
// high with a popup of 200 gives y = (600 - 200) / 2 = 200. A popup larger than the host gets a
// negative offset and is cut off evenly on both sides.
void CommandShortcutRecordingOverlay::fitToHost() {
    if (QWidget* host = parentWidget())
        setGeometry(host->rect());
    if (!m_popup)
        return;
    const QSize size = m_popup->sizeHint();
    m_popup->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                               size));
}
