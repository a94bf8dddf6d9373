/*
 * Shows either the application's content or a screen for a failed start, depending on the
 * bootstrap state of the core library. The host listens to that state, and rebuild() creates the
 * widget that is needed and discards the other. The screen's buttons call back into the host,
 * whose coroutines retry the start or recover the notes; one flag, m_retrying, keeps the two from
 * overlapping. The screen keeps the error, step and folder it was given, so it can word its
 * explanation again when the language changes.
 */
#include "widgets/app/core_library_error_dialog_host.h"

#include "platform/app_error.h"
#include "platform/app_exit.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/note_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "services/repositories/system_repository.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/toast_host.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCardMaxWidth = 520;
// Kept free on each side of the card, so layoutCard() subtracts it twice.
constexpr int kOuterInset = 24;

// An indeterminate circular progress indicator.
class SpinnerWidget final : public QWidget {
public:
    SpinnerWidget(int size, double stroke, QWidget* parent) : QWidget(parent), m_stroke(stroke) {
        setFixedSize(size, size);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // 6 degrees every 16 ms make a full turn in 60 steps, a little under a second.
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden one causes no repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
        // The pen is centred on the outline, so the arc moves in by half the stroke to stay
        // unclipped: size 18 with stroke 2 leaves a 16 by 16 rectangle.
        const QRectF r =
            QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The minus sign makes the
        // spinner turn clockwise, and the span of 270 degrees leaves a quarter open.
        painter.drawArc(r, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    QColor m_color = Qt::gray;
    double m_stroke;
    int m_angle = 0;
};

} // namespace

// Creates the widgets once, without texts or colours. Those come from retranslate() and restyle(),
// which touch nearly all the members and so have to run last.
FatalCoreBootstrapScreen::FatalCoreBootstrapScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fatalCoreBootstrapScreen"));
    setAutoFillBackground(true);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("fatalCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(24, 24, 24, 24);
    cardLayout->setSpacing(0);

    m_icon = new QLabel(m_card);
    m_icon->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(m_icon);
    cardLayout->addSpacing(16);

    m_title = new QLabel(m_card);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    applyTextRole(m_title, TextRole::TitleMedium);
    cardLayout->addWidget(m_title);
    cardLayout->addSpacing(16);

    // Only the explanation and the details scroll; the title and the buttons stay in view however
    // long the error is.
    m_scroll = new QScrollArea(m_card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Left unfilled so that the card's own background shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("fatalContent"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_explanation = new QLabel(content);
    m_explanation->setWordWrap(true);
    // It may name a folder, which is never markup.
    m_explanation->setObjectName(QStringLiteral("fatalExplanation"));
    m_explanation->setTextFormat(Qt::PlainText);
    // A long path cannot wrap; it must not widen the card past its edge and cut the sentence.
    m_explanation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyTextRole(m_explanation, TextRole::BodyMedium);
    contentLayout->addWidget(m_explanation);
    contentLayout->addSpacing(12);
    m_detailsLabel = new QLabel(content);
    applyTextRole(m_detailsLabel, TextRole::LabelSmall);
    contentLayout->addWidget(m_detailsLabel);
    contentLayout->addSpacing(6);
    m_detail = new QLabel(content);
    m_detail->setObjectName(QStringLiteral("fatalErrorDetail"));
    m_detail->setWordWrap(true);
    m_detail->setTextFormat(Qt::PlainText);
    // Copy gives the whole text; a long path or stack line only clips inside its own label.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    contentLayout->addWidget(m_detail);
    // Takes up spare height, so the labels stay together at the top.
    contentLayout->addStretch();
    m_scroll->setWidget(content);
    // The one row with a stretch factor: it gives way when the card is shorter than its contents
    // want.
    cardLayout->addWidget(m_scroll, 1);
    cardLayout->addSpacing(24);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(0);
    m_copy = new QPushButton(m_card);
    m_copy->setObjectName(QStringLiteral("fatalCopy"));
    setAppButtonKind(m_copy, AppButtonKind::Text);
    m_copy->setIconSize(QSize(18, 18));
    actions->addWidget(m_copy);
    actions->addStretch();
    m_recover = new QPushButton(m_card);
    m_recover->setObjectName(QStringLiteral("fatalRecover"));
    setAppButtonKind(m_recover, AppButtonKind::Text);
    // Stays hidden until setError() sees an error that recovery can deal with.
    m_recover->hide();
    actions->addWidget(m_recover);
    actions->addSpacing(8);
    m_retry = new QPushButton(m_card);
    m_retry->setObjectName(QStringLiteral("fatalRetry"));
    setAppButtonKind(m_retry, AppButtonKind::Text);
    // A layout inside the button centres the spinner where the label was; the label itself is
    // cleared in retranslate().
    auto* retryLayout = new QHBoxLayout(m_retry);
    retryLayout->setContentsMargins(0, 0, 0, 0);
    m_retryProgress = new SpinnerWidget(18, 2, m_retry);
    m_retryProgress->hide();
    retryLayout->addWidget(m_retryProgress, 0, Qt::AlignCenter);
    actions->addWidget(m_retry);
    actions->addSpacing(8);
    m_exit = new QPushButton(m_card);
    m_exit->setObjectName(QStringLiteral("fatalExit"));
    setAppButtonKind(m_exit, AppButtonKind::Filled);
    actions->addWidget(m_exit);
    cardLayout->addLayout(actions);

    connect(m_copy, &QPushButton::clicked, this, [this] { _copyErrorDetail(); });
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // Backs up the disabled state of the buttons: no retry, recovery or exit starts from here
        // while an attempt is running.
        if (m_onRetry && !m_retrying)
            m_onRetry();
    });
    connect(m_recover, &QPushButton::clicked, this, [this] {
        if (m_onRecover && !m_retrying)
            m_onRecover();
    });
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (m_onExit && !m_retrying)
            m_onExit();
    });
    retranslate();
    restyle();
}

