/*
 * Holds a call stack either as raw frame addresses or as ready text, and renders it on request.
 * The factory functions each fill a fresh data block that is not changed afterwards, so copies of
 * a trace can share it. Text wins over frames when rendering.
 */
#include "platform/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

struct StackTrace::Data {
    std::vector<void*> frames;
    QString text;
};

StackTrace StackTrace::current(int skipFrames)
{
    // The limit of 64 counts the skipped frames too: with skipFrames 2 the loop starts at 3 and
    // keeps at most 61.
    void* buffer[64];
    const int count = ::backtrace(buffer, 64);
    auto data = std::make_shared<Data>();
    // Skip this function as well as what the caller asked to hide.
    for (int i = 1 + skipFrames; i < count; ++i)
        data->frames.push_back(buffer[i]);
    StackTrace trace;
    trace.m_data = std::move(data);
    return trace;
}

StackTrace StackTrace::fromText(const QString& text)
{
    auto data = std::make_shared<Data>();
    data->text = text;
    StackTrace trace;
    trace.m_data = std::move(data);
    return trace;
}

StackTrace StackTrace::fromFrames(void* const* frames, int count)
{
    auto data = std::make_shared<Data>();
    // A negative count is treated as zero and gives an empty trace.
    data->frames.assign(frames, frames + std::max(count, 0));
    StackTrace trace;
    trace.m_data = std::move(data);
    return trace;
}

bool StackTrace::isEmpty() const
{
    return !m_data || (m_data->frames.empty() && m_data->text.isEmpty());
}

// For "app(_Z3foov+0x12)" open is 3 and plus is 11, so the seven characters between them become
// "foo()" and the rest is kept. A line with no name, such as "app(+0x12)", or with a name that
// does not demangle comes back unchanged.
static QString demangleLine(const char* line)
{
    // glibc prints "binary(mangled+0x12) [0xaddr]"; show the readable name where there is one.
    const QString raw = QString::fromLocal8Bit(line);
    const qsizetype open = raw.indexOf(u'(');
    const qsizetype plus = raw.indexOf(u'+', open);
    if (open < 0 || plus <= open + 1)
        return raw;
    const QByteArray mangled = raw.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !name)
        return raw;
    QString out = raw.left(open + 1) + QString::fromLocal8Bit(name) + raw.mid(plus);
    std::free(name);
    return out;
}

QString StackTrace::toString() const
{
    if (!m_data)
        return {};
    if (!m_data->text.isEmpty())
        return m_data->text;
    char** symbols = ::backtrace_symbols(m_data->frames.data(), int(m_data->frames.size()));
    if (!symbols)
        return {};
    QString out;
    for (size_t i = 0; i < m_data->frames.size(); ++i)
        out += QStringLiteral("#%1 %2\n").arg(i).arg(demangleLine(symbols[i]));
    // backtrace_symbols allocates the array and its strings as one block, so a single free
    // releases both.
    std::free(symbols);
    return out;
}
