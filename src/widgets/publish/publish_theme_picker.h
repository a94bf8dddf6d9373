#pragma once

#include "models/publish/sitrox_theme.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// What the site form hands the picker: its theme text, and where a confirmed choice goes.
struct PublishThemePickerRouteArgs {
    QString currentTheme;
    std::function<void(const QString& theme)> onChosen;
};

// The 80 × 60 cover of a theme: its image, or a monogram (the first letter of its name) on a
// tinted box while there is none or it cannot be loaded.
class ThemeCoverThumbnail final : public QWidget {
    Q_OBJECT

public:
    ThemeCoverThumbnail(ProviderContainer& container, const SitroxTheme& theme,
                        QWidget* parent = nullptr);

    static QSize sizeOf() { return {80, 60}; }
    // The first whole character of the trimmed name, upper-cased; empty for a blank name.
    static QString monogram(const QString& name);
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_monogram;
    QPixmap m_image;
};

// The catalogue list: loads the theme index when created (and on Retry) and writes the tapped
// theme's "owner/name" into the selection.
class PublishThemePickerPage final : public QWidget {
    Q_OBJECT

public:
    PublishThemePickerPage(ProviderContainer& container, std::optional<QString> selection,
                           QWidget* parent = nullptr);

    QCoro::Task<void> loadThemes();
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const QList<SitroxTheme>& themes() const { return m_themes; }
    std::optional<QString> selection() const { return m_selection; }
    void select(const QString& ownerSlashName);
    QList<QWidget*> rows() const { return m_rows; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* emptyLabel() const { return m_empty; }

Q_SIGNALS:
    void selectionChanged(const std::optional<QString>& selection);
    void loaded();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void rebuildRows();
    void retranslateUi();

    ProviderContainer& m_container;
    std::optional<QString> m_selection;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<SitroxTheme> m_themes;
    QStackedWidget* m_stack;
    QLabel* m_errorTitle;
    QLabel* m_errorText;
    QPushButton* m_retry;
    QLabel* m_empty;
    QWidget* m_listHost;
    QVBoxLayout* m_listLayout;
    QButtonGroup* m_radios;
    QList<QWidget*> m_rows;
    quint64 m_loadSerial = 0;
};

// The "/theme" page of the site form's modal: the list under a header with back, Confirm (while
// a theme is selected) and Close.
class PublishThemePickerModalPage final : public QWidget {
    Q_OBJECT

public:
    PublishThemePickerModalPage(ProviderContainer& container, PublishThemePickerRouteArgs args,
                                QWidget* parent = nullptr);

    PublishThemePickerPage* list() const { return m_list; }
    QPushButton* confirmButton() const { return m_confirm; }
    QWidget* closeButton() const { return m_close; }
    QList<QWidget*> headerActions() const;
    void confirmSelection();

private:
    PublishThemePickerRouteArgs m_args;
    PublishThemePickerPage* m_list;
    QPushButton* m_confirm;
    QWidget* m_close;
};

// The picker inside an adaptive-modal scaffold, ready to push on the form's navigator.
QWidget* buildPublishThemePickerModalPage(ProviderContainer& container,
                                          PublishThemePickerRouteArgs args);
