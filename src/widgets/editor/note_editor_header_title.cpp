/*
 * Makes what the editor's header shows: the plain title with its arrow, and the strip that carries
 * a find session. The strip holds no search logic: setSession receives the state and an already
 * formatted counter, and clicks leave through the callbacks given at construction. Its colours,
 * icons and tool tips are set in retranslate, which the constructor runs last, once the child
 * widgets exist, and changeEvent runs again when the palette or the language changes.
 */
#include "widgets/editor/note_editor_header_title.h"

#include "widgets/common/literal_ampersands.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

QString noteEditorHeaderTitleText(bool isNewNote, bool isDeleted) {
    // Tested before isDeleted, so a call with both flags set gives "New Note".
    if (isNewNote)
        return QCoreApplication::translate("NoteEditorHeader", "New Note");
    if (isDeleted)
        return QCoreApplication::translate("NoteEditorHeader", "Note deleted");
    return QCoreApplication::translate("NoteEditorHeader", "Edit Note");
}

QString formatSearchMatchCounter(const NoteEditorSearchIndicatorState& state,
                                 std::optional<int> currentIndex) {
    const qsizetype total = state.matches.size();
    if (total == 0)
        return QStringLiteral("0/0");
    // Tests whether an index was given, not its value, so a host index of 0 (the first match)
    // still wins over the state's.
    const std::optional<int> index = currentIndex ? currentIndex : state.currentMatchIndex;
    if (!index)
        return QStringLiteral("?/%1").arg(total);
    // With 12 matches, a host index of 2 and a state index of 5 this reads "3/12". Nothing clamps
    // the index here: it must lie between 0 and total - 1.
    return QStringLiteral("%1/%2").arg(*index + 1).arg(total);
}

QLabel* makeHeaderTitleArrow(QWidget* parent) {
    auto* arrow = new QLabel(parent);
    arrow->setObjectName(QStringLiteral("headerTitleArrow"));
    // Colour and pixel ratio are read once, at this call, and baked into the pixmap.
    arrow->setPixmap(appIconPixmap(AppIconKind::arrowDropDown, 20,
                                   AppTheme::current().colors.onSurfaceVariant,
                                   arrow->devicePixelRatioF()));
    arrow->setContentsMargins(2, 0, 0, 0);
    arrow->setCursor(Qt::PointingHandCursor);
    return arrow;
}

void applyHeaderTitleDeleted(QLabel* title, QLabel* arrow, bool deleted) {
    QFont font = title->font();
    // Setting a font sends a change event and lays the label out again, so repeated calls with the
    // same `deleted` leave it alone.
    if (font.italic() != deleted) {
        font.setItalic(deleted);
        title->setFont(font);
    }
    if (deleted)
        title->unsetCursor();
    else
        title->setCursor(Qt::PointingHandCursor);
    // isVisible() is false until the whole window is shown, which would hide the arrow when this
    // runs during set-up. isVisibleTo asks instead whether the title would show along with its
    // parent, so the arrow follows a title that was hidden on purpose. `arrow` may be null.
    if (arrow)
        arrow->setVisible(!deleted && title->isVisibleTo(title->parentWidget()));
}

