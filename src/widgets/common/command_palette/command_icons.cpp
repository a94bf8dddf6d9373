/*
 * Maps command ids to inline SVG text and passes that text to SvgIcon for drawing. The path
 * constants hold only outline data; pathSvg and textSvg wrap it, or a short label, in a complete
 * SVG document. Two tables, one for editor commands and one for application commands, are built on
 * their first lookup and then kept. In both icon namespaces svg reports an unknown id as nullopt,
 * while requireSvg puts a fallback drawing in its place, so a caller picks the one that suits its
 * handling of a miss.
 */
#include "widgets/common/command_palette/command_icons.h"

#include "widgets/common/svg_icon.h"

#include <QHash>

namespace {

// The path goes into the attribute unescaped, so it must hold plain path data without quotes or
// angle brackets. The fill stays "currentColor" because the tint is chosen later, when the icon is
// drawn.
QString pathSvg(const char* path) {
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<path fill=\"currentColor\" d=\"%1\"/></svg>")
        .arg(QLatin1String(path));
}

// A short label drawn as text, for commands whose best picture is a word ("H1").
QString textSvg(const char* text, int fontSize) {
    // QString::arg fills the lowest-numbered marker first, so the label goes to %1 and the size to
    // %2 although %2 stands earlier in the text. The label is not escaped: a "<" or "&" would
    // break the markup, and a "%2" inside it would be replaced by the font size.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                          "<text x=\"12\" y=\"17\" font-family=\"sans-serif\" font-size=\"%2\" "
                          "font-weight=\"bold\" text-anchor=\"middle\" fill=\"currentColor\">%1"
                          "</text></svg>")
        .arg(QLatin1String(text))
        .arg(fontSize);
}

// Coordinates in these constants are in units of the 24 by 24 view box, with y growing downwards.
// They are plain pointers to literals, so they are ready before any code runs and the tables can
// be built at any time.
const char* kGear =
    "M19.14 12.94c.04-.3.06-.61.06-.94 0-.32-.02-.64-.07-.94l2.03-1.58c.18-.14.23-.41.12-.61"
    "l-1.92-3.32c-.12-.22-.37-.29-.59-.22l-2.39.96c-.5-.38-1.03-.7-1.62-.94l-.36-2.54"
    "c-.04-.24-.24-.41-.48-.41h-3.84c-.24 0-.43.17-.47.41l-.36 2.54c-.59.24-1.13.57-1.62.94"
    "l-2.39-.96c-.22-.08-.47 0-.59.22L2.74 8.87c-.12.21-.08.47.12.61l2.03 1.58"
    "c-.05.3-.09.63-.09.94s.02.64.07.94l-2.03 1.58c-.18.14-.23.41-.12.61l1.92 3.32"
    "c.12.22.37.29.59.22l2.39-.96c.5.38 1.03.7 1.62.94l.36 2.54c.05.24.24.41.48.41h3.84"
    "c.24 0 .44-.17.47-.41l.36-2.54c.59-.24 1.13-.56 1.62-.94l2.39.96c.22.08.47 0 .59-.22"
    "l1.92-3.32c.12-.22.07-.47-.12-.61l-2.01-1.58zM12 15.6c-1.98 0-3.6-1.62-3.6-3.6"
    "s1.62-3.6 3.6-3.6 3.6 1.62 3.6 3.6-1.62 3.6-3.6 3.6z";
const char* kQuestion =
    "M11 18h2v-2h-2v2zm1-16C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm0 18"
    "c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8zm0-14c-2.21 0-4 1.79-4 4h2c0-1.1.9-2 "
    "2-2s2 .9 2 2c0 2-3 1.75-3 5h2c0-2.25 3-2.5 3-5 0-2.21-1.79-4-4-4z";
const char* kPuzzle =
    "M20.5 11H19V7c0-1.1-.9-2-2-2h-4V3.5C13 2.12 11.88 1 10.5 1S8 2.12 8 3.5V5H4c-1.1 0-1.99.9"
    "-1.99 2v3.8H3.5c1.49 0 2.7 1.21 2.7 2.7s-1.21 2.7-2.7 2.7H2V20c0 1.1.9 2 2 2h3.8v-1.5c0-1.49 "
    "1.21-2.7 2.7-2.7 1.49 0 2.7 1.21 2.7 2.7V22H17c1.1 0 2-.9 2-2v-4h1.5c1.38 0 2.5-1.12 2.5-2.5"
    "S21.88 11 20.5 11z";
