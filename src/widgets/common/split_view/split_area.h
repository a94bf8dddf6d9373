#pragma once

#include <QObject>
#include <QString>

#include <optional>

// One area of a split view: its limits and either a fixed size or a flex share of the room the
// sized areas leave. Widths are logical pixels. Every setter that changes a value emits
// changed(); setting the value it already has emits nothing, so per-frame updates stay cheap.
class SplitArea final : public QObject {
    Q_OBJECT
public:
    struct Options {
        double min = 0;
        std::optional<double> max;
        std::optional<double> size;
        std::optional<double> flex;
    };

    SplitArea(QString id, Options options, QObject* parent = nullptr);

    const QString& id() const { return m_id; }

    double min() const { return m_options.min; }
    void setMin(double min);
    std::optional<double> max() const { return m_options.max; }
    void setMax(std::optional<double> max);
    // The fixed width; none makes the area share the rest by flex.
    std::optional<double> size() const { return m_options.size; }
    void setSize(std::optional<double> size);
    // The share among the areas without a size; none counts as 1.
    std::optional<double> flex() const { return m_options.flex; }
    void setFlex(std::optional<double> flex);

    const Options& options() const { return m_options; }

signals:
    void changed();

private:
    QString m_id;
    Options m_options;
};
