#include "widgets/common/themed_icon.h"

#include "theme/app_theme.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>

namespace {

class ThemedIconEngine final : public QIconEngine {
public:
    ThemedIconEngine(IconPaint paint, int size, std::function<QColor()> color)
        : m_paint(std::move(paint)), m_size(size), m_color(std::move(color)) {}

    QIconEngine* clone() const override { return new ThemedIconEngine(m_paint, m_size, m_color); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return QSize(m_size, m_size).boundedTo(size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(m_size, m_size)};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QColor color = m_color();
        if (mode == QIcon::Disabled)
            color = withOpacity(color, color.alphaF() * 0.38);
        const QString key = color.name(QColor::HexArgb) + QLatin1Char('/') +
                            QString::number(scale) + QLatin1Char('/') +
                            QString::number(size.width()) + QLatin1Char('x') +
                            QString::number(size.height());
        if (const auto it = m_drawn.constFind(key); it != m_drawn.cend())
            return *it;
        QPixmap drawn = m_paint(color, scale);
        const QSize logical = actualSize(size, mode, QIcon::Off);
        if (!drawn.isNull() && drawn.deviceIndependentSize().toSize() != logical) {
            drawn = drawn.scaled(logical * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            drawn.setDevicePixelRatio(scale);
        }
        // Bounded: a few themes, densities and sizes at most.
        if (m_drawn.size() > 32)
            m_drawn.clear();
        m_drawn.insert(key, drawn);
        return drawn;
    }

    // QIcon asks for a scaled drawing through this hook, with the size in device pixels.
    void virtual_hook(int id, void* data) override {
        if (id == QIconEngine::ScaledPixmapHook) {
            auto& arg = *static_cast<QIconEngine::ScaledPixmapArgument*>(data);
            const qreal scale = arg.scale > 0 ? arg.scale : 1.0;
            arg.pixmap =
                scaledPixmap((QSizeF(arg.size) / scale).toSize(), arg.mode, arg.state, scale);
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = scaledPixmap(rect.size(), mode, state, dpr);
        const QSize shown = drawn.deviceIndependentSize().toSize();
        const QRect target(rect.x() + (rect.width() - shown.width()) / 2,
                           rect.y() + (rect.height() - shown.height()) / 2, shown.width(),
                           shown.height());
        painter->drawPixmap(target, drawn);
    }

private:
    IconPaint m_paint;
    int m_size;
    std::function<QColor()> m_color;
    QHash<QString, QPixmap> m_drawn;
};

} // namespace

QIcon themedIcon(IconPaint paint, int size, std::function<QColor()> color) {
    return QIcon(new ThemedIconEngine(std::move(paint), size, std::move(color)));
}

QIcon themedIcon(IconPaint paint, int size, ThemeColor color) {
    return themedIcon(std::move(paint), size, [color] { return color.resolve(); });
}
