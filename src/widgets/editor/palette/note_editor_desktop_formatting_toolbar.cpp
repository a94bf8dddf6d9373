/*
 * Builds a scrolling row of editor buttons that send command ids to a sink instead of editing the
 * text themselves. Format buttons come from a fixed table, while a context box in front of them
 * shows template, task and footnote tools according to the editor's state. Signals from the
 * template session and the editor lead to refreshContextTools, which changes visibility, icons and
 * the footnote command. Theme and language changes go through restyle, which redoes sizes, colours
 * and tooltips and ends with the same refresh. Both rely on the widgets made once in the
 * constructor.
 */
#include "widgets/editor/palette/note_editor_desktop_formatting_toolbar.h"

#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/common/horizontal_scroll_fade.h"
#include "widgets/editor/engine/editor_command_manager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kIconSize = 20;

// Rounds to the nearest pixel, where a plain cast would cut the fraction: 10.6 gives 11, not 10.
int scaled(double value) {
    return int(std::lround(value));
}

} // namespace

// The list is built on the first call and shared by every toolbar. Its order is the order of the
// buttons, and restyle pairs button i with entry i, so it must stay fixed while a toolbar exists.
const QList<NoteEditorDesktopFormattingToolbar::FormatAction>&
NoteEditorDesktopFormattingToolbar::formatActions() {
    static const QList<FormatAction> actions = [] {
        // The titles are only marked for translation here. restyle passes them through tr(), so a
        // language change takes effect although the list is never rebuilt.
        const char* rows[][2] = {
            {"bold", QT_TR_NOOP("Bold")},
            {"strikethrough", QT_TR_NOOP("Strikethrough")},
            {"heading2", QT_TR_NOOP("Heading 2")},
            {"unordered_list", QT_TR_NOOP("Unordered List")},
            {"ordered_list", QT_TR_NOOP("Ordered List")},
            {"task_list", QT_TR_NOOP("Task List")},
            {"inline_code", QT_TR_NOOP("Inline Code")},
            {"link", QT_TR_NOOP("Link")},
            {"code_block", QT_TR_NOOP("Code Block")},
            {"formula_block", QT_TR_NOOP("Formula Block")},
            {"table", QT_TR_NOOP("Table")},
            {"insert_image", QT_TR_NOOP("Image")},
            {"footnote", QT_TR_NOOP("Footnote")},
        };
        QList<FormatAction> list;
        // The row "bold" becomes the command id "editor.cmd.bold".
        for (const auto& row : rows)
            list.append({QStringLiteral("editor.cmd.") + QLatin1String(row[0]), row[1]});
        return list;
    }();
    return actions;
}

// The command manager is kept by reference, so it must outlive the toolbar's use of it. An empty
// sink is allowed: clicks then do nothing.
NoteEditorDesktopFormattingToolbar::NoteEditorDesktopFormattingToolbar(
    CommandSink sink, EditorCommandManager& commands, QWidget* parent)
    : QWidget(parent), m_sink(std::move(sink)), m_commands(commands) {
    setObjectName(QStringLiteral("editorFormattingToolbar"));
    // A QWidget subclass needs this attribute to paint the background that restyle sets through a
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);

    // The context tools: made once, shown when they apply.
    m_contextBox = new QWidget(line);
    auto* context = new QHBoxLayout(m_contextBox);
    context->setContentsMargins(0, 0, 0, 0);
    m_templateRemove = makeButton(m_contextBox, QStringLiteral("editor.cmd.template_remove"));
    m_templatePrev = makeButton(m_contextBox, QStringLiteral("editor.cmd.template_prev"));
    m_templateNext = makeButton(m_contextBox, QStringLiteral("editor.cmd.template_next"));
    m_taskToggle = makeButton(m_contextBox, QStringLiteral("editor.cmd.toggle_task"));
    // The empty id keeps makeButton from connecting a fixed command. The handler below reads
    // m_footnoteCommand at click time, since one button serves three footnote commands.
    m_footnote = makeButton(m_contextBox, QString());
    connect(m_footnote, &QToolButton::clicked, this, [this] {
        if (!m_footnoteCommand.isEmpty() && m_sink)
            m_sink(m_footnoteCommand);
    });
    for (QToolButton* button :
         {m_templateRemove, m_templatePrev, m_templateNext, m_taskToggle, m_footnote})
        context->addWidget(button);
    row->addWidget(m_contextBox);
    m_divider = new QFrame(line);
    m_divider->setObjectName(QStringLiteral("editorFormattingToolbarDivider"));
    m_divider->setFixedWidth(1);
    row->addWidget(m_divider, 0, Qt::AlignVCenter);

    // Added to the row as a nested layout, not inside a widget of its own; restyle finds it by
    // that difference when it sets the button gap.
    auto* formats = new QHBoxLayout;
    formats->setContentsMargins(0, 0, 0, 0);
    for (const FormatAction& action : formatActions()) {
        QToolButton* button = makeButton(line, action.id);
        m_formatButtons.append(button);
        formats->addWidget(button);
    }
    row->addLayout(formats);
    row->addStretch(1);

    m_scroller = new HorizontalScrollFade(line, 10, HorizontalScrollFadeMode::edgeShadow);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroller);

    // Each of these three changes can alter which context tools apply, so all lead to the same
    // full refresh.
    connect(&commands.templateManager(), &TemplateSessionManager::sessionChanged, this,
            [this] { refreshContextTools(); });
    connect(&commands.editor(), &MarkdownEditor::ancestorTagsChanged, this,
            [this] { refreshContextTools(); });
    connect(&commands.editor(), &QPlainTextEdit::cursorPositionChanged, this,
            [this] { refreshContextTools(); });
    // Must come after the widgets are built, because restyle reaches through the scroller, the
    // context box and the buttons without null checks.
    restyle();
    refreshContextTools();
}

