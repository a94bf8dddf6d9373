#pragma once

#include <QWidget>

class ProviderContainer;
class QLabel;
class StepValueSlider;

// The editor body text size: a step slider over 12..20 px that commits 300 ms after the thumb
// rests (or at once for the buttons) to the font size holder, with a hint below it.
class NoteEditorFontSizeControls final : public QWidget {
    Q_OBJECT
public:
    NoteEditorFontSizeControls(ProviderContainer& container, bool showLabel,
                               QWidget* parent = nullptr);

    StepValueSlider* slider() const { return m_slider; }
    QLabel* label() const { return m_label; }
    QLabel* hint() const { return m_hint; }

private:
    StepValueSlider* m_slider;
    QLabel* m_label = nullptr;
    QLabel* m_hint;
};

// A small card around the controls. Changes apply while it is open; "Close" only closes it.
class NoteEditorFontSizeDialog final : public QWidget {
    Q_OBJECT
public:
    NoteEditorFontSizeDialog(ProviderContainer& container, QWidget* parent = nullptr);

    // Opens the card above `context` without blocking; the page goes when the card closes.
    static NoteEditorFontSizeDialog* show(ProviderContainer& container, QWidget* context);

    NoteEditorFontSizeControls* controls() const { return m_controls; }

private:
    NoteEditorFontSizeControls* m_controls;
};
