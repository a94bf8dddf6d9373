#pragma once

#include "markdown/block_builder.h"
#include "markdown/markdown_document.h"

#include <string>
#include <vector>

namespace corelib::md {

// One line of inline content in the source: [start, end) is the content (container prefixes and
// leading indentation already left out), next is the offset after the line's end-of-line.
struct InlineLine {
    int32_t start = 0;
    int32_t end = 0;
    int32_t next = 0;
};

// Turns the inline content of a paragraph, heading or table cell into nodes and pieces at their
// exact source offsets: code spans, math, emphasis, strikethrough, super/subscript, links,
// images, autolinks, raw HTML, footnote references, line breaks, bracketed spans with
// attributes. Content lines are joined with "\n" into a scratch buffer and every found range is
// mapped back through the line table, so container prefixes between the lines never end up
// inside a piece.
class MarkdownInlineParser {
public:
    explicit MarkdownInlineParser(const char16_t* text) : m_text(text) {}

    void setReferenceLabels(const LabelSet* labels) { m_labels = labels; }
    // How many painted nodes parse() may produce; past that it stops and overBudget() is true.
    void setPieceBudget(size_t budget) { m_pieceBudget = budget; }
    bool overBudget() const { return m_overBudget; }
    // Nodes the last parse() painted: each keeps at least one piece of its own.
    size_t painted() const { return m_painted; }

    void parse(const InlineLine* lines, size_t count, int32_t parent, BlockBuilder& out);

    // Link reference definitions at the start of a paragraph. Returns how many whole lines they
    // take; their nodes go to `out` and their normalised labels to `labels`, when given.
    size_t parseReferenceDefinitions(const InlineLine* lines, size_t count, int32_t parent,
                                     BlockBuilder* out, std::vector<std::u16string>* labels);

    // An attribute block "{#id .class key=value}" at `start` on one line (`lineEnd` bounds it).
    // Emits its pieces below `parent` and returns the offset after "}", or -1 (nothing emitted)
    // when it is not one.
    int32_t parseAttributeBlock(int32_t start, int32_t lineEnd, int32_t parent, BlockBuilder& out);

    static std::u16string normaliseLabel(const char16_t* s, size_t length);

private:
    struct Leaf {
        int32_t start;
        int32_t end;
        uint8_t type;
        bool body; // painted as part of the innermost container rather than a node of its own
    };
    struct Container {
        int32_t start;
        int32_t end;
        uint8_t type;
    };
    struct Delim {
        int32_t start;
        int32_t length;
        int32_t usedLeft;
        int32_t usedRight;
        int32_t prev;
        int32_t next;
        char16_t ch;
        bool canOpen;
        bool canClose;
        bool removed;
    };
    struct Bracket {
        int32_t pos;
        int32_t delimBottom;
        bool image;
        bool bracketAfter; // another bracket opened inside: the text is no link label
    };
    struct MappedLine {
        int32_t bufStart;
        int32_t srcStart;
        int32_t length;
        int32_t srcNext;
    };

    void buildBuffer(const InlineLine* lines, size_t count);
    int32_t mapStart(int32_t pos) const;
    int32_t mapEnd(int32_t pos) const;
    size_t lineOf(int32_t pos) const;
    int32_t lineEndOf(int32_t pos) const; // the joining "\n" after the line holding pos, or m_len

    void scan();
    void addLeaf(int32_t start, int32_t end, uint8_t type) {
        m_leaves.push_back({start, end, type, false});
    }
    void addBody(int32_t start, int32_t end);
    int32_t handleLineEnd(int32_t i);
    int32_t handleBackticks(int32_t i);
    int32_t handleDollar(int32_t i);
    int32_t handleAngle(int32_t i);
    int32_t handleCloseBracket(int32_t i);
    int32_t handleBareAutolink(int32_t i);
    void pushDelimiterRun(int32_t i, int32_t length);
    void processEmphasis(int32_t bottom);
    void removeDelimitersFrom(int32_t bottom);
    int32_t scanInlineLinkTail(int32_t i, int32_t& destStart, int32_t& destEnd);
    int32_t scanLinkLabel(int32_t i) const;
    int32_t scanAttributes(int32_t i, int32_t limit, std::vector<Leaf>* leaves) const;
    int32_t scanHtml(int32_t i);
    void pushBracket(int32_t i, bool image);
    int32_t scanAutolink(int32_t i) const;
    bool labelDefined(int32_t start, int32_t end) const;
    void emit(int32_t parent, BlockBuilder& out);

    const char16_t* m_text;
    const LabelSet* m_labels = nullptr;
    size_t m_pieceBudget = SIZE_MAX;
    size_t m_painted = 0;
    bool m_overBudget = false;

    std::vector<char16_t> m_buf;
    int32_t m_len = 0;
    std::vector<MappedLine> m_lines;
    mutable size_t m_lineHint = 0;
    std::vector<Leaf> m_leaves;
    std::vector<Container> m_containers;
    std::vector<Delim> m_delims;
    int32_t m_delimTail = -1;
    std::vector<Bracket> m_brackets;
    // Link openers below this index of m_brackets are inactive (a link closed after them: links
    // cannot contain links).
    size_t m_linkOpenersFrom = 0;
    // Every scan that may look far ahead remembers what it found, so that no position is
    // scanned again and again: the last backtick run of each length once the text has been
    // scanned to its end, and the position from which each kind of closer is known to be absent.
    std::vector<int32_t> m_lastTickRun;
    bool m_ticksScanned = false;
    enum Closer {
        CommentEnd,
        InstructionEnd,
        CdataEnd,
        DeclarationEnd,
        DoubleQuote,
        SingleQuote,
        kCloserKinds
    };
    int32_t m_noCloserFrom[kCloserKinds] = {};
    int32_t m_noInlineMathFrom = 0;
    int32_t m_noDisplayMathFrom = 0;
};

} // namespace corelib::md
