#include "pdf/font_subset.h"

#include "notes/utf8.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace corelib::pdf {

namespace fs = std::filesystem;

namespace {

template <typename T, void (*Free)(T*)> struct HbDeleter {
    void operator()(T* p) const { Free(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Input = std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

std::string nameOf(hb_face_t* face, hb_ot_name_id_t id) {
    unsigned int size = 256;
    char buffer[256];
    const unsigned int full =
        hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, buffer);
    return full == 0 ? std::string() : std::string(buffer, size);
}

// Every code point of `text`.
void addCodePoints(hb_set_t* set, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        int length = 1;
        hb_set_add(set, hb_codepoint_t(utf8::decode(text, i, length)));
        i += size_t(length);
    }
}

} // namespace

std::vector<fs::path> writeFontSubsets(const std::vector<fs::path>& sources,
                                       const std::vector<std::string>& families,
                                       std::string_view text, const fs::path& folder) {
    std::vector<fs::path> written;
    Input input(hb_subset_input_create_or_fail());
    if (!input)
        return written;
    addCodePoints(hb_subset_input_unicode_set(input.get()), text);
    // The typographic family names too: the typesetter groups faces by them.
    hb_set_t* names = hb_subset_input_set(input.get(), HB_SUBSET_SETS_NAME_ID);
    hb_set_add(names, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    hb_set_add(names, HB_OT_NAME_ID_TYPOGRAPHIC_SUBFAMILY);
    // Glyphs keep their numbers: in these CID-keyed fonts a glyph's number is its CID, which the
    // typesetter maps back to the text (renumbered glyphs print right but copy as nothing).
    hb_subset_input_set_flags(input.get(), hb_subset_input_get_flags(input.get()) |
                                               HB_SUBSET_FLAGS_RETAIN_GIDS);
    int count = 0;
    for (const fs::path& source : sources) {
        Blob blob(hb_blob_create_from_file_or_fail(source.c_str()));
        if (!blob)
            continue;
        const unsigned int faces = hb_face_count(blob.get());
        for (unsigned int index = 0; index < faces; ++index) {
            Face face(hb_face_create(blob.get(), index));
            std::string family = nameOf(face.get(), HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
            if (family.empty())
                family = nameOf(face.get(), HB_OT_NAME_ID_FONT_FAMILY);
            if (std::find(families.begin(), families.end(), family) == families.end())
                continue;
            Face subset(hb_subset_or_fail(face.get(), input.get()));
            if (!subset)
                continue;
            Blob data(hb_face_reference_blob(subset.get()));
            unsigned int size = 0;
            const char* bytes = hb_blob_get_data(data.get(), &size);
            const fs::path target = folder / ("subset-" + std::to_string(++count) + ".otf");
            std::ofstream file(target, std::ios::binary);
            file.write(bytes, std::streamsize(size));
            if (file.good())
                written.push_back(target);
        }
    }
    return written;
}

} // namespace corelib::pdf