NoteEditorSearchIndicatorTitle::NoteEditorSearchIndicatorTitle(Actions actions,
                                                               std::optional<int> keywordMaxWidth,
                                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("searchIndicatorTitle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto tool = [this](const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        // The keys typed next still go to the editor.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_clear = tool(QStringLiteral("searchIndicatorClear"));
    row->addWidget(m_clear);
    row->addSpacing(8);
    m_keyword = new QPushButton(this);
    m_keyword->setObjectName(QStringLiteral("searchIndicatorKeyword"));
    m_keyword->setFixedHeight(28);
    m_keyword->setCursor(Qt::PointingHandCursor);
    applyTextRole(m_keyword, TextRole::BodySmall);
    if (keywordMaxWidth)
        m_keyword->setMaximumWidth(*keywordMaxWidth);
    m_keyword->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a cap the keyword has the stretch and fills the row. With one it gets none, and the
    // stretch added at the end takes the spare width, which keeps the buttons next to the keyword.
    row->addWidget(m_keyword, keywordMaxWidth ? 0 : 1);
    row->addSpacing(3);
    m_previous = tool(QStringLiteral("searchIndicatorPrevious"));
    m_previous->setText(QStringLiteral("‹"));
    row->addWidget(m_previous);
    row->addSpacing(2);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("searchIndicatorCounter"));
    applyTextRole(m_counter, TextRole::BodySmall);
    row->addWidget(m_counter);
    row->addSpacing(2);
    m_next = tool(QStringLiteral("searchIndicatorNext"));
    m_next->setText(QStringLiteral("›"));
    row->addWidget(m_next);
    if (keywordMaxWidth)
        row->addStretch(1);
    // Generic because the keyword is a QPushButton and the others are QToolButtons. Each action
    // moves into its own lambda, and an empty one leaves its button without effect.
    auto wire = [this](auto* button, std::function<void()> action) {
        connect(button, &QAbstractButton::clicked, this, [action] {
            if (action)
                action();
        });
    };
    wire(m_clear, std::move(actions.onClear));
    wire(m_keyword, std::move(actions.onOpenFindReplace));
    wire(m_previous, std::move(actions.onPrevious));
    wire(m_next, std::move(actions.onNext));
    retranslate();
}

void NoteEditorSearchIndicatorTitle::setSession(const NoteEditorSearchIndicatorState& state,
                                                const QString& matchCounterText) {
    // Shown as stored, leading spaces included.
    m_fullKeyword = state.keyword;
    // The 16 is the 8 px padding on both sides from the style sheet in retranslate. A cap of 120
    // leaves 104; a cap of 50 would leave 34 and is raised to 40. QWIDGETSIZE_MAX is Qt's value
    // for "no maximum", and then 400 is used.
    const int room = std::max(
        40, m_keyword->maximumWidth() < QWIDGETSIZE_MAX ? m_keyword->maximumWidth() - 16 : 400);
    // A button reads "&" as a mnemonic: the user's "R&D" must show as typed.
    m_keyword->setText(literalAmpersands(m_keyword->fontMetrics().elidedText(
        QString(state.keyword).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight,
        room)));
    m_keyword->setToolTip(state.keyword);
    m_counter->setText(matchCounterText);
}

// Answers from the stored keyword, since the button's own text may be elided, has spaces for line
// breaks and is escaped for mnemonics.
QString NoteEditorSearchIndicatorTitle::keywordText() const {
    return m_fullKeyword;
}

QString NoteEditorSearchIndicatorTitle::counterText() const {
    return m_counter->text();
}

void NoteEditorSearchIndicatorTitle::retranslate() {
    const AppColorScheme& colors = AppTheme::current().colors;
    m_clear->setIcon(appIcon(AppIconKind::close, 16, &AppColorScheme::onSurfaceVariant));
    m_clear->setToolTip(tr("Clear"));
    m_previous->setToolTip(tr("Previous match"));
    m_next->setToolTip(tr("Next match"));
    // Runs after the tool tips are set, because it copies them. These buttons show only an icon or
    // a single angle mark, so a screen reader needs the words.
    for (QWidget* widget : {static_cast<QWidget*>(m_clear), static_cast<QWidget*>(m_previous),
                            static_cast<QWidget*>(m_next)})
        widget->setAccessibleName(widget->toolTip());
    // The fill falls back to `surface` when the scheme has no valid highest container colour.
    // HexArgb keeps the 0.35 opacity: the default name() drops alpha and would paint the fill
    // solid.
    m_keyword->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 0 8px; border: 1px solid %1;"
                       " border-radius: 8px; background: %2; }")
            .arg(colors.outlineVariant.name(), withOpacity(colors.surfaceContainerHighest.isValid()
                                                               ? colors.surfaceContainerHighest
                                                               : colors.surface,
                                                           0.35)
                                                   .name(QColor::HexArgb)));
    setThemeColor(m_counter, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
}

void NoteEditorSearchIndicatorTitle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // retranslate restyles the children and not this widget, so it does not bring the same event
    // back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        retranslate();
}