QString FatalCoreBootstrapScreen::formatErrorDetail(const QString& errorText,
                                                    const std::optional<StackTrace>& stackTrace) {
    // The same text goes to the label, the log and the clipboard. Without a stack trace it is the
    // error text alone.
    QString detail = errorText;
    if (stackTrace)
        detail += QLatin1Char('\n') + stackTrace->toString();
    return detail.trimmed();
}

bool FatalCoreBootstrapScreen::isRecoverable(const QString& errorText) {
    // The core's wording for a store it refuses because it is damaged.
    return errorText.contains(QStringLiteral("The notes store is damaged"));
}

// The first match wins, from the most specific cause to the most general. Texts found in the error
// come before the failed step, because a step alone cannot tell a damaged store from a missing
// permission. Branches that name a folder are skipped when no path is known.
QString FatalCoreBootstrapScreen::explanation(CoreStartStep step, const QString& errorText,
                                              const QString& documentsPath) {
    const QString folder = QDir::toNativeSeparators(documentsPath.trimmed());
    // The empty case is kept apart because QDir takes an empty path as the working directory, and
    // the message would then name the wrong folder. "/home/u/notes" gives "/home/u/notes/data".
    const QString dataFolder =
        folder.isEmpty() ? QString()
                         : QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("data")));
    // The core's refusals of a store name themselves, whichever step reported them.
    if (isRecoverable(errorText))
        return tr("Your notes store is damaged, so nothing more is written to it. \"Recover "
                  "notes\" copies everything that can still be read into a new store and keeps "
                  "the damaged file aside.");
    if (errorText.contains(QStringLiteral("written by a newer version")))
        return tr("Your notes were saved by a newer version of Tulm Note. Install that version "
                  "or a later one to open them. Nothing was changed.");
    if (!dataFolder.isEmpty() && errorText.contains(QStringLiteral("is a symbolic link")))
        return tr("The notes store in %1 is a link to another place, which Tulm Note does not "
                  "open. Put the file itself in its place, then retry. Nothing was changed.")
            .arg(dataFolder);
    if (!dataFolder.isEmpty() &&
        errorText.contains(QStringLiteral("The notes store cannot be written")))
        return tr("Tulm Note cannot write to its notes store in %1. Give your user account "
                  "write access to that folder and the files in it, then retry. Nothing was "
                  "changed.")
            .arg(dataFolder);
    // The folder can also fail while the store is being opened; then only the error's wording
    // tells.
    const bool folderFailed = step == CoreStartStep::documentsFolder ||
                              (step == CoreStartStep::notesStore &&
                               errorText.contains(QStringLiteral("documents folder")));
    // No path is known here, so the sentence describes the folder instead of naming it.
    if (folderFailed && folder.isEmpty())
        return tr("Tulm Note could not open the folder in your Documents folder where it keeps "
                  "your notes. Make sure the Documents folder exists and that you can write to it, "
                  "then retry.");
    if (folderFailed)
        return tr("Tulm Note could not open its data folder %1. Check that the folder exists and "
                  "that you can write to it, then retry.")
            .arg(folder);
    if (step == CoreStartStep::coreLibrary)
        return tr("Tulm Note could not load its core library, so it cannot open your notes. "
                  "Reinstall Tulm Note, then start it again.");
    if (step == CoreStartStep::notesStore && !dataFolder.isEmpty())
        return tr("Tulm Note could not open your notes store in %1. Retry; if it keeps failing, "
                  "copy the error details below and include them when you ask for help.")
            .arg(dataFolder);
    // Also the answer for a notes store failure without a known path.
    return tr("The core library failed to initialize. The app cannot run until this is fixed. "
              "See the error details below, then retry or exit.");
}

