#pragma once

#include "models/pdf_export/pdf_export_settings.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QAbstractButton;
class SettingsSwitchListTile;
class QPushButton;
class StepValueSlider;

// A custom size field: digits only, Up and Down step it by 1 (10 with Shift) within 80..max.
class CustomPageSizeMmField final : public QLineEdit {
public:
    CustomPageSizeMmField(int maximum, QWidget* parent = nullptr);
    int maximum() const { return m_maximum; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_maximum;
};

// The options page: a working copy of the settings, edited by the preset chips, the custom
// size fields, the margin slider and chips and three switches; OK validates and returns it.
class PdfExportOptionsPage final : public QWidget {
public:
    explicit PdfExportOptionsPage(PdfExportSettings settings, QWidget* parent = nullptr);

    // Called with the confirmed settings (OK) or none (Cancel).
    std::function<void(std::optional<PdfExportSettings>)> onDone;

    const PdfExportSettings& draft() const { return m_draft; }
    void applyPreset(PdfExportPagePreset preset);
    void setMarginMm(int mm);
    void applyStandardMargin();
    // Validates; on success calls onDone with the confirmed settings, else shows the message.
    void confirm();
    // The message for the draft with the fields' values, or none when it passes.
    std::optional<QString> validationMessage() const;
    PdfExportSettings confirmedSettings() const;

    QList<QWidget*> headerActions() const;
    CustomPageSizeMmField* widthField() const { return m_width; }
    CustomPageSizeMmField* heightField() const { return m_height; }
    StepValueSlider* marginSlider() const { return m_slider; }
    QAbstractButton* presetChip(PdfExportPagePreset preset) const;
    // Compact, Standard, Loose, Wide.
    QList<QAbstractButton*> marginChips() const { return m_marginChips; }
    QAbstractButton* headingSwitch() const;
    QAbstractButton* footerSwitch() const;
    QAbstractButton* lineNumbersSwitch() const;
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void setDraft(PdfExportSettings next);
    void syncCustomControllers();
    void refresh();

    PdfExportSettings m_draft;
    QList<QAbstractButton*> m_presetChips;
    QWidget* m_sizeRow = nullptr;
    CustomPageSizeMmField* m_width = nullptr;
    CustomPageSizeMmField* m_height = nullptr;
    StepValueSlider* m_slider = nullptr;
    QList<QAbstractButton*> m_marginChips;
    SettingsSwitchListTile* m_heading = nullptr;
    SettingsSwitchListTile* m_footer = nullptr;
    SettingsSwitchListTile* m_lineNumbers = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_refreshing = false;
};

class PdfExportOptionsModal {
public:
    // The confirmed settings, or none when the modal was closed any other way.
    static QCoro::Task<std::optional<PdfExportSettings>>
    show(QWidget* context, ProviderContainer& container, PdfExportSettings settings);

    // "Enter custom page width and height" and the others, in the interface language.
    static QString messageFor(const QString& code, const QWidget* context);
};
