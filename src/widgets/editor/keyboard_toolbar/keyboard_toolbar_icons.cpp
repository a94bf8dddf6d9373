/*
 * Builds small SVG documents as strings on a 24 by 24 grid. The icon functions hand their path
 * data to one of two wrappers, one for solid shapes and one for line drawings, while the label
 * function sets text instead of a path. Nothing is cached or shared, so a call builds its string
 * anew.
 */
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_icons.h"

namespace keyboard_toolbar_icons {
namespace {

// For closed outlines whose inside is painted. The path is read as Latin-1 and put in unescaped,
// so it must hold path data only.
QString filled(const char* path) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<path fill=\"currentColor\" d=\"%1\"/></svg>")
        .arg(QLatin1String(path));
}

// The fill has to be off: open lines such as chevrons would otherwise be painted as solid areas.
QString stroked(const char* path) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<path fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"%1\"/></svg>")
        .arg(QLatin1String(path));
}

} // namespace

QString commandKey() {
    return stroked("M9 9V6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3V9");
}
QString copy() {
    return filled("M16 1H4c-1.1 0-2 .9-2 2v14h2V3h12V1zm3 4H8c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h11"
                  "c1.1 0 2-.9 2-2V7c0-1.1-.9-2-2-2zm0 16H8V7h11v14z");
}
QString cut() {
    // Paths have no circle command, so a ring is two half arcs: from 6,6 the pen steps 3 left,
    // then arcs 6 right and 6 back.
    return stroked("M6 6m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0M6 18m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0"
                   "M8.1 8.1L20 20M8.1 15.9L20 4");
}
QString paste() {
    return filled("M19 2h-4.18C14.4.84 13.3 0 12 0c-1.3 0-2.4.84-2.82 2H5c-1.1 0-2 .9-2 2v16"
                  "c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zm-7 0c.55 0 1 .45 1 1s-.45 1"
                  "-1 1-1-.45-1-1 .45-1 1-1zm7 18H5V4h2v3h10V4h2v16z");
}
QString undo() {
    return filled("M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12"
                  "-1.88 3.54 0 6.55 2.31 7.6 5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z");
}
QString redo() {
    return filled("M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16"
                  "c1.05-3.19 4.05-5.5 7.6-5.5 1.95 0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z");
}
QString cursorPanel() {
    return stroked("M12 2v6M12 16v6M2 12h6M16 12h6M9 5l3-3 3 3M9 19l3 3 3-3M5 9l-3 3 3 3"
                   "M19 9l3 3-3 3M12 12h.01");
}
QString textCursor() {
    return stroked("M9 4h6M9 20h6M12 4v16");
}
QString lineBoundPrev() {
    return stroked("M5 5v14M17 6l-6 6 6 6");
}
QString lineBoundNext() {
    return stroked("M19 5v14M7 6l6 6-6 6");
}
QString selectParent() {
    return stroked("M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M9 9h6v6H9z");
}
QString deleteToLineStart() {
    return stroked("M4 5v14M21 7H11l-4 5 4 5h10zM13 10l4 4M17 10l-4 4");
}
QString checkedBox() {
    // The box is the same outline as in emptyBox, so only the tick changes when a task is toggled.
    return stroked("M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z"
                   "M8 12l3 3 5-6");
}
QString emptyBox() {
    return stroked("M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z");
}
// Escaping keeps characters like & from breaking the markup. The size follows the unescaped
// length: "$" gets 16, "H4" gets 13 to fit the width.
QString label(const QString& text) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<text x=\"12\" y=\"17\" font-family=\"sans-serif\" font-size=\"%2\" "
                          "font-weight=\"bold\" text-anchor=\"middle\" fill=\"currentColor\">%1"
                          "</text></svg>")
        .arg(text.toHtmlEscaped())
        .arg(text.size() > 1 ? 13 : 16);
}

} // namespace keyboard_toolbar_icons
