#pragma once

#include "models/fonts/font_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ProgressRing;
class StepValueSlider;
class TurningIcon;
struct RemoteFontsState;

// One row of the font choice: the follow-system row, an installed font, a family installed on
// the system (its font id is the family's name) or a cloud font.
struct FontRowModel {
    enum class Kind { system, installed, systemFamily, cloud };
    Kind kind = Kind::system;
    std::optional<QString> fontId;
    QString title;
    QString subtitle;
    bool enabled = true;
    bool downloading = false;
    qint64 received = 0;
    qint64 total = 0;
    bool failed = false;
    bool showRetry = false;
    bool showDelete = false;
    RemoteFontIndexItem item; // cloud rows, and installed rows that the index lists

    bool sameRow(const FontRowModel& other) const {
        return kind == other.kind && fontId == other.fontId;
    }
};

class FontChoiceRow;

// The typography settings: interface and editor text sizes, a sample text, the interface font
// among the installed ones (or follow system), cloud fonts to download, retry and delete, and
// a refresh of the cloud index. `embedded`: the body of the settings dialog's "/font" page.
class FontSettingsScreen final : public QWidget {
    Q_OBJECT

public:
    FontSettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent = nullptr);
    ~FontSettingsScreen() override;

    // Answers the delete confirmation (title, text, answer); a dialog by default.
    using ConfirmDelete = std::function<void(const QString& title, const QString& text,
                                             std::function<void(bool)> answer)>;
    void setConfirmDelete(ConfirmDelete confirm) { m_confirmDelete = std::move(confirm); }

    static QString formatBytes(qint64 bytes);
    // "25%" for 512 of 2048; empty without both counts.
    static QString progressText(qint64 received, qint64 total);
    // The toast of a refresh that failed without a cached list to fall back on.
    static QString refreshFailedText();
    // The rows the page shows for a state, sample text and language.
    static QList<FontRowModel> buildRows(const RemoteFontsState& state, const QString& sample,
                                         const QString& localeTag);

    QLineEdit* sampleField() const { return m_sample; }
    StepValueSlider* interfaceSizeSlider() const { return m_uiSize; }
    QPushButton* refreshButton() const { return m_refresh; }
    // Why the cloud fonts cannot be refreshed; shown only in a build without index mirrors.
    QLabel* cloudUnavailableNote() const { return m_cloudUnavailable; }
    QList<FontChoiceRow*> rows() const { return m_rows; }
    FontChoiceRow* rowFor(const std::optional<QString>& fontId) const;
    bool isRefreshing() const { return m_refreshing; }
    const TurningIcon* refreshIcon() const { return m_refreshIcon; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void render();
    QString sampleText() const;
    QString localeTag() const;
    void choose(const std::optional<QString>& fontId);
    void download(const RemoteFontIndexItem& item);
    void retry(const QString& fontId);
    void confirmDelete(const QString& fontId, const QString& displayName);
    void refreshIndex();
    void schedulePreload();

    ProviderContainer& m_container;
    bool m_embedded;
    QLabel* m_sampleLabel;
    QLineEdit* m_sample;
    QLabel* m_uiSizeLabel;
    StepValueSlider* m_uiSize;
    QLabel* m_uiSizeNote;
    QLabel* m_status;
    ProgressRing* m_loadingRing;
    QLabel* m_localTitle;
    QLabel* m_systemTitle;
    QLabel* m_cloudTitle;
    QLabel* m_noCloud;
    QVBoxLayout* m_localRows;
    QVBoxLayout* m_systemRows;
    QVBoxLayout* m_cloudRows;
    QPushButton* m_refresh;
    TurningIcon* m_refreshIcon;
    QLabel* m_cloudUnavailable;
    QButtonGroup* m_group;
    QList<FontChoiceRow*> m_rows;
    QList<FontRowModel> m_models;
    bool m_refreshing = false;
    bool m_loadFailed = false;
    bool m_preloadConsidered = false;
    ConfirmDelete m_confirmDelete;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
