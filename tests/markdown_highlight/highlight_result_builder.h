#pragma once

// Builds highlight results the way the core writes them, with the generated FlatBuffers code.

#include "core_bridge_generated.h"

#include "highlight_result_generated.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RangeShape {
    int start = 0;
    int end = 0;
    std::vector<int> tags; // node type values, outermost first
    std::optional<std::string> lang;
};

struct HeadingShape {
    int level = 0;
    int start = 0;
    int end = 0;
};

struct TagShape {
    int tag = 0; // node type value; may lie outside the node types
    int start = 0;
    int end = 0;
    std::optional<std::string> lang;
    std::optional<bool> checked;
};

struct ResultShape {
    std::vector<RangeShape> ranges;
    std::vector<HeadingShape> headings;
    std::vector<TagShape> ancestorTags;
    bool success = true;
    int64_t contentsHash = 0;
};

inline std::vector<int> nodes(std::initializer_list<MdNodeType> types) {
    std::vector<int> values;
    for (const MdNodeType type : types)
        values.push_back(int(type));
    return values;
}

inline QByteArray buildResult(const ResultShape& shape) {
    namespace fbs = tulm::fbs;
    flatbuffers::FlatBufferBuilder builder;
    auto meta = [&](const std::optional<std::string>& lang, const std::optional<bool>& checked) {
        flatbuffers::Offset<fbs::FbsCodeBlockMeta> code = 0;
        flatbuffers::Offset<fbs::FbsTaskMeta> task = 0;
        if (lang)
            code = fbs::CreateFbsCodeBlockMetaDirect(builder, lang->c_str());
        if (checked)
            task = fbs::CreateFbsTaskMeta(builder, *checked);
        if (!lang && !checked)
            return flatbuffers::Offset<fbs::FbsTagMeta>(0);
        return fbs::CreateFbsTagMeta(builder, code, task);
    };
    std::vector<flatbuffers::Offset<fbs::FbsStyledRange>> ranges;
    for (const RangeShape& range : shape.ranges) {
        std::vector<fbs::FbsMdNodeType> tags;
        for (const int tag : range.tags)
            tags.push_back(fbs::FbsMdNodeType(tag));
        const auto tagVector = builder.CreateVector(tags);
        const auto rangeMeta = meta(range.lang, std::nullopt);
        ranges.push_back(
            fbs::CreateFbsStyledRange(builder, range.start, range.end, tagVector, rangeMeta));
    }
    std::vector<flatbuffers::Offset<fbs::FbsHeadingItem>> headings;
    for (const HeadingShape& heading : shape.headings)
        headings.push_back(
            fbs::CreateFbsHeadingItem(builder, heading.level, heading.start, heading.end));
    std::vector<flatbuffers::Offset<fbs::FbsAstTag>> tags;
    for (const TagShape& tag : shape.ancestorTags)
        tags.push_back(fbs::CreateFbsAstTag(builder, fbs::FbsMdNodeType(tag.tag),
                                            meta(tag.lang, tag.checked), tag.start, tag.end));
    const auto root = fbs::CreateFbsMdHighlightResultDirect(
        builder, shape.ranges.empty() ? nullptr : &ranges, &headings, &tags, shape.success, nullptr,
        shape.contentsHash);
    builder.Finish(root);
    return QByteArray(reinterpret_cast<const char*>(builder.GetBufferPointer()),
                      qsizetype(builder.GetSize()));
}

} // namespace testing_support
