#include "widgets/common/settings/settings_icons.h"

namespace {

// Outlined drawings: round strokes of width 2 in the icon colour.
QString outlined(const char* body) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                          "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\">") +
           QString::fromLatin1(body) + QStringLiteral("</svg>");
}

} // namespace

namespace SettingsIcons {

QString globe() {
    return outlined("<circle cx=\"12\" cy=\"12\" r=\"9\"/><ellipse cx=\"12\" cy=\"12\" rx=\"4\" "
                    "ry=\"9\"/><path d=\"M3 12h18M4.5 7.5h15M4.5 16.5h15\"/>");
}

QString palette() {
    return outlined("<path d=\"M12 3a9 9 0 1 0 0 18c1.2 0 1.6-.9 1.6-1.6 0-.9-.8-1.3-.8-2.1 "
                    "0-.9.7-1.6 1.6-1.6H16a5 5 0 0 0 5-5c0-4.2-4-7.7-9-7.7z\"/>"
                    "<circle cx=\"7.5\" cy=\"11.5\" r=\"1\" fill=\"currentColor\"/>"
                    "<circle cx=\"9.5\" cy=\"7.5\" r=\"1\" fill=\"currentColor\"/>"
                    "<circle cx=\"14.5\" cy=\"7.5\" r=\"1\" fill=\"currentColor\"/>"
                    "<circle cx=\"17\" cy=\"11\" r=\"1\" fill=\"currentColor\"/>");
}

QString font() {
    return outlined("<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2.5\"/>"
                    "<path d=\"M8 17l4-10 4 10M9.6 13h4.8\"/>");
}

QString download() {
    return outlined("<path d=\"M12 4v11M7 10l5 5 5-5M5 20h14\"/>");
}

QString upload() {
    return outlined("<path d=\"M12 15V4M7 9l5-5 5 5M5 20h14\"/>");
}

QString cloudUpload() {
    return outlined("<path d=\"M7.5 18H7a5 5 0 0 1-.6-9.96A6 6 0 0 1 17.8 9 4.5 4.5 0 0 1 17.5 "
                    "18H16.5\"/><path d=\"M12 20v-8M9 15l3-3 3 3\"/>");
}

QString help() {
    return outlined("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M9.6 9.4a2.5 2.5 0 1 1 3.6 "
                    "2.3c-.7.3-1.2 1-1.2 1.8v.5\"/><circle cx=\"12\" cy=\"17\" r=\".6\" "
                    "fill=\"currentColor\"/>");
}

QString envelope() {
    return outlined("<rect x=\"3\" y=\"5\" width=\"18\" height=\"14\" rx=\"2\"/>"
                    "<path d=\"M3.8 6.5l8.2 6.5 8.2-6.5\"/>");
}

QString searchIndex() {
    return outlined("<path d=\"M3 6h11M3 11h6M3 16h5\"/><circle cx=\"15\" cy=\"14\" r=\"4\"/>"
                    "<path d=\"M18 17l3 3\"/>");
}

QString updateTray() {
    return outlined("<path d=\"M12 3v10M8 9l4 4 4-4M4 14v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4\"/>");
}

QString chevronRight() {
    return outlined("<path d=\"M9.5 6l6 6-6 6\"/>");
}

QString copy() {
    return outlined("<rect x=\"8\" y=\"8\" width=\"12\" height=\"12\" rx=\"2\"/>"
                    "<path d=\"M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2\"/>");
}

QString infoOutline() {
    return outlined("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 11v6\"/>"
                    "<circle cx=\"12\" cy=\"7.6\" r=\".6\" fill=\"currentColor\"/>");
}

QString calendar() {
    return outlined("<rect x=\"3\" y=\"5\" width=\"18\" height=\"16\" rx=\"2\"/>"
                    "<path d=\"M3 10h18M8 3v4M16 3v4\"/>");
}

QString clear() {
    return outlined("<path d=\"M6 6l12 12M18 6L6 18\"/>");
}

QString refresh() {
    return outlined("<path d=\"M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5\"/>");
}

QString checkCircleOutline() {
    return outlined("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M8 12.5l2.8 2.8 5.2-5.6\"/>");
}

QString errorOutline() {
    return outlined("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 7.5v5.5\"/>"
                    "<circle cx=\"12\" cy=\"16.4\" r=\".6\" fill=\"currentColor\"/>");
}

QString expandMore() {
    return outlined("<path d=\"M6 9l6 6 6-6\"/>");
}

QString expandLess() {
    return outlined("<path d=\"M6 15l6-6 6 6\"/>");
}

QString gear() {
    return outlined(
        "<path d=\"M18.8 10.5L21.4 10.7L21.4 13.3L18.8 13.5L17.9 15.8L19.6 17.7L17.7 "
        "19.6L15.8 17.9L13.5 18.8L13.3 21.4L10.7 21.4L10.5 18.8L8.2 17.9L6.3 19.6L4.4 "
        "17.7L6.1 15.8L5.2 13.5L2.6 13.3L2.6 10.7L5.2 10.5L6.1 8.2L4.4 6.3L6.3 4.4L8.2 "
        "6.1L10.5 5.2L10.7 2.6L13.3 2.6L13.5 5.2L15.8 6.1L17.7 4.4L19.6 6.3L17.9 8.2z\"/>"
        "<circle cx=\"12\" cy=\"12\" r=\"3\"/>");
}

QString notes() {
    return outlined("<path d=\"M6 3h9l4 4v14H6z\"/><path d=\"M14.5 3v4.5H19M9 12h7M9 16h7\"/>");
}

QString inbox() {
    return outlined("<path d=\"M4 13l2.5-8h11l2.5 8v6H4z\"/>"
                    "<path d=\"M4 13h4.5l1 2.5h5l1-2.5H20\"/>");
}

QString trash() {
    return outlined(
        "<path d=\"M4 6.5h16M9.5 6.5V4h5v2.5M6.5 6.5l1 14h9l1-14M10 10.5v6M14 10.5v6\"/>");
}

QString folder() {
    return outlined("<path d=\"M3 6.5a1.5 1.5 0 0 1 1.5-1.5h4.5l2 2.5h8.5A1.5 1.5 0 0 1 21 9v9.5"
                    "a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 18.5z\"/>");
}

QString tune() {
    return outlined("<path d=\"M4 7h9M17 7h3M4 17h3M11 17h9\"/><circle cx=\"15\" cy=\"7\" r=\"2\"/>"
                    "<circle cx=\"9\" cy=\"17\" r=\"2\"/>");
}

QString listLines() {
    return outlined("<path d=\"M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01\"/>");
}

} // namespace SettingsIcons
