#include "markdown_highlight/highlight_js_engine.h"

#include "platform/logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>

#include <utility>

// Q_INIT_RESOURCE declares a function, so it must be used outside any namespace.
static void initHighlightJsResources() {
    Q_INIT_RESOURCE(tulm_highlightjs);
}

namespace {

// Grammar → the language words that select it.
const QList<QPair<QString, QStringList>>& grammarTable() {
    static const QList<QPair<QString, QStringList>> table = {
        {QStringLiteral("bash"), {QStringLiteral("bash"), QStringLiteral("sh")}},
        {QStringLiteral("shell"), {QStringLiteral("shell")}},
        {QStringLiteral("basic"), {QStringLiteral("basic")}},
        {QStringLiteral("cmake"), {QStringLiteral("cmake")}},
        {QStringLiteral("cpp"),
         {QStringLiteral("cpp"), QStringLiteral("c++"), QStringLiteral("cxx")}},
        {QStringLiteral("css"), {QStringLiteral("css")}},
        {QStringLiteral("diff"), {QStringLiteral("diff"), QStringLiteral("patch")}},
        {QStringLiteral("dockerfile"), {QStringLiteral("dockerfile"), QStringLiteral("docker")}},
        {QStringLiteral("dos"),
         {QStringLiteral("dos"), QStringLiteral("bat"), QStringLiteral("cmd")}},
        {QStringLiteral("go"), {QStringLiteral("go"), QStringLiteral("golang")}},
        {QStringLiteral("graphql"), {QStringLiteral("graphql"), QStringLiteral("gql")}},
        {QStringLiteral("ini"),
         {QStringLiteral("ini"), QStringLiteral("conf"), QStringLiteral("config")}},
        {QStringLiteral("java"), {QStringLiteral("java")}},
        {QStringLiteral("javascript"),
         {QStringLiteral("javascript"), QStringLiteral("js"), QStringLiteral("jsx")}},
        {QStringLiteral("json"), {QStringLiteral("json")}},
        {QStringLiteral("lua"), {QStringLiteral("lua")}},
        {QStringLiteral("makefile"), {QStringLiteral("makefile"), QStringLiteral("make")}},
        {QStringLiteral("matlab"), {QStringLiteral("matlab")}},
        {QStringLiteral("nginx"), {QStringLiteral("nginx")}},
        {QStringLiteral("pgsql"),
         {QStringLiteral("pgsql"), QStringLiteral("postgresql"), QStringLiteral("postgres")}},
        {QStringLiteral("php"), {QStringLiteral("php")}},
        {QStringLiteral("plaintext"), {QStringLiteral("plaintext"), QStringLiteral("text")}},
        {QStringLiteral("powershell"),
         {QStringLiteral("powershell"), QStringLiteral("ps1"), QStringLiteral("psm1")}},
        {QStringLiteral("protobuf"), {QStringLiteral("protobuf"), QStringLiteral("proto")}},
        {QStringLiteral("python"), {QStringLiteral("python"), QStringLiteral("py")}},
        {QStringLiteral("r"), {QStringLiteral("r")}},
        {QStringLiteral("rust"), {QStringLiteral("rust"), QStringLiteral("rs")}},
        {QStringLiteral("scss"), {QStringLiteral("scss"), QStringLiteral("sass")}},
        {QStringLiteral("sql"), {QStringLiteral("sql")}},
        {QStringLiteral("latex"), {QStringLiteral("tex"), QStringLiteral("latex")}},
        {QStringLiteral("typescript"),
         {QStringLiteral("typescript"), QStringLiteral("ts"), QStringLiteral("tsx")}},
        {QStringLiteral("vbscript"), {QStringLiteral("vbscript"), QStringLiteral("vbs")}},
        {QStringLiteral("xml"),
         {QStringLiteral("xml"), QStringLiteral("html"), QStringLiteral("xhtml")}},
        {QStringLiteral("yaml"), {QStringLiteral("yaml"), QStringLiteral("yml")}},
        {QStringLiteral("markdown"), {QStringLiteral("markdown"), QStringLiteral("md")}},
    };
    return table;
}

// The JavaScript engine of Qt 6.4 differs from the browsers highlight.js is written for in
// four ways that matter here; each is evened out before the files run (and only where the
// engine shows the difference):
//  - RegExp.prototype.source escapes an already escaped "/" again ("\\/" for /\//), which
//    breaks every pattern highlight.js builds from the sources of others;
//  - Array.prototype.sort leaves an array that grew by unshift() unsorted, which makes
//    sub-language detection (code inside HTML, SQL bodies) pick plain text;
//  - an object literal's "__proto__: null" becomes an own property instead of the prototype;
//  - Unicode property escapes (\p{L}) are not understood, and the "u" flag mismatches.
const char* const kEnginePrelude = R"JS(
(function () {
  var d = Object.getOwnPropertyDescriptor(RegExp.prototype, 'source');
  if (!d || !d.get || new RegExp(/\//.source).test('/'))
    return;
  Object.defineProperty(RegExp.prototype, 'source', {
    configurable: true,
    get: function () { return d.get.call(this).replace(/\\\//g, '/'); }
  });
})();
(function () {
  var probe = [1];
  probe.unshift(0);
  if (probe.sort(function (a, b) { return b - a; })[0] === 1)
    return;
  var sort = Array.prototype.sort;
  Object.defineProperty(Array.prototype, 'sort', {
    configurable: true,
    writable: true,
    value: function (compare) {
      var copy = Array.prototype.slice.call(this);
      sort.call(copy, compare);
      for (var i = 0; i < copy.length; ++i)
        this[i] = copy[i];
      return this;
    }
  });
})();
)JS";

QString patchedCore(QString source) {
    return source.replace(QStringLiteral("__proto__: null,"), QString());
}

// The letters of the Basic Multilingual Plane, close to what \p{L} and XID_Start mean there.
// Emoji and other astral characters never reach the highlighter (they become placeholders).
QString patchedGrammar(QString source) {
    const QString letters = QStringLiteral(
        "A-Za-z\\u00AA\\u00B5\\u00BA\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u1FFF"
        "\\u2070-\\u218F\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFEF");
    source.replace(QStringLiteral("\\p{XID_Continue}*"),
                   QStringLiteral("[") + letters + QStringLiteral("0-9_\\u00B7\\u0300-\\u036F]*"));
    source.replace(QStringLiteral("\\p{XID_Start}"), letters);
    source.replace(QStringLiteral("\\p{L}"), letters);
    return source;
}

// The engine's compiler warns about highlight.js's style (names used before their "let");
// those warnings are dropped while the files load, everything else passes on.
QtMessageHandler g_previousHandler = nullptr;

void dropCompilerWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "qt.qml.compiler") == 0)
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The packaged files are CommonJS modules; each is evaluated in a function of its own and
// yields its module.exports.
QString asModuleExpression(const QString& source) {
    return QStringLiteral("(function () { var module = { exports: {} }; "
                          "var exports = module.exports;\n") +
           source + QStringLiteral("\n;return module.exports; })()");
}

// "hljs-title function_" → "title.function"; a class without the prefix (a sub-language
// marker such as "language-xml") is kept as it is.
QString scopeFromClass(const QString& classAttribute) {
    const QStringList parts = classAttribute.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    QString head = parts.first();
    if (head.startsWith(QLatin1String("hljs-")))
        head = head.mid(5);
    QStringList pieces{head};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QString piece = parts[i];
        while (piece.endsWith(QLatin1Char('_')))
            piece.chop(1);
        pieces << piece;
    }
    return pieces.join(QLatin1Char('.'));
}

} // namespace

