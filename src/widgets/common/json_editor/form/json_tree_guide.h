#pragma once

#include <QColor>

class QPainter;

// Indentation columns and their guide lines.
struct JsonTreeGuide {
    static double guideWidth(int depth);
    static double rowContentLeftPadding(int depth);
    // Paints `depth` vertical lines, one in the middle of each indentation column.
    static void paintGuides(QPainter& painter, int depth, const QColor& color, int height);
    // The colour of the guide lines.
    static QColor color();
};