const char* kBold =
    "M15.6 10.79c.97-.67 1.65-1.77 1.65-2.79 0-2.26-1.75-4-4-4H7v14h7.04c2.09 0 3.71-1.7 "
    "3.71-3.79 0-1.52-.86-2.82-2.15-3.42zM10 6.5h3c.83 0 1.5.67 1.5 1.5s-.67 1.5-1.5 1.5h-3v-3z"
    "m3.5 9H10v-3h3.5c.83 0 1.5.67 1.5 1.5s-.67 1.5-1.5 1.5z";
const char* kItalic = "M10 4v3h2.21l-3.42 8H6v3h8v-3h-2.21l3.42-8H18V4z";
// A letter T in two pieces with a bar through it: the stem ends at y 10 and resumes at 16, which
// leaves two units clear on each side of the bar at 12 to 14.
const char* kStrike = "M10 19h4v-3h-4v3zM5 4v3h5v3h4V7h5V4H5zM3 14h18v-2H3v2z";
const char* kBullets =
    "M4 10.5c-.83 0-1.5.67-1.5 1.5s.67 1.5 1.5 1.5 1.5-.67 1.5-1.5-.67-1.5-1.5-1.5zm0-6c-.83 0"
    "-1.5.67-1.5 1.5S3.17 7.5 4 7.5 5.5 6.83 5.5 6 4.83 4.5 4 4.5zm0 12c-.83 0-1.5.68-1.5 1.5"
    "s.68 1.5 1.5 1.5 1.5-.68 1.5-1.5-.67-1.5-1.5-1.5zM7 19h14v-2H7v2zm0-6h14v-2H7v2zm0-8v2h14"
    "V5H7z";
const char* kNumbers =
    "M2 17h2v.5H3v1h1v.5H2v1h3v-4H2v1zm1-9h1V4H2v1h1v3zm-1 3h1.8L2 13.1v.9h3v-1H3.2L5 10.9V10H2"
    "v1zm5-6v2h14V5H7zm0 14h14v-2H7v2zm0-6h14v-2H7v2z";
const char* kChecked =
    "M19 3H5c-1.11 0-2 .9-2 2v14c0 1.1.89 2 2 2h14c1.11 0 2-.9 2-2V5c0-1.1-.89-2-2-2zm-9 14l-5-5 "
    "1.41-1.41L10 14.17l7.59-7.59L19 8l-9 9z";
// The inner square is traced clockwise and the outer one anticlockwise. Under SVG's default
// nonzero fill rule that cuts the inner one out as a hole; reversing either would give a solid
// block.
const char* kUnchecked =
    "M19 5v14H5V5h14m0-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2z";
const char* kCode =
    "M9.4 16.6L4.8 12l4.6-4.6L8 6l-6 6 6 6 1.4-1.4zm5.2 0l4.6-4.6-4.6-4.6L16 6l6 6-6 6-1.4-1.4z";
const char* kCodeBlock =
    "M3 3h18v18H3V3zm2 2v14h14V5H5zm4.4 10.6L6.8 12l2.6-2.6L8.3 8.3 4.6 12l3.7 3.7 1.1-1.1z"
    "m5.2 0l2.6-3.6-2.6-2.6 1.1-1.1 3.7 3.7-3.7 3.7-1.1-1.1z";
const char* kLink =
    "M3.9 12c0-1.71 1.39-3.1 3.1-3.1h4V7H7c-2.76 0-5 2.24-5 5s2.24 5 5 5h4v-1.9H7c-1.71 0-3.1"
    "-1.39-3.1-3.1zM8 13h8v-2H8v2zm9-6h-4v1.9h4c1.71 0 3.1 1.39 3.1 3.1s-1.39 3.1-3.1 3.1h-4V17"
    "h4c2.76 0 5-2.24 5-5s-2.24-5-5-5z";
