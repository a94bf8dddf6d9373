#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The 2-high loading bar of web-view screens: the progress (0 to 1) in the primary colour,
// fading in and out over 160 ms; 0 hides it.
class WebViewLoadBar final : public QWidget {
public:
    explicit WebViewLoadBar(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    double opacityTarget() const { return m_progress > 0 ? 1.0 : 0.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation m_fade;
    double m_progress = 0;
    double m_opacity = 0;
};