QString FatalCoreBootstrapScreen::explanationText() const {
    return m_explanation->text();
}

void FatalCoreBootstrapScreen::setError(const QString& errorText,
                                        const std::optional<StackTrace>& stackTrace,
                                        CoreStartStep step, const QString& documentsPath) {
    // The formatted text is for display and copying; the raw error is kept beside it because
    // explanation() searches it for the core's phrases.
    m_detailText = formatErrorDetail(errorText, stackTrace);
    m_errorText = errorText;
    m_step = step;
    m_documentsPath = documentsPath;
    // Decided afresh for each error, so the button goes away again if a retry fails for another
    // reason.
    m_recover->setVisible(isRecoverable(errorText));
    appLog().error(QStringLiteral("fatal start-up failure (initLibrary): ") + m_detailText);
    m_detail->setText(m_detailText);
    m_explanation->setText(explanation(m_step, m_errorText, m_documentsPath));
    // A new text changes the height the card wants, and no resize event announces that.
    layoutCard();
}

void FatalCoreBootstrapScreen::setRetrying(bool retrying) {
    // Set before retranslate(), which reads it to choose between the label and an empty text. Copy
    // stays enabled, so the details can be taken during an attempt.
    m_retrying = retrying;
    m_retry->setEnabled(!retrying);
    m_recover->setEnabled(!retrying);
    m_exit->setEnabled(!retrying);
    m_retryProgress->setVisible(retrying);
    retranslate();
}

void FatalCoreBootstrapScreen::retranslate() {
    m_title->setText(tr("Unable to start the app"));
    // Worded again from the stored error, step and folder, since a translated sentence cannot be
    // turned into another language.
    m_explanation->setText(explanation(m_step, m_errorText, m_documentsPath));
    m_detailsLabel->setText(tr("Error details"));
    m_copy->setText(tr("Copy"));
    const QString retry = tr("Retry");
    // While retrying the button keeps its size and shows the progress indicator instead.
    m_retry->setMinimumWidth(m_retry->sizeHint().width());
    m_retry->setText(m_retrying ? QString() : retry);
    // Keeps the button's name for screen readers while its visible text is empty.
    m_retry->setAccessibleName(retry);
    m_exit->setText(tr("Exit app"));
    m_recover->setText(tr("Recover notes"));
}

void FatalCoreBootstrapScreen::restyle() {
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& c = theme.colors;
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);
    // The selectors use object names, so the background and the rounded corners do not spread to
    // the labels and buttons inside the card.
    m_card->setStyleSheet(QStringLiteral("QWidget#fatalCard { background-color: %1; "
                                         "border-radius: 28px; }\n"
                                         "QWidget#fatalContent { background: transparent; }")
                              .arg(cssColor(c.surfaceContainerHigh)));
    m_icon->setPixmap(appIconPixmap(AppIconKind::errorOutline, 40, c.error, devicePixelRatioF()));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurface)));
    m_explanation->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurfaceVariant)));
    m_detailsLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.onSurfaceVariant)));
    // Starts from the theme's font to keep its size and replaces only the family; the style hint
    // helps Qt find a fixed-width font if that family is missing.
    QFont mono = theme.font(TextRole::BodySmall);
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    m_detail->setFont(mono);
    m_detail->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.error)));
    m_copy->setIcon(appIcon(AppIconKind::copy, 18, &AppColorScheme::primary));
    // The cast relies on the constructor having put a SpinnerWidget there; another kind of widget
    // would make it undefined.
    static_cast<SpinnerWidget*>(m_retryProgress)->setColor(c.primary);
}

void FatalCoreBootstrapScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCard();
}

void FatalCoreBootstrapScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange)
        restyle();
}

// Centres the card by hand, since the screen itself has no layout. A window 800 wide gives a card
// of 520 at x = 140; one 300 wide gives 252 at x = 24.
void FatalCoreBootstrapScreen::layoutCard() {
    const int width = std::max(0, std::min(kCardMaxWidth, this->width() - 2 * kOuterInset));
    QLayout* layout = m_card->layout();
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                    : layout->totalSizeHint().height();
    // The scroll area hides its content's height; ask the content for it instead.
    QWidget* content = m_scroll->widget();
    // 48 is the card layout's left and right margin together, so a card of 520 asks for the height
    // of text wrapped at 472. It has to follow the margins set in the constructor.
    const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(width - 48)
                                                           : content->sizeHint().height();
    // Swaps the scroll area's own hint for the real height of its content: 400 with a hint of 100
    // and content of 260 gives 560.
    const int wanted = natural - m_scroll->sizeHint().height() + contentHeight;
    // In a window 600 high that card is cut to 552, and the remaining 8 are reached by scrolling.
    // The lower bound of 0 covers windows smaller than the insets.
    const int height = std::max(0, std::min(wanted, this->height() - 2 * kOuterInset));
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void FatalCoreBootstrapScreen::_copyErrorDetail() {
    // Copies the stored text, not the label's, so parts clipped on screen are included.
    QGuiApplication::clipboard()->setText(m_detailText);
    if (!isVisible())
        return;
    if (ToastHost* host = ToastHost::current()) {
        host->showToast(tr("Full text copied"), ToastType::Info);
    }
}

CoreLibraryErrorDialogHost::CoreLibraryErrorDialogHost(ProviderContainer& container,
                                                       std::function<QWidget*()> buildChild,
                                                       QWidget* parent)
    : QWidget(parent), m_container(container), m_buildChild(std::move(buildChild)) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    container.listen(
        coreLibraryBootstrapProvider, this,
        [this](const CoreLibraryBootstrapState&, const CoreLibraryBootstrapState&) { rebuild(); });
    // The listener handles later changes; this call builds the first content.
    rebuild();
}

CoreLibraryErrorDialogHost::~CoreLibraryErrorDialogHost() = default;

QString CoreLibraryErrorDialogHost::recoveredText() {
    // The context names the other class on purpose of lookup: translations are stored under it,
    // and a different context would not find them.
    return QCoreApplication::translate(
        "FatalCoreBootstrapScreen",
        "Your notes were recovered into a new store. The damaged store is kept beside it in the "
        "data folder.");
}

QString CoreLibraryErrorDialogHost::recoveryFailedText() {
    return QCoreApplication::translate(
        "FatalCoreBootstrapScreen",
        "Your notes could not be recovered. Nothing was changed. Try again; if it keeps failing, "
        "the log in the data folder's \"logs\" folder says why.");
}

