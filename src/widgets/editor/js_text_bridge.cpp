/*
 * Runs one JSON command against the editor: the text is parsed, its type is checked against a
 * fixed list, then its parameters are read and the matching branch does the work. An answer comes
 * back as JSON text, and commands that only change something answer with nothing. Failures inside
 * are plain exceptions, which the outer layer turns into a single error type carrying the command.
 * Offsets count UTF-16 units and are pulled into the text before use. The two reading commands and
 * setText share the remembered text, which is how a change made in between is noticed.
 */
#include "widgets/editor/js_text_bridge.h"

#include "platform/logger.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QLocale>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

using json = nlohmann::json;

// The result refers into `params`, so it is valid only as long as that object lives.
const json& param(const json& params, const char* name)
{
    const auto it = params.find(name);
    if (it == params.end())
        throw std::runtime_error(std::string("missing parameter \"") + name + "\"");
    return *it;
}

QString stringParam(const json& params, const char* name)
{
    const json& value = param(params, name);
    if (!value.is_string())
        throw std::runtime_error(std::string("parameter \"") + name + "\" is not a string");
    return QString::fromStdString(value.get<std::string>());
}

// Integers far outside the text are clamped anyway, so bound them to int first.
int toInt(const json& value, const char* name)
{
    // A number with a fraction part is refused even when it is whole, such as 3.0.
    if (!value.is_number_integer())
        throw std::runtime_error(std::string("parameter \"") + name + "\" is not an integer");
    // Non-negative numbers are parsed as unsigned, and one beyond the signed 64-bit range would
    // turn negative if read as signed. 3000000000 becomes 2147483647 here.
    if (value.is_number_unsigned()) {
        return int(std::min<std::uint64_t>(value.get<std::uint64_t>(),
                                           std::uint64_t(std::numeric_limits<int>::max())));
    }
    return int(std::clamp<std::int64_t>(value.get<std::int64_t>(), std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max()));
}

int intParam(const json& params, const char* name)
{
    return toInt(param(params, name), name);
}

// A missing key and an explicit null both mean "not given"; a value of another type still throws.
std::optional<int> optionalIntParam(const json& params, const char* name)
{
    const auto it = params.find(name);
    if (it == params.end() || it->is_null())
        return std::nullopt;
    return toInt(*it, name);
}

// An offset between the two halves of a surrogate pair moves to the pair's start: an edit there
// would leave two lone halves in the note.
int atCharacterStart(const QString& text, int offset)
{
    // The bounds keep both lookups inside the text. In "a", an emoji, "b" (4 units), offset 2
    // becomes 1, while 1, 3 and 4 stay.
    if (offset > 0 && offset < text.size() && text.at(offset).isLowSurrogate() &&
        text.at(offset - 1).isHighSurrogate())
        return offset - 1;
    return offset;
}

QString jsonString(const QString& text)
{
    return QString::fromStdString(json(text.toStdString()).dump());
}

// Gives for example "en-US", or the language alone when the system locale names no territory.
QString localeCode()
{
    const QLocale locale = QLocale::system();
    QString code = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory)
        code += QLatin1Char('-') + QLocale::territoryToCode(locale.territory());
    return code;
}

} // namespace

QCoro::Task<std::optional<QString>> JsTextBridge::handleCommand(QString command)
{
    // Nothing is awaited, so the command runs in one go; a failure reaches the caller when it
    // awaits the task.
    co_return handleCommandNow(command);
}

std::optional<QString> JsTextBridge::handleCommandNow(const QString& command)
{
    try {
        return run(command);
    } catch (const std::exception& e) {
        throw JsTextCommandError(QStringLiteral("handling the JS instruction failed: ") +
                                 errorText(e) + QStringLiteral("\ninstruction: ") + command);
    }
}

