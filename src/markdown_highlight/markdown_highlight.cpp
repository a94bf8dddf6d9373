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

} // namespace

MarkdownHighlight::MarkdownHighlight(AnalyticsService& analytics, const HighlightThemes& themes,
                                     AncestorTagsCallback onAncestorTags,
                                     HeadingsCallback onHeadings, QObject* parent)
    : QObject(parent), m_analytics(analytics), m_onAncestorTags(std::move(onAncestorTags)),
      m_onHeadings(std::move(onHeadings)), m_style(themes) {}

MarkdownHighlight::~MarkdownHighlight() = default;

MarkdownAnalysis MarkdownHighlight::exchange(CoreLibApi& core, quintptr& bufferAddress,
                                             const QString& text, int selectionStart,
                                             int selectionEnd) {
    const auto failed = [](QString reason, std::optional<QString> message = std::nullopt) {
        MarkdownAnalysis analysis;
        analysis.failure = std::move(reason);
        analysis.failureMessage = std::move(message);
        return analysis;
    };
    const qsizetype byteLength = text.size() * qsizetype(sizeof(char16_t));
    if (byteLength > kSharedBufferBytes)
        return failed(QStringLiteral("buffer_too_long"));

    if (bufferAddress == 0) {
        qint64 address = 0;
        try {
            address = core.getSharedBufferPtr();
        } catch (const std::exception& error) {
            return failed(QStringLiteral("ffi"), errorText(error));
        }
        if (address == 0)
            return failed(QStringLiteral("null_ptr"));
        if (address % 2 != 0) {
            // UTF-16 needs a 2-byte aligned buffer; nothing is written into this one.
            return failed(QStringLiteral("null_ptr"),
                          QStringLiteral("shared buffer address is not 2-byte aligned"));
        }
        bufferAddress = quintptr(address);
    }
    auto* buffer = reinterpret_cast<uint8_t*>(bufferAddress);
    if (byteLength > 0)
        std::memcpy(buffer, text.utf16(), size_t(byteLength));

    qint32 resultLength = 0;
    try {
        resultLength = core.parseMarkdownHighlightBySharedBuffer(
            quint64(byteLength), offsetArgument(selectionStart), offsetArgument(selectionEnd));
    } catch (const std::exception& error) {
        return failed(QStringLiteral("ffi"), errorText(error));
    }
    if (resultLength < 1)
        return failed(QStringLiteral("empty_result"));
    if (resultLength > kSharedBufferBytes) {
        // A length past the buffer is never read: it would reach memory that is not the
        // result's.
        return failed(QStringLiteral("fbs_parse"),
                      QStringLiteral("result length %1 exceeds the shared buffer of %2 bytes")
                          .arg(resultLength)
                          .arg(kSharedBufferBytes));
    }
    MarkdownAnalysis analysis;
    try {
        analysis.result = HighlightResult::fromBytes(buffer, size_t(resultLength));
        if (analysis.result->success() && analysis.result->hasRanges()) {
            analysis.headings = analysis.result->headings(text);
            analysis.ancestorTags = analysis.result->ancestorTags();
        }
    } catch (const std::exception& error) {
        return failed(QStringLiteral("fbs_parse"), errorText(error));
    }
    return analysis;
}

bool MarkdownHighlight::adopt(MarkdownAnalysis analysis) {
    m_result = std::move(analysis.result);
    if (!m_result) {
        QVariantMap data{{QStringLiteral("reason"), analysis.failure}};
        m_analytics.trackFailureThrottled(std::move(data), analysis.failureMessage);
        return false;
    }
    dispatchCallbacks(std::move(analysis.headings), std::move(analysis.ancestorTags));
    return true;
}

void MarkdownHighlight::resetHighlightResult() {
    m_result.reset();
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

void MarkdownHighlight::dispatchCallbacks(QList<MarkdownHeading> headings,
                                          QList<AstTag> ancestorTags) {
    // Queued, in this order: the caller finishes first, headings come before tags. A result
    // without success or ranges gives empty lists.
    QMetaObject::invokeMethod(
        this,
        [this, headings = std::move(headings)] {
            if (m_onHeadings)
                m_onHeadings(headings);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this, tags = std::move(ancestorTags)] {
            if (m_onAncestorTags)
                m_onAncestorTags(tags);
        },
        Qt::QueuedConnection);
}