// The id is copied into the click handler and also becomes the object name. With an empty id the
// button gets neither, and the caller must connect it.
QToolButton* NoteEditorDesktopFormattingToolbar::makeButton(QWidget* parent,
                                                            const QString& commandId) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The text keeps the focus and its selection.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(kIconSize, kIconSize));
    if (!commandId.isEmpty()) {
        button->setObjectName(commandId);
        connect(button, &QToolButton::clicked, this, [this, commandId] {
            if (m_sink)
                m_sink(commandId);
        });
    }
    return button;
}

// Opacity multiplies the colour's own alpha: a colour at 0.5 drawn with 0.4 ends at 0.2.
void NoteEditorDesktopFormattingToolbar::setButtonIcon(QToolButton* button, const QString& svg,
                                                       const QColor& color, double opacity) {
    QColor tint = color;
    tint.setAlphaF(tint.alphaF() * opacity);
    button->setIcon(CommandIcon::icon(svg, kIconSize, tint));
}

// Reads the state afresh from the command manager on each call and keeps nothing but the footnote
// command, so it can be called at any time after construction. It runs on every cursor move, so
// work added here is paid for while typing.
void NoteEditorDesktopFormattingToolbar::refreshContextTools() {
    const AppColorScheme& colors = AppTheme::current().colors;
    const bool holes = m_commands.templateManager().session().isActive();
    const TaskState task = TaskManager::calculateTaskState(m_commands.editor().ancestorTags());
    const FootnoteContextKind footnote = m_commands.footnoteContext().kind;

    m_templateRemove->setVisible(holes);
    m_templatePrev->setVisible(holes);
    m_templateNext->setVisible(holes);
    if (holes) {
        const bool canPrev = m_commands.canTemplatePrev();
        const bool canNext = m_commands.canTemplateNext();
        m_templatePrev->setEnabled(canPrev);
        m_templateNext->setEnabled(canNext);
        // The icon is tinted to match the enabled state: at the first placeholder, for instance,
        // an unavailable step back is drawn at 0.4.
        setButtonIcon(m_templatePrev, EditorCommandIcons::svgNamed(QStringLiteral("chevronLeft")),
                      colors.primary, canPrev ? 1.0 : 0.4);
        setButtonIcon(m_templateNext, EditorCommandIcons::svgNamed(QStringLiteral("chevronRight")),
                      colors.primary, canNext ? 1.0 : 0.4);
    }

    m_taskToggle->setVisible(task.inTaskItem);
    if (task.inTaskItem) {
        // A task item whose checked state is not known is shown as unchecked.
        const bool checked = task.checked.value_or(false);
        m_taskToggle->setToolTip(checked ? tr("Uncheck task") : tr("Check task"));
        setButtonIcon(m_taskToggle,
                      EditorCommandIcons::svgNamed(checked ? QStringLiteral("checked")
                                                           : QStringLiteral("unchecked")),
                      colors.primary);
    }

    m_footnote->setVisible(footnote != FootnoteContextKind::None);
    // Command, tooltip and icon are set together in each case, so what the button shows matches
    // what a click sends. None clears the command, which the click handler treats as nothing to
    // do.
    switch (footnote) {
    case FootnoteContextKind::None:
        m_footnoteCommand.clear();
        break;
    case FootnoteContextKind::AddDefinition:
        m_footnoteCommand = QStringLiteral("editor.cmd.footnote_add_definition");
        m_footnote->setToolTip(tr("Add footnote definition"));
        setButtonIcon(m_footnote, EditorCommandIcons::svgNamed(QStringLiteral("noteAdd")),
                      colors.primary);
        break;
    case FootnoteContextKind::GotoDefinition:
        m_footnoteCommand = QStringLiteral("editor.cmd.footnote_goto_definition");
        m_footnote->setToolTip(tr("Go to footnote definition"));
        setButtonIcon(m_footnote, EditorCommandIcons::svgNamed(QStringLiteral("arrowDown")),
                      colors.primary);
        break;
    case FootnoteContextKind::GotoReference:
        m_footnoteCommand = QStringLiteral("editor.cmd.footnote_goto_reference");
        m_footnote->setToolTip(tr("Go to footnote reference"));
        setButtonIcon(m_footnote, EditorCommandIcons::svgNamed(QStringLiteral("arrowUp")),
                      colors.primary);
        break;
    }
    // The object name follows the current command, as on the other buttons, with a fixed name when
    // there is none.
    m_footnote->setObjectName(m_footnoteCommand.isEmpty() ? QStringLiteral("footnoteContextButton")
                                                          : m_footnoteCommand);
    // With the cursor in a task item, no template session and no footnote, the box and divider
    // appear with just the task button.
    const bool anyContext = holes || task.inTaskItem || footnote != FootnoteContextKind::None;
    m_contextBox->setVisible(anyContext);
    m_divider->setVisible(anyContext);
}