const char* kQuote = "M6 17h3l2-4V7H5v6h3zm8 0h3l2-4V7h-6v6h3z";
const char* kImage =
    "M21 19V5c0-1.1-.9-2-2-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2zM8.5 13.5"
    "l2.5 3.01L14.5 12l4.5 6H5l3.5-4.5z";
const char* kImages =
    "M22 16V4c0-1.1-.9-2-2-2H8c-1.1 0-2 .9-2 2v12c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2zm-11-4l2.03 "
    "2.71L16 11l4 5H8l3-4zM2 6v14c0 1.1.9 2 2 2h14v-2H4V6H2z";
// After each "z" the next relative move counts from the start of the part just closed. The four
// cells therefore land at 5 to 11 and 13 to 19 on both axes, and changing one move shifts all the
// cells after it.
const char* kTable =
    "M3 3v18h18V3H3zm8 16H5v-6h6v6zm0-8H5V5h6v6zm8 8h-6v-6h6v6zm0-8h-6V5h6v6z";
// A bar from x 4 to 20 and y 11 to 13, which centres it in the view box.
const char* kRule = "M4 11h16v2H4z";
// A door with an arrow leaving it.
const char* kExit = "M10.09 15.59L11.5 17l5-5-5-5-1.41 1.41L12.67 11H3v2h9.67l-2.58 2.59zM19 3H5"
                    "c-1.11 0-2 .9-2 2v4h2V5h14v14H5v-4H3v4c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2V5"
                    "c0-1.1-.9-2-2-2z";
const char* kSearch =
    "M15.5 14h-.79l-.28-.27C15.41 12.59 16 11.11 16 9.5 16 5.91 13.09 3 9.5 3S3 5.91 3 9.5 5.91 "
    "16 9.5 16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99"
    " 5 9.5S7.01 5 9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z";
const char* kSave =
    "M17 3H5c-1.11 0-2 .9-2 2v14c0 1.1.89 2 2 2h14c1.1 0 2-.9 2-2V7l-4-4zm-5 16c-1.66 0-3-1.34"
    "-3-3s1.34-3 3-3 3 1.34 3 3-1.34 3-3 3zm3-10H5V5h10v4z";
const char* kDelete =
    "M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zM19 4h-3.5l-1-1h-5l-1 1H5v2h14V4z";
const char* kRestore =
    "M13 3c-4.97 0-9 4.03-9 9H1l4 4 4-4H6c0-3.86 3.14-7 7-7s7 3.14 7 7-3.14 7-7 7c-1.9 0-3.62"
    "-.76-4.88-1.99L6.7 18.42C8.32 20.01 10.55 21 13 21c4.97 0 9-4.03 9-9s-4.03-9-9-9z";
const char* kHistory =
    "M13 3c-4.97 0-9 4.03-9 9H1l3.89 3.89.07.14L9 12H6c0-3.87 3.13-7 7-7s7 3.13 7 7-3.13 7-7 7"
    "c-1.93 0-3.68-.79-4.94-2.06l-1.42 1.42C8.27 19.99 10.51 21 13 21c4.97 0 9-4.03 9-9s-4.03"
    "-9-9-9zm-1 5v5l4.28 2.54.72-1.21-3.5-2.08V8H12z";
const char* kPrint =
    "M19 8H5c-1.66 0-3 1.34-3 3v6h4v4h12v-4h4v-6c0-1.66-1.34-3-3-3zm-3 11H8v-5h8v5zm3-7"
    "c-.55 0-1-.45-1-1s.45-1 1-1 1 .45 1 1-.45 1-1 1zm-1-9H6v4h12V3z";
// Two letters T on a common baseline at y 19, one 15 units high and the other 10.
const char* kTextSize = "M2.5 4v3h5v12h3V7h5V4h-13zm19 5h-9v3h3v7h3v-7h3V9z";
// Three lines of text, the middle one cut to 12 units to leave room for an arrowhead between x 18
// and 22.
const char* kPalette =
    "M3 5h18v2H3V5zm0 6h12v2H3v-2zm0 6h18v2H3v-2zm15-6.5L22 12l-4 1.5v-3z";
