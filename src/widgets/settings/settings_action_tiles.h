#pragma once

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

class ProviderContainer;
class SettingsListTile;

// The settings row that rebuilds the full-text search index. While it is shown it asks the
// core every 450 ms whether a rebuild runs (whoever started it) and then looks busy.
class SettingsRebuildSearchIndexTile final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 450;

    explicit SettingsRebuildSearchIndexTile(ProviderContainer& container,
                                            QWidget* parent = nullptr);

    SettingsListTile* tile() const { return m_tile; }
    bool isPolling() const { return m_poll.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();
    void refreshStatus();
    QCoro::Task<void> _onTapRebuild();

    ProviderContainer& m_container;
    SettingsListTile* m_tile;
    QTimer m_poll;
};

// The settings row with the application's version (copyable) that checks for updates. Its busy
// look follows the update controller's manual check, so a row made again during a check shows
// it. In a build that names no update host the row is disabled and says why.
class SettingsCheckForUpdatesTile final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCheckForUpdatesTile(ProviderContainer& container, QWidget* parent = nullptr);

    SettingsListTile* tile() const { return m_tile; }
    // "v1.0.0 (1)".
    static QString versionSubtitle();

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    bool busy() const;
    bool available() const;
    QCoro::Task<void> _onTap();

    ProviderContainer& m_container;
    SettingsListTile* m_tile;
};