const QHash<QString, QString>& HighlightJsEngine::languageModeMap() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> aliases;
        for (const auto& [grammar, words] : grammarTable()) {
            for (const QString& word : words)
                aliases.insert(word, grammar);
        }
        return aliases;
    }();
    return map;
}

namespace {
HighlightJsEngine* g_sharedEngine = nullptr;
} // namespace

HighlightJsEngine& HighlightJsEngine::shared() {
    if (!g_sharedEngine) {
        g_sharedEngine = new HighlightJsEngine();
        // Torn down with the application object, once its event loop has ended, so never while
        // a paint may use it: the engine's own heap then gives back what it holds before the
        // process ends.
        qAddPostRoutine([] { delete std::exchange(g_sharedEngine, nullptr); });
    }
    return *g_sharedEngine;
}

HighlightJsEngine::~HighlightJsEngine() = default;

HighlightJsEngine::HighlightJsEngine() : m_engine(std::make_unique<QJSEngine>()) {
    initHighlightJsResources();
    g_previousHandler = qInstallMessageHandler(dropCompilerWarnings);
    m_ready = load();
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

bool HighlightJsEngine::load() {
    // highlight.js reports deprecations through the console.
    m_engine->installExtensions(QJSEngine::ConsoleExtension);
    m_engine->evaluate(QString::fromUtf8(kEnginePrelude));
    const QString core = readResource(QStringLiteral(":/highlightjs/core.js"));
    if (core.isEmpty()) {
        appLog().error(QStringLiteral("code highlighting: highlight.js assets missing"));
        return false;
    }
    QJSValue hljs =
        m_engine->evaluate(asModuleExpression(patchedCore(core)), QStringLiteral("core.js"));
    if (hljs.isError() || !hljs.isObject()) {
        appLog().error(QStringLiteral("code highlighting: loading highlight.js failed: ") +
                       hljs.toString());
        return false;
    }
    m_engine->globalObject().setProperty(QStringLiteral("hljs"), hljs);

    bool allLoaded = true;
    for (const auto& [grammar, words] : grammarTable()) {
        const QString file =
            QStringLiteral(":/highlightjs/languages/") + grammar + QStringLiteral(".js");
        const QJSValue definition =
            m_engine->evaluate(asModuleExpression(patchedGrammar(readResource(file))),
                               grammar + QStringLiteral(".js"));
        if (definition.isError() || !definition.isCallable()) {
            appLog().error(QStringLiteral("code highlighting: loading the grammar failed: ") +
                           grammar + QStringLiteral(" ") + definition.toString());
            allLoaded = false;
            continue;
        }
        hljs.property(QStringLiteral("registerLanguage"))
            .callWithInstance(hljs, {grammar, definition});
        QJSValue language =
            hljs.property(QStringLiteral("getLanguage")).callWithInstance(hljs, {grammar});
        // The engine's "u" mode misreads the grammars' patterns; the patched letter classes
        // above need no "u".
        if (language.isObject())
            language.setProperty(QStringLiteral("unicodeRegex"), false);
        QJSValue aliasList = m_engine->newArray(quint32(words.size()));
        for (qsizetype i = 0; i < words.size(); ++i)
            aliasList.setProperty(quint32(i), words[i]);
        QJSValue target = m_engine->newObject();
        target.setProperty(QStringLiteral("languageName"), grammar);
        hljs.property(QStringLiteral("registerAliases"))
            .callWithInstance(hljs, {aliasList, target});
    }
    const QJSValue highlighter = m_engine->evaluate(QStringLiteral(
        "(function (code, language) {"
        "  return hljs.highlight(code, { language: language, ignoreIllegals: true }).value;"
        "})"));
    m_engine->globalObject().setProperty(QStringLiteral("tulmHighlight"), highlighter);
    return allLoaded && highlighter.isCallable();
}

std::optional<QList<CodeToken>> HighlightJsEngine::highlight(const QString& code,
                                                             const QString& grammar) {
    QJSValue function = m_engine->globalObject().property(QStringLiteral("tulmHighlight"));
    if (!function.isCallable())
        return std::nullopt;
    const QJSValue html = function.call({code, grammar});
    if (html.isError() || !html.isString()) {
        appLog().debug(QStringLiteral("code highlighting failed: ") + grammar +
                       QStringLiteral(" ") + html.toString());
        return std::nullopt;
    }
    auto tokens = tokensFromHtml(html.toString());
    // The tokens must cover exactly the highlighted text, or offsets would drift.
    if (!tokens)
        return std::nullopt;
    const qsizetype covered = tokens->isEmpty() ? 0 : tokens->last().start + tokens->last().length;
    if (covered != code.size())
        return std::nullopt;
    return tokens;
}

std::optional<QList<CodeToken>> HighlightJsEngine::tokensFromHtml(const QString& html) {
    QList<CodeToken> tokens;
    QStringList scopes;
    qsizetype position = 0;
    qsizetype runStart = 0;
    qsizetype runLength = 0;
    auto flush = [&] {
        if (runLength > 0)
            tokens.append(CodeToken{runStart, runLength, scopes});
        runStart = position;
        runLength = 0;
    };
    static const QLatin1String open("<span class=\"");
    static const QLatin1String close("</span>");
    static const struct {
        QLatin1String entity;
        QChar character;
    } entities[] = {
        {QLatin1String("&amp;"), QLatin1Char('&')},   {QLatin1String("&lt;"), QLatin1Char('<')},
        {QLatin1String("&gt;"), QLatin1Char('>')},    {QLatin1String("&quot;"), QLatin1Char('"')},
        {QLatin1String("&#x27;"), QLatin1Char('\'')}, {QLatin1String("&#39;"), QLatin1Char('\'')}};

    const QStringView view(html);
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view[i];
        if (c == QLatin1Char('<')) {
            if (view.mid(i).startsWith(close)) {
                if (scopes.isEmpty())
                    return std::nullopt;
                flush();
                scopes.removeLast();
                i += close.size();
                continue;
            }
            if (!view.mid(i).startsWith(open))
                return std::nullopt;
            const qsizetype valueStart = i + open.size();
            const qsizetype quote = view.indexOf(QLatin1String("\">"), valueStart);
            if (quote < 0)
                return std::nullopt;
            flush();
            scopes.append(scopeFromClass(view.mid(valueStart, quote - valueStart).toString()));
            i = quote + 2;
            continue;
        }
        if (c == QLatin1Char('&')) {
            bool known = false;
            for (const auto& entry : entities) {
                if (view.mid(i).startsWith(entry.entity)) {
                    i += entry.entity.size();
                    known = true;
                    break;
                }
            }
            if (!known)
                return std::nullopt;
        } else {
            ++i;
        }
        ++position;
        ++runLength;
    }
    if (!scopes.isEmpty())
        return std::nullopt;
    flush();
    return tokens;
}