// The point lies at x 8, and that of the right chevron at x 16, so the pair mirror each other
// about the centre at 12.
const char* kChevronLeft = "M15.41 7.41L14 6l-6 6 6 6 1.41-1.41L10.83 12z";
const char* kChevronRight = "M10 6L8.59 7.41 13.17 12l-4.58 4.59L10 18l6-6z";
const char* kArrowUp = "M4 12l1.41 1.41L11 7.83V20h2V7.83l5.58 5.59L20 12l-8-8-8 8z";
const char* kArrowDown = "M20 12l-1.41-1.41L13 16.17V4h-2v12.17l-5.58-5.59L4 12l8 8 8-8z";
const char* kClear =
    "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 "
    "17.59 13.41 12z";
const char* kBroom =
    "M16 11h-1V3c0-1.1-.9-2-2-2h-2c-1.1 0-2 .9-2 2v8H8c-2.76 0-5 2.24-5 5v7h18v-7c0-2.76-2.24-5"
    "-5-5zm3 10h-2v-3c0-.55-.45-1-1-1s-1 .45-1 1v3h-2v-3c0-.55-.45-1-1-1s-1 .45-1 1v3H9v-3c0-.55"
    "-.45-1-1-1s-1 .45-1 1v3H5v-5c0-1.65 1.35-3 3-3h8c1.65 0 3 1.35 3 3v5z";
const char* kNoteAdd =
    "M14 2H6c-1.1 0-1.99.9-1.99 2L4 20c0 1.1.89 2 1.99 2H18c1.1 0 2-.9 2-2V8l-6-6zm2 14h-3v3h-2"
    "v-3H8v-2h3v-3h2v3h3v2zm-3-7V3.5L18.5 9H13z";
const char* kLines =
    "M3 13h2v-2H3v2zm0 4h2v-2H3v2zm0-8h2V7H3v2zm4 4h14v-2H7v2zm0 4h14v-2H7v2zM7 7v2h14V7H7z";
// An arrow down beside an arrow up. It names no single direction, which is why both line-moving
// commands can use it.
const char* kSwap = "M16 17.01V10h-2v7.01h-3L15 21l4-3.99h-3zM9 3L5 6.99h3V14h2V6.99h3L9 3z";
// An arrow pointing up to a bar at y 3 to 5; kBottom is the same picture turned over, with its bar
// at 19 to 21.
const char* kTop = "M8 11h3v10h2V11h3l-4-4-4 4zM4 3v2h16V3H4z";
const char* kBottom = "M16 13h-3V3h-2v10H8l4 4 4-4zM4 19v2h16v-2H4z";
const char* kCopy =
    "M16 1H4c-1.1 0-2 .9-2 2v14h2V3h12V1zm3 4H8c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h11c1.1 0 2-.9 "
    "2-2V7c0-1.1-.9-2-2-2zm0 16H8V7h11v14z";
const char* kPlus = "M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z";
const char* kFolder =
    "M10 4H4c-1.1 0-1.99.9-1.99 2L2 18c0 1.1.9 2 2 2h16c1.1 0 2-.9 2-2V8c0-1.1-.9-2-2-2h-8l-2-2z";
// Three bars, each two units high, at y 6, 11 and 16.
const char* kMenu = "M3 18h18v-2H3v2zm0-5h18v-2H3v2zm0-7v2h18V6H3z";
const char* kInfo =
    "M11 7h2v2h-2zm0 4h2v6h-2zm1-9C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2z"
    "m0 18c-4.41 0-8-3.59-8-8s3.59-8 8-8 8 3.59 8 8-3.59 8-8 8z";
const char* kEye =
    "M12 4.5C7 4.5 2.73 7.61 1 12c1.73 4.39 6 7.5 11 7.5s9.27-3.11 11-7.5c-1.73-4.39-6-7.5-11"
    "-7.5zM12 17c-2.76 0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 5-5 5zm0-8c-1.66 0-3 1.34-3 3s1.34 "
    "3 3 3 3-1.34 3-3-1.34-3-3-3z";
const char* kBackspace =
    "M22 3H7c-.69 0-1.23.35-1.59.88L0 12l5.41 8.11c.36.53.9.89 1.59.89h15c1.1 0 2-.9 2-2V5"
    "c0-1.1-.9-2-2-2zm0 16H7.07L2.4 12l4.66-7H22v14zm-11.59-2L14 13.41 17.59 17 19 15.59 "
    "15.41 12 19 8.41 17.59 7 14 10.59 10.41 7 9 8.41 12.59 12 9 15.59z";
