#include "markdown_highlight/markdown_highlight.h"

#include "analytics/analytics_service.h"
#include "core_bridge_generated.h"
#include "markdown_highlight/code_block_highlight.h"
#include "markdown_highlight/highlight_result.h"
#include "platform/app_error.h"

#include <QMetaObject>
#include <QVariantMap>

#include <algorithm>
#include <cstring>

namespace {

quint32 offsetArgument(int offset) {
    return quint32(std::max(offset, 0));
}

bool isSameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

MarkdownHighlight::MarkdownHighlight(CoreLibApi& core, AnalyticsService& analytics,
                                     const HighlightThemes& themes,
                                     AncestorTagsCallback onAncestorTags,
                                     HeadingsCallback onHeadings, QObject* parent)
    : QObject(parent), m_core(core), m_analytics(analytics),
      m_onAncestorTags(std::move(onAncestorTags)), m_onHeadings(std::move(onHeadings)),
      m_style(themes) {}

MarkdownHighlight::~MarkdownHighlight() = default;

bool MarkdownHighlight::parseAst(const QString& text, int selectionStart, int selectionEnd) {
    m_result.reset();
    m_failedText = text;

    const qsizetype byteLength = text.size() * qsizetype(sizeof(char16_t));
    if (byteLength > kSharedBufferBytes) {
        trackFailure(QStringLiteral("buffer_too_long"));
        return false;
    }
    m_lastParsedText = text;

    if (m_bufferAddress == 0) {
        qint64 address = 0;
        try {
            address = m_core.getSharedBufferPtr();
        } catch (const std::exception& error) {
            trackFailure(QStringLiteral("ffi"), errorText(error));
            return false;
        }
        if (address == 0) {
            trackFailure(QStringLiteral("null_ptr"));
            return false;
        }
        if (address % 2 != 0) {
            // UTF-16 needs a 2-byte aligned buffer; nothing is written into this one.
            trackFailure(QStringLiteral("null_ptr"),
                         QStringLiteral("shared buffer address is not 2-byte aligned"));
            return false;
        }
        m_bufferAddress = quintptr(address);
    }
    auto* buffer = reinterpret_cast<uint8_t*>(m_bufferAddress);
    if (byteLength > 0)
        std::memcpy(buffer, text.utf16(), size_t(byteLength));

    qint32 resultLength = 0;
    try {
        resultLength = m_core.parseMarkdownHighlightBySharedBuffer(
            quint64(byteLength), offsetArgument(selectionStart), offsetArgument(selectionEnd));
    } catch (const std::exception& error) {
        trackFailure(QStringLiteral("ffi"), errorText(error));
        return false;
    }
    if (resultLength < 1) {
        trackFailure(QStringLiteral("empty_result"));
        return false;
    }
    if (resultLength > kSharedBufferBytes) {
        // A length past the buffer is never read: it would reach memory that is not the
        // result's.
        trackFailure(QStringLiteral("fbs_parse"),
                     QStringLiteral("result length %1 exceeds the shared buffer of %2 bytes")
                         .arg(resultLength)
                         .arg(kSharedBufferBytes));
        return false;
    }
    try {
        m_result = HighlightResult::fromBytes(buffer, size_t(resultLength));
    } catch (const std::exception& error) {
        trackFailure(QStringLiteral("fbs_parse"), errorText(error));
        return false;
    }
    m_failedText.reset();
    dispatchCallbacks(m_result);
    return true;
}

bool MarkdownHighlight::ensureParsed(const QString& text, int selectionStart, int selectionEnd) {
    if (m_result)
        return true;
    if (m_failedText && isSameText(*m_failedText, text))
        return false;
    return parseAst(text, selectionStart, selectionEnd);
}

void MarkdownHighlight::resetHighlightResult() {
    m_result.reset();
    m_failedText.reset();
}

std::optional<HighlightedLine> MarkdownHighlight::renderTextSpan(const QString& text,
                                                                 const QTextCharFormat& base,
                                                                 Brightness brightness,
                                                                 int lineStart, int lineEnd) {
    if (!m_result)
        return std::nullopt;
    const CodeThemePtr& codeTheme = brightness == Brightness::Dark ? m_darkTheme : m_lightTheme;
    return m_result->buildTextSpanFromFbsResult(text, m_style, m_codeBlocks.get(), codeTheme, base,
                                                brightness, lineStart, lineEnd);
}

void MarkdownHighlight::refreshCursorContext(int selectionStart, int selectionEnd) {
    const qint64 hash = latestContentHash();
    if (hash == 0)
        return;
    const CursorContext context = m_core.getCursorContext(
        quint64(hash), offsetArgument(selectionStart), offsetArgument(selectionEnd));
    QMetaObject::invokeMethod(
        this,
        [this, tags = context.ancestorTags] {
            if (m_onAncestorTags)
                m_onAncestorTags(tags);
        },
        Qt::QueuedConnection);
}

qint64 MarkdownHighlight::latestContentHash() const {
    return m_result ? m_result->contentsHash() : 0;
}

void MarkdownHighlight::initCodeTheme(CodeThemePtr light, CodeThemePtr dark) {
    if (m_codeBlocks && light == m_lightTheme && dark == m_darkTheme)
        return;
    m_lightTheme = std::move(light);
    m_darkTheme = std::move(dark);
    m_codeBlocks = std::make_unique<CodeBlockHighlight>(m_lightTheme, m_darkTheme);
}

void MarkdownHighlight::trackFailure(const QString& reason, const std::optional<QString>& message) {
    QVariantMap data{{QStringLiteral("reason"), reason}};
    m_analytics.trackFailureThrottled(std::move(data), message);
}

void MarkdownHighlight::dispatchCallbacks(const std::shared_ptr<const HighlightResult>& result) {
    // Queued, in this order: the paint that parsed finishes first, headings come before tags.
    if (result->success() && result->hasRanges()) {
        QMetaObject::invokeMethod(
            this,
            [this, headings = result->headings(m_lastParsedText)] {
                if (m_onHeadings)
                    m_onHeadings(headings);
            },
            Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (m_onAncestorTags)
                    m_onAncestorTags(result->ancestorTags());
            },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_onHeadings)
                m_onHeadings({});
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_onAncestorTags)
                m_onAncestorTags({});
        },
        Qt::QueuedConnection);
}