// Brings the widgets in line with the bootstrap state. It can run repeatedly in the same state: an
// existing widget is reused, and the failure screen just gets the new error.
void CoreLibraryErrorDialogHost::rebuild() {
    const CoreLibraryBootstrapState& state = m_container.read(coreLibraryBootstrapProvider).state();
    if (state.isReady) {
        if (m_fatal) {
            // Hidden at once but deleted later, because this may run while a click handler of that
            // screen is still on the stack.
            m_fatal->hide();
            m_fatal->deleteLater();
            m_fatal = nullptr;
        }
        if (!m_child) {
            // The content is built only once the library is ready, so it never starts against a
            // library that failed to load. Without a builder an empty widget takes its place.
            m_child = m_buildChild ? m_buildChild() : new QWidget;
            m_stack->addWidget(m_child);
        }
        m_stack->setCurrentWidget(m_child);
        return;
    }
    // Content built on the earlier library state is dropped; the next ready state builds it anew.
    if (m_child) {
        m_child->hide();
        m_child->deleteLater();
        m_child = nullptr;
    }
    if (!m_fatal) {
        m_fatal = new FatalCoreBootstrapScreen;
        m_fatal->setOnRetry([this] {
            fireAndForget(_handleRetry(), QStringLiteral("CoreLibraryErrorDialogHost retry"));
        });
        m_fatal->setOnExit([] { requestAppExit(0); });
        m_fatal->setOnRecover([this] {
            fireAndForget(_handleRecover(), QStringLiteral("CoreLibraryErrorDialogHost recover"));
        });
        m_stack->addWidget(m_fatal);
    }
    QString errorText;
    if (state.error) {
        errorText = state.errorText();
    } else {
        // A state that is neither ready nor failed still needs a text, so an error is made up here
        // without being thrown.
        errorText = StateError(QCoreApplication::translate(
                                   "CoreLibraryErrorDialogHost",
                                   "The core library's start-up state is unknown "
                                   "(isReady=false and no error recorded). Quit the app "
                                   "completely and start it again; if this happens again, "
                                   "see the log."))
                        .toString();
    }
    // The flag lives in the host, so a screen created in the middle of an attempt starts with its
    // buttons locked.
    m_fatal->setRetrying(m_retrying);
    m_fatal->setError(errorText, state.stackTrace, state.failedStep,
                      state.documentsPath.value_or(QString()));
    m_stack->setCurrentWidget(m_fatal);
}

void CoreLibraryErrorDialogHost::setRetrying(bool retrying) {
    m_retrying = retrying;
    // The screen may already be gone, for instance after a successful start has replaced it with
    // the content.
    if (m_fatal)
        m_fatal->setRetrying(retrying);
}

// Runs the start again and always gives the buttons back while the host exists. The caller must
// have set m_retrying. The widgets are swapped by the listener on the bootstrap state, not here.
QCoro::Task<void> CoreLibraryErrorDialogHost::retryStart() {
    // The host can be destroyed during the wait. The guarded pointer tells afterwards whether
    // members may still be touched.
    QPointer<CoreLibraryErrorDialogHost> self(this);
    ProviderContainer* container = &m_container;
    bool ready = false;
    try {
        ready = co_await container->read(coreLibraryBootstrapProvider).retryInitLibrary();
    } catch (...) {
        // Unlocks the buttons before passing the exception on; otherwise the screen would stay
        // locked with no attempt running.
        if (self)
            self->setRetrying(false);
        throw;
    }
    if (!self)
        co_return;
    if (ready) {
        // Both lists may hold results from before the library was open, so they are made to load
        // again.
        container->invalidate(spaceListNotifierProvider);
        container->invalidate(noteListProvider);
    }
    setRetrying(false);
}

QCoro::Task<void> CoreLibraryErrorDialogHost::_handleRetry() {
    // Nothing suspends between this check and setting the flag, so a second click cannot slip in
    // between.
    if (m_retrying)
        co_return;
    setRetrying(true);
    co_await retryStart();
}

QCoro::Task<void> CoreLibraryErrorDialogHost::_handleRecover() {
    // Recovery needs the folder of the store; without a known path the click has no effect.
    const QString path =
        m_container.read(coreLibraryBootstrapProvider).state().documentsPath.value_or(QString());
    if (m_retrying || path.trimmed().isEmpty())
        co_return;
    setRetrying(true);
    QPointer<CoreLibraryErrorDialogHost> self(this);
    ProviderContainer* container = &m_container;
    bool recovered = false;
    try {
        const QString outcome =
            co_await container->read(systemRepositoryProvider).recoverLibrary(path.trimmed());
        // Reached only when recoverLibrary() did not throw; its returned text is logged and not
        // shown.
        recovered = true;
        appLog().info(QStringLiteral("notes library recovered: ") + outcome);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("recovering the notes library failed: "), e);
    }
    // Checked after the logging, so the outcome is recorded even if the host has gone.
    if (!self)
        co_return;
    // The core's account (counts, the kept file's name) is in the log.
    if (ToastHost* host = ToastHost::current())
        host->showToast(recovered ? recoveredText() : recoveryFailedText(),
                        recovered ? ToastType::Success : ToastType::Error);
    // Calls retryStart() directly: m_retrying is still set, and _handleRetry() would return at its
    // own check. On this path retryStart() clears the flag; after a failed recovery it is cleared
    // here.
    if (recovered)
        co_await retryStart();
    else
        setRetrying(false);
}
