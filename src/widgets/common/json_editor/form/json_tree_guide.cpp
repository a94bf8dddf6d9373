#include "widgets/common/json_editor/form/json_tree_guide.h"

#include "theme/app_theme.h"
#include "widgets/common/json_editor/json_editor_theme.h"

#include <QPainter>

double JsonTreeGuide::guideWidth(int depth) {
    return depth * JsonEditorTheme::toggleWidth();
}

double JsonTreeGuide::rowContentLeftPadding(int depth) {
    return guideWidth(depth) + JsonEditorTheme::toggleWidth();
}

void JsonTreeGuide::paintGuides(QPainter& painter, int depth, const QColor& color, int height) {
    if (depth < 1 || height <= 0)
        return;
    const double column = JsonEditorTheme::toggleWidth();
    painter.save();
    painter.setPen(QPen(color, 1));
    for (int i = 0; i < depth; ++i) {
        const double x = i * column + column / 2;
        painter.drawLine(QPointF(x, 0), QPointF(x, height));
    }
    painter.restore();
}

QColor JsonTreeGuide::color() {
    return withOpacity(AppTheme::current().colors.outlineVariant, 0.55);
}
