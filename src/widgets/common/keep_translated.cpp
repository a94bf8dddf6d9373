#include "widgets/common/keep_translated.h"

#include <QEvent>

namespace {

class LanguageChangeWatcher final : public QObject {
public:
    LanguageChangeWatcher(QWidget* widget, std::function<void()> apply)
        : QObject(widget), m_apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange)
            m_apply();
        return false;
    }

private:
    std::function<void()> m_apply;
};

} // namespace

void keepTranslated(QWidget* widget, std::function<void()> apply) {
    apply();
    new LanguageChangeWatcher(widget, std::move(apply));
}
