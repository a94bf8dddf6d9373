#include "widgets/editor/note_editor_font_size_dialog.h"

#include "platform/state_container.h"
#include "providers/note_editor_font_size_notifier.h"
#include "theme/app_theme.h"
#include "widgets/common/keep_translated.h"
#include "widgets/common/step_value_slider.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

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
    : QDialog(parent) {
    setObjectName(QStringLiteral("noteEditorFontSizeDialog"));
    setWindowTitle(tr("Editor text size"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(windowTitle(), this);
    QFont titleFont = title->font();
    titleFont = scaledFont(titleFont, 1.3);
    title->setFont(titleFont);
    layout->addWidget(title);
    m_controls = new NoteEditorFontSizeControls(container, false, this);
    m_controls->setFixedWidth(360);
    layout->addWidget(m_controls);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("noteEditorFontSizeClose"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

NoteEditorFontSizeDialog* NoteEditorFontSizeDialog::show(ProviderContainer& container,
                                                         QWidget* context) {
    auto* dialog = new NoteEditorFontSizeDialog(container, context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
    return dialog;
}
