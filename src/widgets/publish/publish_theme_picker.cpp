/*
 * Lets the user pick a publishing theme from a catalogue that is fetched asynchronously. The list
 * page starts the load itself, picks one of four stacked pages from its loading, error and theme
 * fields, and builds new rows after a successful load. A tap on a row or on its radio goes through
 * select(), which keeps the radios and the stored selection in step and signals a change. The
 * modal page wraps that list, switches Confirm on and off from the signal and gives the choice to
 * the caller's callback before it pops itself. Covers load on coroutines of their own, so widgets
 * are held through QPointer across each wait.
 */
#include "widgets/publish/publish_theme_picker.h"

#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "services/publish/theme_index_service.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/progress_ring.h"
#include "widgets/publish/publish_icons.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Web addresses only: the system would run anything else with its own handler.
bool openWebUrl(const QString& address) {
    // Parsed from the trimmed text, so spaces around an address do not matter.
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    // An address without a scheme is refused too: "example.com/demo" parses as a relative path
    // with an empty host, so nothing is opened and the result is false.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(url);
}

// Makes an empty optional stand for "nothing chosen", so callers need not test for blank text as
// well: "  " gives nullopt and " a/b " gives "a/b".
std::optional<QString> normalizeSelection(const QString& theme) {
    const QString trimmed = theme.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The built-in catalogue's descriptions, listed so the catalogues translate them; a mirror's
// own descriptions show as the mirror gives them.
[[maybe_unused]] const char* const kBuiltInThemeDescriptions[] = {
    QT_TRANSLATE_NOOP("PublishThemePicker", "A quiet serif theme on warm paper, for essays and notes."),
    QT_TRANSLATE_NOOP("PublishThemePicker",
                      "A dark sans-serif theme with a narrow column, for journals and logs."),
};

// "paper" → "Paper": the name a user reads; the owner and version go on the small line.
QString themeDisplayName(const QString& name) {
    QString shown = name.trimmed();
    // Both separators become spaces and only the first letter is raised: "my-dark_theme" shows as
    // "My dark theme".
    shown.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    // An empty string has no first character to write to, so a blank name stays empty.
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    return shown;
}

// One theme: cover, its name with "by owner · version X", description, demo links, radio.
class ThemeRow final : public QWidget {
public:
    // The row keeps no selection of its own: it reports a tap through onTap and leaves the checked
    // state to the page's select(), which finds the radio in the shared group.
    ThemeRow(ProviderContainer& container, const SitroxTheme& theme, QButtonGroup* group,
             std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("publishThemeRow"));
        setCursor(Qt::PointingHandCursor);
        const AppTheme& appTheme = AppTheme::current();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 16, 8, 16);
        row->setSpacing(16);
        row->addWidget(new ThemeCoverThumbnail(container, theme, this), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        auto* title = new QLabel(this);
        title->setObjectName(QStringLiteral("publishThemeTitle"));
        title->setTextFormat(Qt::RichText);
        // Theme texts are HTML-escaped because the label renders rich text. The three values go in
        // with one arg() call, which fills all places in a single pass, so a "%2" inside a theme's
        // name stays as text.
        title->setText(QStringLiteral("<span style=\"font-weight:600\">%1</span>"
                                      "<span style=\"font-size:small; color:%2\">  %3</span>")
                           .arg(themeDisplayName(theme.name).toHtmlEscaped(),
                                appTheme.colors.onSurfaceVariant.name(),
                                QCoreApplication::translate("PublishThemePicker", "by %1 · version %2")
                                    .arg(theme.owner, theme.version)
                                    .toHtmlEscaped()));
        title->setToolTip(theme.ownerSlashName());
        // With its width ignored, the label may become narrower than its text, so a long name
        // cannot force the row wider; the tooltip still gives the full owner and name.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(title);
        if (theme.description && !theme.description->trimmed().isEmpty()) {
            // The description is its own translation key: a text listed in
            // kBuiltInThemeDescriptions can be found in the catalogues, and translate() returns a
            // text it does not find as it is.
            const QByteArray source = theme.description->toUtf8();
            auto* description = new QLabel(
                QCoreApplication::translate("PublishThemePicker", source.constData()), this);
            description->setObjectName(QStringLiteral("publishThemeDescription"));
            // A label's automatic format would render markup found in a description; this shows it
            // as written.
            description->setTextFormat(Qt::PlainText);
            description->setFont(appTheme.font(TextRole::BodySmall));
            // Wrapped at word boundaries: a clipped line stops in the middle of a word.
            description->setWordWrap(true);
            description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            column->addWidget(description);
        }
        if (theme.demo && !theme.demo->trimmed().isEmpty()) {
            // The click handlers below each copy this text, as they run long after the
            // constructor, when a new load may have replaced the theme list.
            const QString demo = theme.demo->trimmed();
            auto* links = new QHBoxLayout;
            links->setSpacing(4);
            auto* demoButton = new QPushButton(QCoreApplication::translate("PublishThemePicker", "Demo"), this);
            demoButton->setObjectName(QStringLiteral("publishThemeDemo"));
            setAppButtonKind(demoButton, AppButtonKind::Text);
            QObject::connect(demoButton, &QPushButton::clicked, this, [demo] { openWebUrl(demo); });
            links->addWidget(demoButton);
            auto* open = new QToolButton(this);
            open->setAutoRaise(true);
            open->setIconSize(QSize(18, 18));
            open->setIcon(publishIcon(PublishIcon::openInNew, &AppColorScheme::onSurfaceVariant));
            open->setToolTip(QCoreApplication::translate("PublishThemePicker", "Open"));
            QObject::connect(open, &QToolButton::clicked, this, [demo] { openWebUrl(demo); });
            links->addWidget(open);
            auto* copy = new QToolButton(this);
            copy->setAutoRaise(true);
            copy->setIconSize(QSize(18, 18));
            copy->setIcon(appIcon(AppIconKind::copy, 18, &AppColorScheme::onSurfaceVariant));
            copy->setToolTip(QCoreApplication::translate("PublishThemePicker", "Copy"));
            QObject::connect(copy, &QToolButton::clicked, this, [demo] {
                QGuiApplication::clipboard()->setText(demo);
                showToast(QCoreApplication::translate("PublishThemePicker", "Link copied"), ToastType::Success);
            });
            links->addWidget(copy);
            links->addStretch(1);
            column->addLayout(links);
        }
        row->addLayout(column, 1);
        m_radio = new QRadioButton(this);
        m_radio->setObjectName(QStringLiteral("publishThemeRadio"));
        // select() compares this value with the selection to decide which radio is checked.
        m_radio->setProperty("themeValue", theme.ownerSlashName());
        group->addButton(m_radio);
        // clicked() comes from a user's click and not from setChecked(), so select() can set the
        // radios without ending up here again. A click on a checked radio first unchecks it,
        // because the group is not exclusive, and the call to select() checks it again.
        QObject::connect(m_radio, &QRadioButton::clicked, this, [this] {
            if (m_onTap)
                m_onTap();
        });
        row->addWidget(m_radio);
    }

    QRadioButton* radio() const { return m_radio; }

protected:
    // The release must fall inside the row, so the user can still cancel a tap by dragging off it
    // before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QRadioButton* m_radio;
};

} // namespace

