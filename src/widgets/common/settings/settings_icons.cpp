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

} // namespace SettingsIcons