std::optional<QString> JsTextBridge::run(const QString& command)
{
    const json request = json::parse(command.toStdString());
    if (!request.is_object())
        throw std::runtime_error("the command is not a JSON object");
    const auto typeIt = request.find("type");
    // A type that is not a string is kept as its JSON text, so the error below can show it: 5
    // gives "Unknown command type: 5", a missing one "null".
    const std::string type = typeIt != request.end() && typeIt->is_string()
                                 ? typeIt->get<std::string>()
                                 : (typeIt != request.end() ? typeIt->dump() : std::string("null"));
    // A new command needs its name here and a branch below. A name listed without a branch would
    // fall through to applyTemplate, which has no check of its own.
    static const char* const kTypes[] = {"getAllText",     "getSelection", "replaceRange",
                                         "insertText",     "setText",      "setSelection",
                                         "scrollToCursor", "getLocale",    "getTimeZone",
                                         "applyTemplate"};
    if (std::find_if(std::begin(kTypes), std::end(kTypes),
                     [&](const char* t) { return type == t; })
        == std::end(kTypes))
        throw std::runtime_error("Unknown command type: " + type);
    // Required for commands that read no parameters too: getLocale must still send an empty
    // object.
    const auto paramsIt = request.find("params");
    if (paramsIt == request.end() || !paramsIt->is_object())
        throw std::runtime_error("\"params\" is missing or not an object");
    const json& params = *paramsIt;

    MarkdownEditor& editor = m_manager.editor();
    // One snapshot serves the whole command, so offsets are measured against the same text that
    // the edits below start from.
    const QString text = editor.text();
    const int length = int(text.size());
    auto clampOffset = [length, &text](int offset) {
        return atCharacterStart(text, std::clamp(offset, 0, length));
    };

    if (type == "getAllText") {
        m_textSeenByCommand = text;
        return jsonString(text);
    }
    if (type == "getSelection") {
        m_textSeenByCommand = text;
        const LinearSelection sel = editor.selection();
        const int start = clampOffset(sel.start());
        const int end = clampOffset(sel.end());
        json answer = json::object();
        answer["start"] = start;
        answer["end"] = end;
        answer["text"] = start < end ? text.mid(start, end - start).toStdString() : std::string();
        return QString::fromStdString(answer.dump());
    }
    if (type == "replaceRange") {
        const QString replacement = stringParam(params, "text");
        // The two ends may come in either order: start 8 and end 3 replace units 3 to 8, and the
        // caret lands behind the new text, counted from 3.
        const int a = clampOffset(intParam(params, "start"));
        const int b = clampOffset(intParam(params, "end"));
        const int start = std::min(a, b);
        editor.replaceRange(start, std::max(a, b), replacement,
                            LinearSelection::caret(start + int(replacement.size())));
        return std::nullopt;
    }
    if (type == "insertText") {
        const QString inserted = stringParam(params, "text");
        // Without an offset the text goes in at the start of the selection. The range is empty, so
        // selected text is kept, not replaced.
        const int at = clampOffset(optionalIntParam(params, "offset").value_or(editor.selection().start()));
        editor.replaceRange(at, at, inserted, LinearSelection::caret(at + int(inserted.size())));
        return std::nullopt;
    }
    if (type == "setText") {
        const QString newText = stringParam(params, "text");
        const auto start = optionalIntParam(params, "start");
        const auto end = optionalIntParam(params, "end");
        // This check and the next only log; the text is replaced either way.
        if (std::abs(qsizetype(newText.size()) - length) > 10'000)
            appLog().debug(QStringLiteral(
                "warning: the text length changed a lot, possibly a concurrent edit"));
        // A text built on an earlier read would drop what was typed since; it stays one undo
        // step, so undo brings the typing back.
        if (m_textSeenByCommand && *m_textSeenByCommand != text)
            appLog().warning(
                QStringLiteral("warning: the text changed after the instruction read it; replacing "
                               "it whole overwrites those changes (undoable)"));
        // The selection is measured in the new text, and a missing end means its end. For "abc",
        // giving neither puts the caret at 3, and start 1 alone selects 1 to 3.
        const int newLength = int(newText.size());
        const int s = atCharacterStart(newText, std::clamp(start.value_or(newLength), 0, newLength));
        const int e = atCharacterStart(newText, std::clamp(end.value_or(newLength), 0, newLength));
        editor.applyValue(newText, {std::min(s, e), std::max(s, e)});
        // The remembered text is now replaced, so a later setText without a fresh read has nothing
        // to compare with.
        m_textSeenByCommand.reset();
        return std::nullopt;
    }
    if (type == "setSelection") {
        const int a = clampOffset(intParam(params, "start"));
        const int b = clampOffset(intParam(params, "end"));
        // The smaller offset becomes the base, so a selection given backwards loses its direction.
        editor.setSelection({std::min(a, b), std::max(a, b)});
        return std::nullopt;
    }
    if (type == "scrollToCursor") {
        editor.makeCaretVisible();
        return std::nullopt;
    }
    if (type == "getLocale")
        return jsonString(localeCode());
    if (type == "getTimeZone") {
        // An unknown zone is answered with a JSON null, which differs from giving no answer at
        // all.
        const QString zone = m_timeZone ? m_timeZone() : QString();
        return zone.isEmpty() ? QStringLiteral("null") : jsonString(zone);
    }
    // applyTemplate
    const QString source = stringParam(params, "templateSource");
    std::optional<QString> linePrefix;
    // Null has to be sorted out first, because stringParam throws on anything but a string.
    if (auto it = params.find("linePrefix"); it != params.end() && !it->is_null())
        linePrefix = stringParam(params, "linePrefix");
    bool numbered = false;
    if (auto it = params.find("useNumberedPrefix"); it != params.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw std::runtime_error("parameter \"useNumberedPrefix\" is not a boolean");
        numbered = it->get<bool>();
    }
    m_manager.applyTemplate(source, linePrefix, numbered);
    return std::nullopt;
}