// ---- cover ----

QString ThemeCoverThumbnail::monogram(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // QString counts UTF-16 units, and a character outside the basic plane takes two of them; half
    // a pair is no character. "paper" takes one unit and gives "P".
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

// The monogram is worked out at once, so there is something to paint while the cover loads. A
// theme with no cover address, or a blank one, starts no load at all.
ThemeCoverThumbnail::ThemeCoverThumbnail(ProviderContainer& container, const SitroxTheme& theme,
                                         QWidget* parent)
    : QWidget(parent), m_monogram(monogram(theme.name)) {
    setObjectName(QStringLiteral("publishThemeCover"));
    setFixedSize(sizeOf());
    const QString cover = theme.cover.value_or(QString()).trimmed();
    if (cover.isEmpty())
        return;
    QPointer<ThemeCoverThumbnail> self(this);
    // This coroutine lambda captures nothing and takes what it needs as parameters: those are
    // copied into the coroutine's frame, while captures would live in the lambda object, which is
    // gone when the constructor returns.
    auto load = [](QPointer<ThemeCoverThumbnail> target, ThemeIndexService* service,
                   QString url) -> QCoro::Task<void> {
        try {
            auto task = service->loadCover(url);
            const QByteArray bytes = co_await task;
            QPixmap image;
            // The thumbnail may have been deleted during the wait, so target is tested before it
            // is used. Bytes that are not a readable image fail loadFromData() and leave the
            // monogram showing.
            if (target && image.loadFromData(bytes)) {
                target->m_image = image;
                target->update();
            }
        } catch (const std::exception& error) {
            // A missing cover does not stop the user from choosing the theme, so a failure goes to
            // the log and no further.
            appLog().warning(QStringLiteral("[ThemePicker] loading the theme cover failed url=") +
                                 url + QStringLiteral(" "),
                             error);
        }
    };
    fireAndForget(load(self, &container.read(themeIndexServiceProvider), cover),
                  QStringLiteral("[ThemePicker] cover"));
}

void ThemeCoverThumbnail::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moving each edge in by half a pixel centres the 1-pixel outline on the pixels, so it is
    // drawn sharp and stays inside the widget: 80 × 60 becomes 79 × 59.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    if (!m_image.isNull()) {
        painter.setClipPath(shape);
        // Scaled to cover the whole box with its proportions kept, then centred, so the excess is
        // cut evenly. A 200 × 100 image becomes 120 × 60 and starts at x = -20, losing 20 pixels
        // on the left and on the right; the clip path rounds the corners.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2),
                           scaled);
        painter.drawPixmap(target, m_image);
        return;
    }
    // The plain surface colour stands in when the theme leaves the container colour unset.
    const QColor base = theme.colors.surfaceContainerHigh.isValid() ? theme.colors.surfaceContainerHigh
                                                                     : theme.colors.surface;
    const QColor tint = withOpacity(theme.colors.primary, 0.08);
    QColor blended;
    // Mixes the tint into the base channel by channel, which gives one opaque colour to fill with.
    // At a tint alpha of 0.08, a base channel of 1.0 and a tint channel of 0.5 give 0.92 + 0.04 =
    // 0.96.
    blended.setRgbF(base.redF() * (1 - tint.alphaF()) + tint.redF() * tint.alphaF(),
                    base.greenF() * (1 - tint.alphaF()) + tint.greenF() * tint.alphaF(),
                    base.blueF() * (1 - tint.alphaF()) + tint.blueF() * tint.alphaF());
    painter.fillPath(shape, blended);
    painter.setPen(QPen(withOpacity(theme.colors.outlineVariant, 0.7), 1));
    painter.drawPath(shape);
    // At the fixed height of 60 this gives 25.2, drawn as 25 pixels; the limits of 18 and 26
    // matter only if the size changes.
    const double glyph = std::clamp(height() * 0.42, 18.0, 26.0);
    if (!m_monogram.isEmpty()) {
        QFont font = theme.font(TextRole::TitleMedium);
        font.setPixelSize(int(std::lround(glyph)));
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        painter.setFont(font);
        painter.setPen(withOpacity(theme.colors.primary, 0.85));
        painter.drawText(rect(), Qt::AlignCenter, m_monogram);
    } else {
        // A blank name leaves no letter to draw, so an icon takes its place: at 80 × 60 it is 24
        // pixels wide and starts at (28, 18).
        const int iconSize = int(std::lround(std::clamp(height() * 0.4, 18.0, 26.0)));
        painter.drawPixmap((width() - iconSize) / 2, (height() - iconSize) / 2,
                           publishIconPixmap(PublishIcon::palette, iconSize,
                                             withOpacity(theme.colors.onSurfaceVariant, 0.7),
                                             devicePixelRatioF()));
    }
}

