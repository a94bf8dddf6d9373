#include "widgets/editor/note_editor_font_size_dialog.h"

#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/note_editor_font_size_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_ui_tokens.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/common/step_value_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The width of the slider and its hint.
constexpr int kContentWidth = 360;

} // namespace

NoteEditorFontSizeControls::NoteEditorFontSizeControls(ProviderContainer& container,
                                                       bool showLabel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("noteEditorFontSizeControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (showLabel) {
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("noteEditorFontSizeLabel"));
        layout->addWidget(m_label);
    }
    auto& notifier = container.read(noteEditorFontSizeProvider);
    m_slider = new StepValueSlider(notifier.state(), NoteEditorFontSize::kMin,
                                   NoteEditorFontSize::kMax, QStringLiteral("px"), 300ms, this);
    m_slider->setOnChanged([&container](int size) {
        container.read(noteEditorFontSizeProvider).setFontSize(size);
    });
    layout->addWidget(m_slider);
    m_hint = new QLabel(this);
    keepTranslated(this, [this] {
        if (m_label)
            m_label->setText(tr("Editor text size"));
        m_hint->setText(tr("Only affects note editor body text."));
    });
    m_hint->setObjectName(QStringLiteral("noteEditorFontSizeHint"));
    m_hint->setWordWrap(true);
    QFont small = m_hint->font();
    small = scaledFont(small, 0.85);
    m_hint->setFont(small);
    layout->addWidget(m_hint);
    // The stored size may arrive after the controls were built, or change elsewhere.
    container.select(
        noteEditorFontSizeProvider, this, [](int size) { return size; },
        [this](int, int size) { m_slider->setValue(size); });
}

NoteEditorFontSizeDialog::NoteEditorFontSizeDialog(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("noteEditorFontSizeDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_controls = new NoteEditorFontSizeControls(container, false, this);
    layout->addWidget(m_controls);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(this);
    keepTranslated(close, [close] { close->setText(tr("Close")); });
    close->setObjectName(QStringLiteral("noteEditorFontSizeClose"));
    setAppButtonKind(close, AppButtonKind::Filled);
    close->setAutoDefault(true);
    connect(close, &QPushButton::clicked, this, [this] {
        if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
            scope->dismiss(QVariant());
        else
            hide();
    });
    actions->addWidget(close);
    layout->addLayout(actions);
}

NoteEditorFontSizeDialog* NoteEditorFontSizeDialog::show(ProviderContainer& container,
                                                         QWidget* context) {
    if (!context)
        return nullptr;
    QPointer<NoteEditorFontSizeDialog> dialog;
    AdaptiveModal::RouteGenerator generator = [&dialog, &container](const QString& name,
                                                                    const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        dialog = new NoteEditorFontSizeDialog(container);
        AdaptiveModalScaffold::Options options;
        options.automaticallyImplyLeading = false;
        auto* scaffold = new AdaptiveModalScaffold(tr("Editor text size"), dialog, options);
        keepTranslated(scaffold, [scaffold] { scaffold->setTitle(tr("Editor text size")); });
        return scaffold;
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth =
        ModalLayout::formCardWidth(kContentWidth, DesktopUiTokens::of(AppTheme::current()));
    fireAndForget(AdaptiveModal::show(context, QStringLiteral("/"), std::move(generator), options),
                  QStringLiteral("[NoteEditorFontSizeDialog] show"));
    return dialog;
}
