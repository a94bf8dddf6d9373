#pragma once

// A core for the highlight exchange that answers what the real core never would: a zero or
// misaligned buffer address, a failing parse, a wrong result length, bytes that are no result.
// It owns a shared buffer of the real size; a highlight is made over it. With `forwardTo` set it
// passes the highlight calls on to that core (the real one) and only counts them. Calls come
// from the analysis worker: a test reads the counts once the answer is back.

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <tuple>

namespace testing_support {

class FakeHighlightCore final : public CoreLibApiUnimplemented {
public:
    static constexpr size_t kBufferBytes = 3'145'728;

    FakeHighlightCore() : m_buffer(static_cast<uint8_t*>(std::aligned_alloc(16, kBufferBytes))) {
        std::memset(m_buffer, 0, kBufferBytes);
    }
    ~FakeHighlightCore() override { std::free(m_buffer); }

    uint8_t* buffer() const { return m_buffer; }
    qint64 bufferAddress() const { return qint64(reinterpret_cast<intptr_t>(m_buffer)); }
    // The text the application wrote before the last parse call.
    QString writtenText() const { return m_writtenText; }

    // Answers of getSharedBufferPtr, one per call; the buffer's address once they run out.
    std::deque<qint64> addressAnswers;
    // The result bytes the parse call writes into the buffer; its answer is their length
    // unless `lengthAnswer` says otherwise.
    QByteArray result;
    std::optional<qint32> lengthAnswer;
    // When set, the parse call throws this message.
    std::optional<QString> parseError;
    CursorContext cursorContext;
    CoreLibApi* forwardTo = nullptr;

    int addressCalls = 0;
    int parseCalls = 0;
    quint64 lastByteLength = 0;
    quint32 lastStart = 0;
    quint32 lastEnd = 0;
    QList<std::tuple<quint64, quint32, quint32>> cursorCalls;
    std::pair<qint32, qint32> parentRange{0, 0};
    QList<std::tuple<quint64, quint32, quint32>> parentCalls;
    // The thread of every parse and node call, in order.
    QList<QThread*> callThreads;
    // Runs at the start of each parse (a test holds the worker there).
    std::function<void()> onParse;

    qint64 getSharedBufferPtr() override {
        ++addressCalls;
        if (forwardTo)
            return forwardTo->getSharedBufferPtr();
        if (addressAnswers.empty())
            return bufferAddress();
        const qint64 answer = addressAnswers.front();
        addressAnswers.pop_front();
        return answer;
    }

    qint32 parseMarkdownHighlightBySharedBuffer(quint64 byteLength, quint32 start,
                                                quint32 end) override {
        ++parseCalls;
        callThreads.append(QThread::currentThread());
        if (onParse)
            onParse();
        lastByteLength = byteLength;
        lastStart = start;
        lastEnd = end;
        if (forwardTo)
            return forwardTo->parseMarkdownHighlightBySharedBuffer(byteLength, start, end);
        m_writtenText =
            QString(reinterpret_cast<const QChar*>(m_buffer), qsizetype(byteLength / 2));
        if (parseError)
            throw GenericError(*parseError);
        std::memcpy(m_buffer, result.constData(), size_t(result.size()));
        return lengthAnswer.value_or(qint32(result.size()));
    }

    CursorContext getCursorContext(quint64 contentHash, quint32 start, quint32 end) override {
        cursorCalls.append({contentHash, start, end});
        callThreads.append(QThread::currentThread());
        if (forwardTo)
            return forwardTo->getCursorContext(contentHash, start, end);
        return cursorContext;
    }

    std::pair<qint32, qint32> expandToParentRangeU16(quint64 contentHash, quint32 start,
                                                     quint32 end) override {
        parentCalls.append({contentHash, start, end});
        callThreads.append(QThread::currentThread());
        if (forwardTo)
            return forwardTo->expandToParentRangeU16(contentHash, start, end);
        if (parseError)
            throw GenericError(*parseError);
        return parentRange;
    }


private:
    static UnimplementedError unused() {
        return UnimplementedError(QStringLiteral("not part of the highlight exchange"));
    }

    uint8_t* m_buffer;
    QString m_writtenText;
};

} // namespace testing_support
