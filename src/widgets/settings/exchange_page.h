#pragma once

#include "models/space_list_with_count_out.h"
#include "platform/service_provider.h"
#include "widgets/settings/exchange_widgets.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The platform dialogs of the import and export pages. Tests put their own in the container.
class ExchangeFileDialogs {
public:
    virtual ~ExchangeFileDialogs() = default;
    // Where to save an archive, starting at `suggestedPath`; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget* context, QString title,
                                                               QString suggestedPath);
    // A ".zip" or ".md" file; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSourceFile(QWidget* context, QString title);
    virtual QCoro::Task<std::optional<QString>> chooseSourceFolder(QWidget* context,
                                                                   QString title);
    virtual QCoro::Task<std::optional<QDate>> pickDate(QWidget* context, QDate initial,
                                                       QDate first, QDate last);
};

inline const ServiceProvider<ExchangeFileDialogs> exchangeFileDialogsProvider;

// The space list once it is loaded: at once when the holder has one, else after one refresh
// (a failed refresh is logged); none when there is still none.
QCoro::Task<std::optional<SpaceListWithCountOut>> requireSpaceListReady(
    ProviderContainer& container);

// What the notes import and export pages share: the route or dialog frame, the sections, the
// Reset and Run buttons, the inline error, the result card (scrolled into view when it comes)
// and the busy state (a thin progress bar at the top; the sections take no input).
class ExchangePage : public QWidget {
    Q_OBJECT

public:
    // A field under its label, with the help text its info button toggles (labelledField).
    struct LabelledField {
        QWidget* box;
        SettingsFieldLabel* label;
        ExchangeHelpText* help;
    };

    QPushButton* resetButton() const { return m_reset; }
    QPushButton* runButton() const { return m_run; }
    bool isBusy() const { return m_busy; }
    // The inline error under the buttons; empty when none.
    QString inlineError() const;
    ExchangeResultCard* resultCard() const { return m_card; }
    // The whole result card lies inside the scrolled area's visible part.
    bool isResultCardInView() const;

protected:
    // `title` is asked again when the language changes.
    ExchangePage(ProviderContainer& container, bool embedded, std::function<QString()> title,
                 QWidget* parent);

    // Sections go here, top to bottom; the buttons, error and result follow them.
    QVBoxLayout* sections() const { return m_sectionsLayout; }
    void setRunButton(const QString& text, const QString& svg);
    void setBusy(bool busy);
    void setInlineError(const QString& error);
    // Replaces the result card (null: none) and brings it into view after the next frame.
    void setResultCard(ExchangeResultCard* card);
    // A field under its label, with a help text below that the label's info button shows and
    // hides. `input` is a widget or a layout.
    LabelledField labelledField(QWidget* input, bool required = false);
    LabelledField labelledField(QLayout* input, bool required = false);

    virtual void retranslatePage() = 0;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    ProviderContainer& m_container;
    const bool m_embedded;

private:
    QScrollArea* resultScrollArea() const;
    void scrollToResult();

    class SettingsRoutePage* m_routePage = nullptr;
    QWidget* m_sections;
    QVBoxLayout* m_sectionsLayout;
    QProgressBar* m_progress;
    QPushButton* m_reset;
    QPushButton* m_run;
    QLabel* m_error;
    QVBoxLayout* m_resultHolder;
    QPointer<ExchangeResultCard> m_card;
    bool m_busy = false;
    QString m_runSvg;
};
