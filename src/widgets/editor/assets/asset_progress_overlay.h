#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// A scrim over the whole window with a card that shows a turning ring and a text.
class AssetProgressOverlay final : public QWidget {
public:
    static inline const QString kObjectName = QStringLiteral("assetProgressOverlay");

    AssetProgressOverlay(const QString& text, QWidget* window);

    // The overlay shown over `window`, or null.
    static AssetProgressOverlay* find(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// Shows the overlay when the work it guards takes longer than the delay: quick work never
// flashes it. Owned by the work for its whole run; dropping it ends the overlay.
class DelayedAssetProgressOverlay final {
public:
    static constexpr int kDefaultDelayMs = 300;

    // `canShow` is asked when the delay has passed (the view may have gone meanwhile).
    DelayedAssetProgressOverlay(QWidget* context, QString text, std::function<bool()> canShow,
                                int delayMs = kDefaultDelayMs);
    ~DelayedAssetProgressOverlay();
    DelayedAssetProgressOverlay(const DelayedAssetProgressOverlay&) = delete;
    DelayedAssetProgressOverlay& operator=(const DelayedAssetProgressOverlay&) = delete;

    bool isShown() const { return !m_overlay.isNull(); }

private:
    QPointer<QWidget> m_context;
    QString m_text;
    std::function<bool()> m_canShow;
    std::unique_ptr<QTimer> m_timer;
    QPointer<AssetProgressOverlay> m_overlay;
};
