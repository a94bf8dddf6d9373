#pragma once

#include "widgets/editor/engine/linear_selection.h"

#include <QString>

// The note text as one linear UTF-16 string with a linear selection: what templates,
// footnotes, tasks, commands and text commands read and change.
class TextTarget {
public:
    virtual ~TextTarget() = default;

    virtual QString text() const = 0;
    virtual LinearSelection selection() const = 0;
    // Moves the selection (clamped to the text); never an undo step.
    virtual void setSelection(LinearSelection selection) = 0;
    // Replaces [start, end) (clamped, ordered) by `replacement`, then selects `after`; one undo
    // step.
    virtual void replaceRange(int start, int end, const QString& replacement,
                              LinearSelection after) = 0;

    int textLength() const { return int(text().size()); }

    // Sets text and selection as one undo step that splices only the changed middle, so the
    // rest of the document, its undo history and its layout stay in place.
    void applyValue(const QString& newText, LinearSelection after);
};