const char* kUnfoldMore =
    "M12 5.83L15.17 9l1.41-1.41L12 3 7.41 7.59 8.83 9 12 5.83zm0 12.34L8.83 15l-1.41 1.41L12 21"
    "l4.59-4.59L15.17 15 12 18.17z";
// The sideways counterpart of kSwap, with one arrow pointing left and one right; the application
// table uses it for switching space.
const char* kSwitch = "M6.99 11L3 15l3.99 4v-3H14v-2H6.99v-3zM21 9l-3.99-4v3H10v2h7.01v3L21 9z";

// The static is filled by a lambda called on the spot, so the table is built once, at the first
// lookup, and C++ guarantees that concurrent first calls wait for it. Callers get a reference to
// the one shared table.
const QHash<QString, QString>& editorIcons() {
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> map;
        // Adds the common prefix, so "bold" is stored under "editor.cmd.bold" and ids below must
        // be given without it. QHash::insert replaces an existing value, so if an id is listed
        // twice the later row silently wins.
        auto add = [&map](const char* id, QString svg) {
            map.insert(QStringLiteral("editor.cmd.") + QLatin1String(id), std::move(svg));
        };
        add("toggle_command_palette", pathSvg(kPalette));
        add("bold", pathSvg(kBold));
        add("italic", pathSvg(kItalic));
        add("strikethrough", pathSvg(kStrike));
        add("heading1", textSvg("H1", 11));
        add("heading2", textSvg("H2", 11));
        add("heading3", textSvg("H3", 11));
        add("unordered_list", pathSvg(kBullets));
        add("ordered_list", pathSvg(kNumbers));
        // The ticked box stands for making a task list; toggle_task further down has the empty
        // box, so the two commands can be told apart.
        add("task_list", pathSvg(kChecked));
        add("blockquote", pathSvg(kQuote));
        add("code_block", pathSvg(kCodeBlock));
        add("formula_block", textSvg("fx", 11));
        add("table", pathSvg(kTable));
        add("horizontal_rule", pathSvg(kRule));
        // Three characters are set at size 10, where the two-character labels use 11, to fit the
        // same width.
        add("footnote", textSvg("[1]", 10));
        add("footnote_add_definition", pathSvg(kNoteAdd));
        add("footnote_goto_definition", pathSvg(kArrowDown));
        add("footnote_goto_reference", pathSvg(kArrowUp));
        add("link", pathSvg(kLink));
        add("inline_code", pathSvg(kCode));
        add("template_remove", pathSvg(kBroom));
        add("template_prev", pathSvg(kChevronLeft));
        add("template_next", pathSvg(kChevronRight));
        add("toggle_task", pathSvg(kUnchecked));
        // The line-bound commands reuse the chevrons of template_prev and template_next, so a
        // change to those constants shows in both pairs.
        add("move_to_prev_line_bound", pathSvg(kChevronLeft));
        add("move_to_next_line_bound", pathSvg(kChevronRight));
        add("select_current_line", pathSvg(kLines));
        add("duplicate_lines_below", pathSvg(kCopy));
        add("move_line_up", pathSvg(kSwap));
        add("move_line_down", pathSvg(kSwap));
        add("delete_line", pathSvg(kDelete));
        add("delete_to_line_start", pathSvg(kBackspace));
        add("select_parent", pathSvg(kUnfoldMore));
        add("scroll_to_doc_start", pathSvg(kTop));
        add("scroll_to_doc_end", pathSvg(kBottom));
        add("insert_image", pathSvg(kImage));
        add("insert_images_from_gallery", pathSvg(kImages));
        add("save_note", pathSvg(kSave));
        add("open_recent_notes", pathSvg(kHistory));
        add("find_replace", pathSvg(kSearch));
        add("clear_find_results", pathSvg(kClear));
        add("search_previous_match", pathSvg(kArrowUp));
        add("search_next_match", pathSvg(kArrowDown));
        add("open_pdf_export", pathSvg(kPrint));
        add("adjust_editor_font_size", pathSvg(kTextSize));
        add("open_help", pathSvg(kQuestion));
        add("delete_note", pathSvg(kDelete));
        add("restore_note", pathSvg(kRestore));
        // The same eye as the application's toggle_preview.
        add("open_preview", pathSvg(kEye));
        return map;
    }();
    return icons;
}

