#pragma once

#include <QString>

#include <memory>

// A captured call stack. Capturing is cheap (raw frame addresses); symbols are resolved only
// when the trace is turned into text, which happens when it is logged or shown.
class StackTrace {
public:
    StackTrace() = default;

    // The stack of the caller, without the capturing frames themselves.
    static StackTrace current(int skipFrames = 0);
    // A trace made from text that was already rendered elsewhere (for example by the core).
    static StackTrace fromText(const QString& text);
    // A trace of frames captured elsewhere (another thread's stack, taken in a signal handler).
    static StackTrace fromFrames(void* const* frames, int count);

    bool isEmpty() const;
    QString toString() const;

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};