// ---- list ----

PublishThemePickerPage::PublishThemePickerPage(ProviderContainer& container,
                                               std::optional<QString> selection, QWidget* parent)
    : QWidget(parent), m_container(container), m_selection(std::move(selection)) {
    setObjectName(QStringLiteral("PublishThemePickerPage"));
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The order in which pages are added below sets the indexes that render() uses: 0 loading, 1
    // failure, 2 empty, 3 list. A page inserted between them would shift the later ones, and
    // render() would have to follow.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    auto* loading = new QWidget(m_stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 32, 0, 32);
    auto* ring = new ProgressRing(32, 3, loading);
    ring->setObjectName(QStringLiteral("publishThemeLoading"));
    loadingLayout->addWidget(ring, 0, Qt::AlignHCenter | Qt::AlignTop);
    loadingLayout->addStretch(1);
    m_stack->addWidget(loading);

    auto* failure = new QWidget(m_stack);
    auto* failureLayout = new QVBoxLayout(failure);
    m_errorTitle = new QLabel(failure);
    m_errorTitle->setObjectName(QStringLiteral("publishThemeErrorTitle"));
    m_errorTitle->setFont(theme.font(TextRole::BodyLarge));
    setThemeColor(m_errorTitle, QPalette::WindowText, &AppColorScheme::error);
    failureLayout->addWidget(m_errorTitle);
    failureLayout->addSpacing(8);
    m_errorText = new QLabel(failure);
    m_errorText->setObjectName(QStringLiteral("publishThemeErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setFont(theme.font(TextRole::BodySmall));
    failureLayout->addWidget(m_errorText);
    failureLayout->addSpacing(12);
    m_retry = new QPushButton(failure);
    m_retry->setObjectName(QStringLiteral("publishThemeRetry"));
    setAppButtonKind(m_retry, AppButtonKind::Outlined);
    // Retry runs the same coroutine as the constructor, which clears the error and brings the
    // loading page back.
    connect(m_retry, &QPushButton::clicked, this,
            [this] { fireAndForget(loadThemes(), QStringLiteral("[ThemePicker] retry")); });
    failureLayout->addWidget(m_retry, 0, Qt::AlignLeft);
    failureLayout->addStretch(1);
    m_stack->addWidget(failure);

    m_empty = new QLabel(m_stack);
    m_empty->setObjectName(QStringLiteral("publishThemeEmpty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setFont(theme.font(TextRole::BodyLarge));
    m_stack->addWidget(m_empty);

    m_listHost = new QWidget(m_stack);
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_stack->addWidget(m_listHost);
    m_radios = new QButtonGroup(this);
    // An exclusive group refuses to uncheck its checked button, but select() must be able to leave
    // all radios clear when the selection is empty or matches no theme in the list.
    m_radios->setExclusive(false);

    // The load starts last because loadThemes() calls render() before its first wait, so the stack
    // and its pages must already exist. Until then m_loading is true from its initialiser, and
    // render() shows the loading page.
    retranslateUi();
    render();
    fireAndForget(loadThemes(), QStringLiteral("[ThemePicker] load"));
}

void PublishThemePickerPage::retranslateUi() {
    m_errorTitle->setText(QCoreApplication::translate("PublishThemePicker", "Failed to load themes"));
    m_retry->setText(QCoreApplication::translate("PublishThemePicker", "Retry"));
    m_empty->setText(QCoreApplication::translate("PublishThemePicker", "No themes available"));
}

void PublishThemePickerPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

QCoro::Task<void> PublishThemePickerPage::loadThemes() {
    QPointer<PublishThemePickerPage> self(this);
    // Only the call with the newest number may change the page after its wait. If load 1 is still
    // waiting when load 2 starts, m_loadSerial is 2, so load 1 returns without touching the list
    // or the error and without sending loaded().
    const quint64 serial = ++m_loadSerial;
    m_loading = true;
    m_error.reset();
    render();
    try {
        auto task = m_container.read(themeIndexServiceProvider).loadThemes();
        QList<SitroxTheme> themes = co_await task;
        // self comes first in the test: when the page is gone, m_loadSerial is gone with it and
        // must not be read.
        if (!self || serial != m_loadSerial)
            co_return;
        m_themes = std::move(themes);
        m_loading = false;
        rebuildRows();
    } catch (const std::exception& error) {
        // Logged ahead of the check below, so the failure is on record even when the page has
        // closed or a newer load has taken over.
        appLog().error(QStringLiteral("[ThemePicker] loading the theme list failed "), error);
        if (!self || serial != m_loadSerial)
            co_return;
        // m_themes keeps the list of the last successful load, but render() looks at the error
        // before the themes, so the failure page is what shows.
        m_loading = false;
        m_error = QCoreApplication::translate(
            "PublishThemePicker", "The theme list could not be loaded. Check the internet connection, then retry.");
    }
    render();
    // Sent after a failure as well as after a success; a receiver tells them apart through
    // error().
    Q_EMIT loaded();
}

// The order of the tests is the order of precedence: loading hides an earlier error or list, and
// an error hides a list that is still stored.
void PublishThemePickerPage::render() {
    if (m_loading) {
        m_stack->setCurrentIndex(0);
    } else if (m_error) {
        m_errorText->setText(*m_error);
        m_stack->setCurrentIndex(1);
    } else if (m_themes.isEmpty()) {
        m_stack->setCurrentIndex(2);
    } else {
        m_stack->setCurrentIndex(3);
    }
}

// Must run after m_themes has its new content. Deleting a row also takes its radio out of
// m_radios, so select() does not meet radios of the old list.
void PublishThemePickerPage::rebuildRows() {
    qDeleteAll(m_rows);
    m_rows.clear();
    // Deleted widgets have already left the layout; what remains is the stretch from the last
    // build, which would otherwise pile up with each load.
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item;
    const AppTheme& theme = AppTheme::current();
    for (qsizetype i = 0; i < m_themes.size(); ++i) {
        // Each row but the first has a divider before it. Dividers go into m_rows as well, so that
        // the next rebuild deletes them: three themes give five entries.
        if (i > 0) {
            auto* divider = new QFrame(m_listHost);
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            setThemeColor(divider, QPalette::WindowText, &AppColorScheme::outlineVariant);
            m_listLayout->addWidget(divider);
            m_rows << divider;
        }
        // The tap handler keeps this text by value, since an index or a reference into m_themes
        // could be wrong after the next load.
        const QString value = m_themes[i].ownerSlashName();
        auto* row = new ThemeRow(m_container, m_themes[i], m_radios, [this, value] { select(value); },
                                 m_listHost);
        m_listLayout->addWidget(row);
        m_rows << row;
    }
    m_listLayout->addStretch(1);
    // Checks the radio that fits the current selection. A selection that no theme in the list
    // matches is kept, with no radio checked.
    select(m_selection.value_or(QString()));
}

// After construction m_selection changes only here, whether the call comes from a tap, a rebuild
// or another class. Blank text clears it.
void PublishThemePickerPage::select(const QString& value) {
    const std::optional<QString> next = normalizeSelection(value);
    // The radios are set before the early return, because new rows start unchecked and a click may
    // have unchecked the current one, even though the selection itself has not changed.
    for (QAbstractButton* radio : m_radios->buttons())
        radio->setChecked(next && radio->property("themeValue").toString() == *next);
    if (next == m_selection)
        return;
    // Stored before the signal goes out, so a receiver that calls selection() sees the new value.
    m_selection = next;
    Q_EMIT selectionChanged(m_selection);
}

// ---- modal page ----

PublishThemePickerModalPage::PublishThemePickerModalPage(ProviderContainer& container,
                                                         PublishThemePickerRouteArgs args,
                                                         QWidget* parent)
    : QWidget(parent), m_args(std::move(args)) {
    setObjectName(QStringLiteral("PublishThemePickerModalPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new PublishThemePickerPage(container, normalizeSelection(m_args.currentTheme), this);
    column->addWidget(m_list);
    m_confirm = new QPushButton(QCoreApplication::translate("PublishThemePicker", "Confirm"), this);
    m_confirm->setObjectName(QStringLiteral("publishThemeConfirm"));
    setAppButtonKind(m_confirm, AppButtonKind::Filled);
    // The list takes its first selection in its constructor without a signal, so the button's
    // starting state has to be read from it here.
    m_confirm->setEnabled(m_list->selection().has_value());
    connect(m_list, &PublishThemePickerPage::selectionChanged, this,
            [this](const std::optional<QString>& selection) {
                m_confirm->setEnabled(selection.has_value());
            });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmSelection(); });
    auto* close = AdaptiveModalScaffold::closeButton(this, QCoreApplication::translate("PublishThemePicker", "Close"));
    close->setObjectName(QStringLiteral("publishThemeClose"));
    connect(close, &QToolButton::clicked, this, [this] {
        // Close ends the whole modal, form included, without saving.
        if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
            scope->dismiss(QVariant());
    });
    m_close = close;
}

// The scaffold shows these two buttons in its header, while their click handlers stay with this
// page.
QList<QWidget*> PublishThemePickerModalPage::headerActions() const {
    return {m_confirm, m_close};
}

void PublishThemePickerModalPage::confirmSelection() {
    // Callers can reach this method while Confirm is disabled, so an empty selection is turned
    // away here too.
    const std::optional<QString> selection = m_list->selection();
    if (!selection)
        return;
    // The callback runs before the pop, as it is stored in m_args and goes away with this page.
    if (m_args.onChosen)
        m_args.onChosen(*selection);
    // Goes back one page and leaves the form's modal open, where Close would dismiss all of it.
    if (Navigator* navigator = Navigator::of(this))
        navigator->maybePop();
}

QWidget* buildPublishThemePickerModalPage(ProviderContainer& container,
                                          PublishThemePickerRouteArgs args) {
    // The page comes before the scaffold because the options need its header buttons and the
    // scaffold takes it as its body.
    auto* page = new PublishThemePickerModalPage(container, std::move(args));
    AdaptiveModalScaffold::Options options;
    options.trailing = page->headerActions();
    options.scrollable = true;
    options.automaticallyImplyLeading = true;
    auto* scaffold = new AdaptiveModalScaffold(QCoreApplication::translate("PublishThemePicker", "Choose theme"), page, options);
    scaffold->setObjectName(QStringLiteral("publishThemePickerScaffold"));
    return scaffold;
}