// Keys are written out in full here and must match the ids in AppCommandPaletteBus letter for
// letter, as no shared constant ties them together. An id that differs finds no row and is shown
// with the gear. The toggle_command_palette id has the editor prefix, so its icon is in the other
// table.
const QHash<QString, QString>& appIcons() {
    static const QHash<QString, QString> icons{
        {QStringLiteral("app.cmd.open_settings"), pathSvg(kGear)},
        {QStringLiteral("app.cmd.create_space"), pathSvg(kFolder)},
        {QStringLiteral("app.cmd.create_note"), pathSvg(kPlus)},
        {QStringLiteral("app.cmd.switch_space"), pathSvg(kSwitch)},
        {QStringLiteral("app.cmd.toggle_navigation"), pathSvg(kMenu)},
        {QStringLiteral("app.cmd.toggle_properties"), pathSvg(kInfo)},
        {QStringLiteral("app.cmd.toggle_preview"), pathSvg(kEye)},
        {QStringLiteral("app.cmd.focus_note_list_search"), pathSvg(kSearch)},
        {QStringLiteral("app.cmd.quit"), pathSvg(kExit)},
    };
    return icons;
}

} // namespace

namespace EditorCommandIcons {

// Expects the full id with its prefix; the match is exact and case-sensitive. constFind looks the
// key up without adding one for a miss, as the non-const operator[] would.
std::optional<QString> svg(const QString& commandId) {
    const auto it = editorIcons().constFind(commandId);
    if (it == editorIcons().cend())
        return std::nullopt;
    return *it;
}

QString requireSvg(const QString& commandId) {
    // value_or evaluates its argument even when the id is found, which costs little because
    // fallbackSvg keeps its string after the first call.
    return svg(commandId).value_or(fallbackSvg());
}

QString fallbackSvg() {
    static const QString icon = pathSvg(kQuestion);
    return icon;
}

QString userCommandSvg() {
    static const QString icon = pathSvg(kPuzzle);
    return icon;
}

// Takes short names instead of command ids: "arrowUp" gives the arrow, while "arrowup" or an empty
// name gives the question mark.
QString svgNamed(const QString& name) {
    static const QHash<QString, QString> named{
        {QStringLiteral("broom"), pathSvg(kBroom)},
        {QStringLiteral("chevronLeft"), pathSvg(kChevronLeft)},
        {QStringLiteral("chevronRight"), pathSvg(kChevronRight)},
        {QStringLiteral("checked"), pathSvg(kChecked)},
        {QStringLiteral("unchecked"), pathSvg(kUnchecked)},
        {QStringLiteral("noteAdd"), pathSvg(kNoteAdd)},
        {QStringLiteral("arrowDown"), pathSvg(kArrowDown)},
        {QStringLiteral("arrowUp"), pathSvg(kArrowUp)},
        {QStringLiteral("gear"), pathSvg(kGear)},
    };
    return named.value(name, fallbackSvg());
}

} // namespace EditorCommandIcons

namespace AppCommandIcons {

std::optional<QString> svg(const QString& commandId) {
    const auto it = appIcons().constFind(commandId);
    if (it == appIcons().cend())
        return std::nullopt;
    return *it;
}

// An unknown id gets the same drawing as open_settings, so a caller that must tell the two apart
// should call svg and test for nullopt.
QString requireSvg(const QString& commandId) {
    static const QString gear = pathSvg(kGear);
    return svg(commandId).value_or(gear);
}

} // namespace AppCommandIcons

namespace CommandIcon {

QColor defaultColor() {
    return SvgIcon::defaultColor();
}

// An absent colour is passed on as absent, which leaves the choice of the default to SvgIcon in
// one place.
QPixmap pixmap(const QString& svg, int size, std::optional<QColor> color, qreal dpr) {
    return SvgIcon::pixmap(svg, size, color, dpr);
}

QIcon icon(const QString& svg, int size, std::optional<QColor> color) {
    return SvgIcon::icon(svg, size, color);
}

} // namespace CommandIcon
