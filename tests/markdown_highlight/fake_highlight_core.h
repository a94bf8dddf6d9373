#pragma once

// A core for the highlight exchange that answers what the real core never would: a zero or
// misaligned buffer address, a failing parse, a wrong result length, bytes that are no result.
// It owns a shared buffer of the real size and puts itself behind the bridge wrappers for its
// lifetime. With `forwardTo` set it passes the three highlight calls on to that core (the real
// one) and only counts them.

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <tuple>

namespace testing_support {

class FakeHighlightCore final : public CoreLibApi {
public:
    static constexpr size_t kBufferBytes = 3'145'728;

    FakeHighlightCore() : m_buffer(static_cast<uint8_t*>(std::aligned_alloc(16, kBufferBytes))) {
        std::memset(m_buffer, 0, kBufferBytes);
        CoreLib::overrideApiForTesting(this);
    }
    ~FakeHighlightCore() override {
        CoreLib::overrideApiForTesting(nullptr);
        std::free(m_buffer);
    }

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
        if (forwardTo)
            return forwardTo->getCursorContext(contentHash, start, end);
        return cursorContext;
    }

    std::pair<qint32, qint32> expandToParentRangeU16(quint64, quint32, quint32) override {
        throw unused();
    }
    QCoro::Task<QList<CommandOne>> getCommands(const QString&, CommandType,
                                               const std::optional<QString>&) override {
        throw unused();
    }
    QCoro::Task<QString> getTimeZone() override { throw unused(); }
    QCoro::Task<void> initLibrary(const QString&) override { throw unused(); }
    QCoro::Task<QString> localApiStart() override { throw unused(); }
    QCoro::Task<QString> markdownToHtml(const QString&) override { throw unused(); }
    QCoro::Task<NoteCount> noteCount() override { throw unused(); }
    QCoro::Task<NoteCreateOut> noteCreate(const QString&, const QString&,
                                          const std::optional<QString>&, const QStringList&,
                                          const QString&, const QString&) override {
        throw unused();
    }
    QCoro::Task<void> noteDelete(const QStringList&) override { throw unused(); }
    QCoro::Task<void> noteDeletePermanent(const QStringList&) override { throw unused(); }
    QCoro::Task<NoteDetail> noteDetailWithDevice(const QString&, const std::optional<bool>&,
                                                 const QString&) override {
        throw unused();
    }
    QCoro::Task<NoteListOut> noteList(const std::optional<QString>&,
                                      const std::optional<QStringList>&,
                                      const std::optional<QString>&, const std::optional<QString>&,
                                      const std::optional<QString>&) override {
        throw unused();
    }
    QCoro::Task<NoteListOut> noteListDeleted(const std::optional<QString>&,
                                             const std::optional<QStringList>&) override {
        throw unused();
    }
    QCoro::Task<void> noteMaskAsPinned(const QString&, bool) override { throw unused(); }
    QCoro::Task<void> noteRestoreDelete(const QStringList&) override { throw unused(); }
    QCoro::Task<NoteListOut> noteSearch(const std::optional<QString>&,
                                        const std::optional<QStringList>&,
                                        const std::optional<QString>&,
                                        const std::optional<QString>&,
                                        const std::optional<QString>&) override {
        throw unused();
    }
    QCoro::Task<NoteUpdateOut> noteUpdate(const QString&, const QString&, const QString&,
                                          const std::optional<QString>&, const QStringList&,
                                          const QString&, const QString&, const QString&,
                                          const std::optional<QString>&,
                                          const std::optional<bool>&) override {
        throw unused();
    }
    CoreEventStream<ExportEvent> publishExportSiteStream(quint32, const QString&, bool) override {
        throw unused();
    }
    QCoro::Task<quint32> rebuildSearchIndex() override { throw unused(); }
    QCoro::Task<std::optional<QString>> runCommand(const QString&, CoreCallback) override {
        throw unused();
    }
    QCoro::Task<bool> searchIndexRebuildInProgress() override { throw unused(); }
    QCoro::Task<SpaceCreateOut> spaceCreate(const QString&) override { throw unused(); }
    QCoro::Task<void> spaceDelete(const QString&) override { throw unused(); }
    QCoro::Task<SpaceListOut> spaceList() override { throw unused(); }
    QCoro::Task<void> spaceUpdate(const QString&, const QString&) override { throw unused(); }
    QCoro::Task<void> spaceUpdateOrder(const QString&, const std::optional<QString>&,
                                       const std::optional<QString>&) override {
        throw unused();
    }
    QCoro::Task<TagFlatListOut> tagFlatListWithNoteCount(const std::optional<QString>&, bool,
                                                         quint32) override {
        throw unused();
    }
    QCoro::Task<TagListWithNoteCountOut> tagListWithNoteCount(const std::optional<QString>&,
                                                              const std::optional<QString>&,
                                                              bool) override {
        throw unused();
    }
    MarkdownPreviewFragmentResult tryBuildMarkdownPreviewFragment() override { throw unused(); }

private:
    static UnimplementedError unused() {
        return UnimplementedError(QStringLiteral("not part of the highlight exchange"));
    }

    uint8_t* m_buffer;
    QString m_writtenText;
};

} // namespace testing_support
