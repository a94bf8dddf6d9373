#include "services/repositories/markdown_analysis_repository.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/future_answer.h"

#include <QtConcurrent>

#include <algorithm>

namespace {

quint32 offsetArgument(int offset) {
    return quint32(std::max(offset, 0));
}

} // namespace

MarkdownAnalysisRepository::MarkdownAnalysisRepository(Ref& ref)
    : MarkdownAnalysisRepository(ref.read(coreLibApiProvider)) {}

MarkdownAnalysisRepository::MarkdownAnalysisRepository(CoreLibApi& core) : m_core(core) {
    m_worker.setObjectName(QStringLiteral("markdownAnalysis"));
    // One thread for the application's life: the calls keep their order and never overlap.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

MarkdownAnalysisRepository::~MarkdownAnalysisRepository() {
    m_worker.waitForDone();
}

QCoro::Task<MarkdownAnalysis> MarkdownAnalysisRepository::analyse(QString text,
                                                                  int selectionStart,
                                                                  int selectionEnd) {
    return answerFromEventLoop(QtConcurrent::run(
        &m_worker, [this, text = std::move(text), selectionStart, selectionEnd] {
            return MarkdownHighlight::exchange(m_core, m_bufferAddress, text, selectionStart,
                                               selectionEnd);
        }));
}

template <typename T, typename Call> QCoro::Task<T> MarkdownAnalysisRepository::call(Call call) {
    // The core's error is carried back and thrown on the asking thread.
    auto job = [call = std::move(call)]() -> Answer<T> {
        try {
            return {call(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    };
    auto running = answerFromEventLoop(QtConcurrent::run(&m_worker, std::move(job)));
    Answer<T> answer = co_await running;
    if (answer.error)
        std::rethrow_exception(answer.error);
    co_return std::move(*answer.value);
}

QCoro::Task<QList<AstTag>> MarkdownAnalysisRepository::ancestorTags(qint64 contentsHash,
                                                                    int selectionStart,
                                                                    int selectionEnd) {
    return call<QList<AstTag>>([core = &m_core, contentsHash, selectionStart, selectionEnd] {
        return core
            ->getCursorContext(quint64(contentsHash), offsetArgument(selectionStart),
                               offsetArgument(selectionEnd))
            .ancestorTags;
    });
}

QCoro::Task<std::pair<int, int>> MarkdownAnalysisRepository::parentRange(qint64 contentsHash,
                                                                         int selectionStart,
                                                                         int selectionEnd) {
    return call<std::pair<int, int>>([core = &m_core, contentsHash, selectionStart,
                                      selectionEnd] {
        const auto [from, to] = core->expandToParentRangeU16(
            quint64(contentsHash), offsetArgument(selectionStart), offsetArgument(selectionEnd));
        return std::pair<int, int>(from, to);
    });
}