void NoteEditorDesktopFormattingToolbar::restyle() {
    // Style sheets set here send palette changes of their own.
    if (m_restyling)
        return;
    m_restyling = true;
    // Clears the flag on every way out of the function; were it left set, later theme and language
    // changes would be ignored.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_restyling};
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& colors = theme.colors;
    setFixedHeight(scaled(DesktopCompactContext::editorFormattingToolbarHeight()));
    const QColor background = colors.surfaceContainerLow.isValid() ? colors.surfaceContainerLow
                                                                   : colors.surface;
    // The selector limits the background to the toolbar itself, so child widgets do not inherit
    // it. It must match the object name set in the constructor.
    setStyleSheet(QStringLiteral("#editorFormattingToolbar { background: %1; }")
                      .arg(background.name()));
    const int inset = scaled(DesktopCompactContext::editorFormattingToolbarHorizontalInset());
    const int gap = scaled(DesktopCompactContext::editorFormattingToolbarButtonGap());
    if (auto* row = qobject_cast<QHBoxLayout*>(m_scroller->child()->layout())) {
        row->setContentsMargins(inset, 0, inset, 0);
        row->setSpacing(inset);
        // The row holds the context box, the divider, the format layout and a stretch. Only the
        // format layout yields a non-null layout() here, so the context box gets its gap
        // separately below.
        for (int i = 0; i < row->count(); ++i) {
            if (auto* inner = qobject_cast<QHBoxLayout*>(row->itemAt(i)->layout()))
                inner->setSpacing(gap);
        }
    }
    if (auto* context = qobject_cast<QHBoxLayout*>(m_contextBox->layout()))
        context->setSpacing(gap);
    QColor dividerColor = colors.outlineVariant;
    dividerColor.setAlphaF(0.6);
    m_divider->setFixedHeight(scaled(DesktopCompactContext::editorFormattingToolbarDividerHeight()));
    // HexArgb keeps the alpha, which the plain name() would drop: 0.6 becomes the leading 99 in
    // #99rrggbb.
    m_divider->setStyleSheet(QStringLiteral("background: %1;").arg(dividerColor.name(QColor::HexArgb)));

    const QColor iconColor = CommandIcon::defaultColor();
    for (int i = 0; i < m_formatButtons.size(); ++i) {
        const FormatAction& action = formatActions().at(i);
        QToolButton* button = m_formatButtons.at(i);
        button->setToolTip(tr(action.title));
        setButtonIcon(button, EditorCommandIcons::requireSvg(action.id), iconColor);
    }
    // This icon does not depend on the cursor, so it is set here; the icons of the two arrows
    // depend on whether a step is possible and are left to the refresh.
    m_templateRemove->setToolTip(tr("Remove template mark"));
    setButtonIcon(m_templateRemove, EditorCommandIcons::svgNamed(QStringLiteral("broom")),
                  colors.primary);
    m_templatePrev->setToolTip(tr("Previous template placeholder"));
    m_templateNext->setToolTip(tr("Next template placeholder"));
    // Brings the new colours and language to the arrow, task and footnote buttons that are
    // showing.
    refreshContextTools();
}

// The style sheets set in restyle can lead back here, where its guard ends the nested call.
void NoteEditorDesktopFormattingToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        restyle();
}
