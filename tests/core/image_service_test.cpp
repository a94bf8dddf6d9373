#include "images/image_codecs.h"
#include "images/image_service.h"
#include "hostile_image_fixtures.h"
#include "wire.h"

#include <vips/vips8>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <stdio.h>
#include <unistd.h>

namespace fs = std::filesystem;
using corelib::CallError;

namespace {

// The process id keeps test runs going on at the same time apart. Inside one process each caller
// needs its own name, since a second call with the same name empties the first folder.
fs::path freshDir(const std::string& name)
{
    auto dir = fs::temp_directory_path() /
               ("tulm-images-" + name + "-" + std::to_string(::getpid()));
    // Process ids come round again, so an earlier run may have left a folder of this name, and its
    // files would upset the tests that compare lists of names.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The libraries the dynamic loader maps with `library`, as ldd lists them.
std::string librariesOf(const fs::path& library)
{
    std::string listed;
    // Error output is joined to the list, so a failed ldd shows its reason in the assertion
    // message. If the pipe cannot be opened the result stays empty.
    if (FILE* pipe = ::popen(("ldd '" + library.string() + "' 2>&1").c_str(), "r")) {
        char buffer[4096];
        // The buffer has no closing null, so just the n bytes read are appended; 0 means the end
        // of the output or a read error and ends the loop.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            listed.append(buffer, n);
        ::pclose(pipe);
    }
    return listed;
}

// A w×h image with some structure, so encoders have real work and sizes are checkable.
vips::VImage pattern(int width, int height, int bands = 3)
{
    // libvips must be initialised before its first operation, and this helper may run before any
    // other image call of the process.
    corelib::ensureImageLibrary();
    vips::VImage xy = vips::VImage::xyz(width, height);
    // xyz gives each pixel its own x in band 0 and y in band 1, so pixel (10, 4) becomes 30 + 20 =
    // 50. The remainder keeps values in 0 to 255, and the cast to bytes below clips nothing.
    vips::VImage band = (xy[0] * 3 + xy[1] * 5) % 256;
    std::vector<vips::VImage> bandsList(size_t(bands), band);
    return vips::VImage::bandjoin(bandsList).cast(VIPS_FORMAT_UCHAR);
}

// Three independent bands of random values. Noise hardly compresses, so the saved file is mostly
// pixel data and cutting it short loses part of the picture, not just a few closing bytes.
vips::VImage noise(int width, int height)
{
    corelib::ensureImageLibrary();
    return vips::VImage::gaussnoise(width, height).bandjoin({vips::VImage::gaussnoise(width, height),
                                                             vips::VImage::gaussnoise(width, height)})
        .cast(VIPS_FORMAT_UCHAR);
}

// The suffix of the path picks the encoder, so a caller chooses the format by the file name alone.
fs::path save(vips::VImage image, const fs::path& path, std::optional<int> orientation = {})
{
    if (orientation) {
        // A VImage is a counted reference to an image that others may share, so the tag is set on
        // a copy with metadata of its own.
        image = image.copy();
        image.set(VIPS_META_ORIENTATION, *orientation);
    }
    image.write_to_file(path.c_str());
    return path;
}

// The unnamed stream is closed at the end of its statement, so the file is complete before the
// path is handed back.
fs::path writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A 24-bit uncompressed bmp, written by hand: libvips has no bmp writer.
fs::path writeBmp(const fs::path& path, int width, int height)
{
    // Bmp rows are padded to a multiple of 4 bytes: a width of 20 needs 60 bytes and stays at 60,
    // while a width of 10 needs 30 and becomes 32.
    const int row = (width * 3 + 3) & ~3;
    // Pixels follow a 14-byte file header and a 40-byte info header, so a 20×10 image takes 54 +
    // 60 * 10 = 654 bytes.
    const uint32_t size = uint32_t(54 + row * height);
    std::string data(size, '\0');
    // Bmp numbers are little-endian; writing them byte by byte gives the same file on any host.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, size);
    // Where the pixels start, counted from the beginning of the file; it must agree with the 54
    // used for the size and in the pixel loop.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    // One plane and 24 bits per pixel, both 16-bit fields whose high byte is already zero. The
    // compression field is left at zero as well, which means uncompressed.
    data[26] = 1;
    data[28] = 24;
    // Only width * 3 bytes of each row are filled, so padding stays zero. A positive height means
    // the bottom row comes first, which does not matter here because only the size is checked.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            data[size_t(54 + y * row + x)] = char((x * 7 + y * 3) & 0xFF);
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// Half of the file still holds the whole header, so the dimensions can be read and the damage
// shows only once the pixels are decoded.
fs::path truncatedJpeg(const fs::path& path)
{
    save(noise(600, 400), path);
    fs::resize_file(path, fs::file_size(path) / 2);
    return path;
}

// The defaulted comparison lets one EXPECT_EQ check both sides of an image together.
struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};

// Gives the size as stored, without applying an orientation tag. An image that was merely tagged
// and not really turned would therefore show its old width and height.
Size sizeOf(const fs::path& path)
{
    vips::VImage image = vips::VImage::new_from_file(path.c_str());
    return {image.width(), image.height()};
}

// Lists folders as well as files, but does not descend into them. The order of a directory
// iterator is unspecified, so the names are sorted to make lists comparable.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One accepted input. With unchanged set, the answer must be the input's own path; otherwise it
// must be a new file in the same folder. The expected size is not looked at for svg.
struct ResizeCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    uint32_t maxShortSide, maxLongSide;
    bool unchanged;
    Size expected;
    const char* extension; // of the answered file
};

class ResizeImage : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeImage, ShrinksToFitAndTurnsUpright)
{
    const ResizeCase& c = GetParam();
    const fs::path dir = freshDir(std::string("resize-") + c.name);
    const fs::path input = c.make(dir);
    const fs::path answered = corelib::resizeImageFile(input.string(), c.maxShortSide, c.maxLongSide);
    if (c.unchanged) {
        EXPECT_EQ(answered, input);
        // The input is alone in the folder, so no copy or temporary file was left beside it.
        EXPECT_EQ(namesIn(dir).size(), 1u);
    } else {
        EXPECT_NE(answered, input);
        EXPECT_EQ(answered.parent_path(), input.parent_path());
        EXPECT_TRUE(fs::exists(input)) << "the input is left for the caller";
    }
    // The answered name follows the format really written: e.jpeg comes back as jpg, and a png
    // that was named k.jpg comes back as png.
    EXPECT_EQ(answered.extension().string(), std::string(".") + c.extension);
    // The svg row is judged by path and extension only, so its size of 0×0 is a filler and this
    // check needs no svg loader.
    if (std::string(c.extension) != "svg") {
        EXPECT_EQ(sizeOf(answered), c.expected);
        vips::VImage out = vips::VImage::new_from_file(answered.c_str());
        // The turn is now in the pixels, so a tag that is still there must say 1, or a viewer
        // would turn the picture a second time. Having no tag is just as good.
        if (out.get_typeof(VIPS_META_ORIENTATION))
            EXPECT_EQ(out.get_int(VIPS_META_ORIENTATION), 1);
    }
}

// Both limits apply and the tighter one decides. 400×200 under 100 and 300 must halve for the
// shorter side, giving 200×100, though the longer side alone would allow 300. 100×1000 under 200
// and 400 already fits on the shorter side and shrinks by 2.5 for the longer, giving 40×400.
// Orientation 8 turns 400×200 into 200×400, which the limit of 100 then halves to 100×200. The gif
// is far over its limits of 10 and 20 and still comes back as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImage,
    ::testing::Values(
        ResizeCase{"SmallPngAsItIs", [](auto& d) { return save(pattern(64, 32), d / "a.png"); },
                   2048, 4096, true, {64, 32}, "png"},
        ResizeCase{"ShorterSideLimit", [](auto& d) { return save(pattern(400, 200), d / "b.png"); },
                   100, 300, false, {200, 100}, "png"},
        ResizeCase{"LongerSideLimit", [](auto& d) { return save(pattern(100, 1000), d / "c.png"); },
                   200, 400, false, {40, 400}, "png"},
        ResizeCase{"ExifOrientationApplied",
                   [](auto& d) { return save(pattern(400, 200), d / "d.jpg", 6); }, 2048, 4096,
                   false, {200, 400}, "jpg"},
        ResizeCase{"OrientationBeforeLimits",
                   [](auto& d) { return save(pattern(400, 200), d / "e.jpeg", 8); }, 100, 1000,
                   false, {100, 200}, "jpg"},
        ResizeCase{"GifLeftForItsAnimation",
                   [](auto& d) { return save(pattern(300, 200), d / "f.gif"); }, 10, 20, true,
                   {300, 200}, "gif"},
        ResizeCase{"SvgAsItIs",
                   [](auto& d) {
                       return writeText(d / "g.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                                     "width=\"10\" height=\"10\"/>");
                   },
                   2048, 4096, true, {0, 0}, "svg"},
        ResizeCase{"BmpBecomesJpg", [](auto& d) { return writeBmp(d / "h.bmp", 20, 10); }, 2048,
                   4096, false, {20, 10}, "jpg"},
        ResizeCase{"TiffWithAlphaBecomesPng",
                   [](auto& d) { return save(pattern(30, 20, 4), d / "i.tif"); }, 2048, 4096, false,
                   {30, 20}, "png"},
        ResizeCase{"WebpKeepsItsFormat",
                   [](auto& d) { return save(pattern(500, 300), d / "j.webp"); }, 150, 4096, false,
                   {250, 150}, "webp"},
        ResizeCase{"HeicBecomesJpg", [](auto& d) { return save(pattern(64, 32), d / "l.heic"); },
                   2048, 4096, false, {64, 32}, "jpg"},
        ResizeCase{"SmallAvifAsItIs", [](auto& d) { return save(pattern(64, 32), d / "m.avif"); },
                   2048, 4096, true, {64, 32}, "avif"},
        // The name does not decide the format: the bytes do.
        ResizeCase{"PngNamedJpg",
                   [](auto& d) {
                       // The encoder is chosen by suffix, so the file is saved as .png first to
                       // get png bytes and only then given the wrong name.
                       fs::rename(save(pattern(400, 200), d / "k.png"), d / "k.jpg");
                       return d / "k.jpg";
                   },
                   100, 4096, false, {200, 100}, "png"}),
    [](const auto& info) { return std::string(info.param.name); });

// One input that must be refused. The message is a part of the expected error text, not the whole
// of it.
struct RefusedInput {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    uint32_t maxShortSide = 2048, maxLongSide = 4096;
    const char* message;
};

class ResizeImageRefuses : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(ResizeImageRefuses, WithAClearErrorAndNoLeftovers)
{
    const RefusedInput& c = GetParam();
    const fs::path dir = freshDir(std::string("refuse-") + c.name);
    const fs::path input = c.make(dir);
    // Taken after make and before the call, so the comparison at the end catches both a
    // half-written output and an input that was removed. For the missing file both lists are
    // empty.
    const auto before = namesIn(dir);
    // The message matters as well as the type, hence the catch by hand. An exception of another
    // type passes this handler and is reported by gtest as a failure.
    try {
        corelib::resizeImageFile(input.string(), c.maxShortSide, c.maxLongSide);
        FAIL() << "no error";
    } catch (const CallError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
    }
    EXPECT_EQ(namesIn(dir), before);
}

// The cut jpeg is tried twice: with limits that force a resize, and with limits its 600×400
// already meets, where damage must be noticed although nothing needs shrinking. 10001 × 10000 is
// 100,010,000 pixels, just above 100 megapixels. 65535 × 65535 is 4,294,836,225, which the message
// rounds to 4295 megapixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageRefuses,
    ::testing::Values(
        RefusedInput{"TruncatedJpeg", [](auto& d) { return truncatedJpeg(d / "t.jpg"); }, 100, 200,
                     "cannot read the image"},
        RefusedInput{"TruncatedJpegSmallEnough", [](auto& d) { return truncatedJpeg(d / "u.jpg"); },
                     2048, 4096, "cannot read the image"},
        RefusedInput{"TruncatedGif",
                     [](auto& d) {
                         // Noise keeps the frame data long, so a third of the file ends in the
                         // middle of it while the header with the size is whole.
                         auto p = save(noise(200, 200), d / "v.gif");
                         fs::resize_file(p, fs::file_size(p) / 3);
                         return p;
                     },
                     2048, 4096, "cannot read the image"},
        RefusedInput{"TextNamedPng", [](auto& d) { return writeText(d / "w.png", "hello"); }, 2048,
                     4096, "not an image"},
        RefusedInput{"Missing", [](auto& d) { return d / "missing.jpg"; }, 2048, 4096,
                     "not found"},
        RefusedInput{"Folder",
                     [](auto& d) {
                         // The path exists and has an image suffix but is no regular file, and it
                         // gets the same answer as a missing one.
                         fs::create_directory(d / "x.jpg");
                         return d / "x.jpg";
                     },
                     2048, 4096, "not found"},
        RefusedInput{"ZeroSize", [](auto& d) { return save(pattern(10, 10), d / "y.png"); }, 0,
                     4096, "above 0"},
        // Sizes declared in a few dozen bytes: refused from the header, before a decoder asks
        // for gigabytes (65535 × 65535 aborted the process inside GLib).
        RefusedInput{"GifDeclaring65535Squared",
                     [](auto& d) { return hostile_images::declaredGif(d / "h1.gif", 65535, 65535); },
                     2048, 4096, "65535 × 65535 pixels (4295 megapixels, at most 100"},
        RefusedInput{"GifDeclaring20000Squared",
                     [](auto& d) { return hostile_images::declaredGif(d / "h2.gif", 20000, 20000); },
                     2048, 4096, "too large: 20000 × 20000 pixels"},
        RefusedInput{"PngDeclaring30000Squared",
                     [](auto& d) { return hostile_images::declaredPng(d / "h3.png", 30000, 30000); },
                     2048, 4096, "too large: 30000 × 30000 pixels"},
        RefusedInput{"PngJustOverTheLimit",
                     [](auto& d) { return hostile_images::declaredPng(d / "h4.png", 10001, 10000); },
                     2048, 4096, "too large: 10001 × 10000 pixels"},
        // Decodes to the end with warnings only: damaged all the same.
        RefusedInput{"JpegWithCorruptData",
                     [](auto& d) { return hostile_images::corruptJpeg(d / "h5.jpg"); }, 2048, 4096,
                     "cannot read the image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A documents folder with one stored image: uploads/<hh>/<hh>/<digest>.<ext>.
struct Store {
    // Must stay declared before uploads, whose initialiser reads it: members are initialised in
    // the order of declaration.
    fs::path documents;
    fs::path uploads;

    // Makes the documents folder only; uploads is just a path until place or a test creates it.
    explicit Store(const std::string& name)
        : documents(freshDir("store-" + name)), uploads(documents / "uploads") {}

    // A digest starting 3fa2 goes to uploads/3f/a2/. The digest is whatever the caller passes and
    // is not computed from the image, while ext also decides the encoder.
    fs::path place(const std::string& digest, const std::string& ext, vips::VImage image)
    {
        const fs::path folder = uploads / digest.substr(0, 2) / digest.substr(2, 2);
        fs::create_directories(folder);
        return save(image, folder / (digest + "." + ext));
    }
};

// 64 hex digits, of which the first four name the two folder levels, 3f and a2.
const std::string kDigest = "3fa2" + std::string(60, 'b');
// A link carries only the first 12 digits, here 3fa2bbbbbbbb, so resolving it has to find the
// stored file whose longer name begins with them.
const std::string kUrl = "quodo://assets/" + kDigest.substr(0, 12) + ".jpg";

// Loading the core maps no image codec: libvips and the libraries it brings come with the first
// image, from the module beside the core.
TEST(ImageCodecs, OnlyTheModuleBesideTheCoreNeedsLibvips)
{
    const fs::path core = TULM_TEST_CORE_LIBRARY;
    const std::string coreNeeds = librariesOf(core);
    // Shows that ldd ran and gave a real list. Without this, an empty or failed listing would pass
    // the next check.
    ASSERT_THAT(coreNeeds, ::testing::HasSubstr("libc.so"));
    EXPECT_THAT(coreNeeds, ::testing::Not(::testing::HasSubstr("libvips")));
    const fs::path module = core.parent_path() / TULM_IMAGE_CODECS_LIBRARY;
    ASSERT_TRUE(fs::exists(module)) << module;
    // The counterpart of the check on the core: libvips does appear under this name where it is
    // needed, so its absence above means something.
    EXPECT_THAT(librariesOf(module), ::testing::HasSubstr("libvips"));
}

// Covers making and choosing thumbnails together: the widths written by the first half are the
// ones the second half picks from.
TEST(ImageThumbnails, OnePerWidthNarrowerThanTheImageAndResolvedByWidth)
{
    Store store("thumbs");
    const fs::path stored = store.place(kDigest, "jpg", pattern(1400, 700));
    // 1600 is wider than the 1400 pixels of the stored image, so only 640 and 1200 give a file.
    corelib::generateImageThumbnails(store.documents.string(), stored.string(), {640, 1200, 1600});
    const fs::path folder = stored.parent_path();
    // Sorted by bytes, 1200w comes before 640w because '1' is less than '6', and the stored file
    // comes last because 'j' follows the digits.
    EXPECT_THAT(namesIn(folder),
                ::testing::ElementsAre(kDigest + ".1200w.jpg", kDigest + ".640w.jpg", kDigest + ".jpg"));
    EXPECT_EQ(sizeOf(folder / (kDigest + ".640w.jpg")), (Size{640, 320}));
    EXPECT_EQ(sizeOf(folder / (kDigest + ".1200w.jpg")), (Size{1200, 600}));

    // Again: the thumbnails are there already and stay as they are.
    const auto written = fs::last_write_time(folder / (kDigest + ".640w.jpg"));
    corelib::generateImageThumbnails(store.documents.string(), stored.string(), {640, 1200, 1600});
    EXPECT_EQ(fs::last_write_time(folder / (kDigest + ".640w.jpg")), written);

    const std::string docs = store.documents.string();
    // The narrowest thumbnail at least as wide as asked is chosen. 640 is met exactly, 641 needs
    // the 1200 one, and 1201 has none wide enough and gets the stored file. 0 gets the narrowest,
    // while no width at all means the stored file.
    const struct {
        std::optional<uint32_t> width;
        std::string file;
    } cases[] = {
        {std::nullopt, kDigest + ".jpg"}, {0, kDigest + ".640w.jpg"},
        {640, kDigest + ".640w.jpg"},     {641, kDigest + ".1200w.jpg"},
        {1200, kDigest + ".1200w.jpg"},   {1201, kDigest + ".jpg"},
        {5000, kDigest + ".jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(corelib::resolveImagePath(docs, kUrl, c.width), (folder / c.file).string())
            << (c.width ? std::to_string(*c.width) : "no width");
}

TEST(ImageThumbnails, NoneForGifSvgOrAStoredFileOutsideUploads)
{
    Store store("nothumbs");
    const std::string gifDigest = "77" + std::string(62, 'c');
    // At 2000 pixels it is far wider than the 640 asked for, so only its format can be the reason
    // that no thumbnail appears.
    const fs::path gif = store.place(gifDigest, "gif", pattern(2000, 100));
    corelib::generateImageThumbnails(store.documents.string(), gif.string(), {640});
    EXPECT_EQ(namesIn(gif.parent_path()).size(), 1u);
    // The gif is answered itself even when a width is asked for.
    EXPECT_EQ(corelib::resolveImagePath(store.documents.string(),
                                        "quodo://assets/" + gifDigest.substr(0, 12) + ".gif", 640),
              gif.string());

    // The name is well formed and the image wide enough; just the place is wrong. Unlike the gif,
    // which is passed over quietly, this is an error.
    const fs::path outside = save(pattern(2000, 100), store.documents / (kDigest + ".jpg"));
    EXPECT_THROW(corelib::generateImageThumbnails(store.documents.string(), outside.string(), {640}),
                 CallError);
    // As text this path begins with the uploads folder, but the .. leads to the same file outside
    // it, so comparing prefixes alone would let it through.
    const fs::path climbing = store.uploads / ".." / (kDigest + ".jpg");
    EXPECT_THROW(corelib::generateImageThumbnails(store.documents.string(), climbing.string(), {640}),
                 CallError);
    EXPECT_EQ(namesIn(store.documents), (std::vector<std::string>{kDigest + ".jpg", "uploads"}));
}

// A file put into uploads by other means is held to the same pixel limit before decoding.
TEST(ImageThumbnails, NoneForAStoredFileOverThePixelLimit)
{
    Store store("hugethumb");
    // The folder is made by hand because place would encode a real image, and this file is only a
    // header with hardly any data.
    const fs::path folder = store.uploads / kDigest.substr(0, 2) / kDigest.substr(2, 2);
    fs::create_directories(folder);
    const fs::path huge = hostile_images::declaredPng(folder / (kDigest + ".png"), 30000, 30000);
    try {
        corelib::generateImageThumbnails(store.documents.string(), huge.string(), {640, 1200});
        FAIL() << "no error";
    } catch (const CallError& error) {
        // The fixture's pixel data is incomplete too, so the text is checked to show that the
        // declared size stopped it and not a failed decode.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("too large"));
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{kDigest + ".png"});
}

TEST(ResolveImagePath, RefusesEverythingButAStoredAssetName)
{
    Store store("hostile");
    // The stored file has to exist: many links below differ from its good link by one detail and
    // would find it if that detail were ignored.
    store.place(kDigest, "jpg", pattern(20, 20));
    // A file outside uploads that a path escaping it would reach.
    save(pattern(20, 20), store.documents / "secret.jpg");
    const std::string docs = store.documents.string();
    // The good link resolves first, so each refusal below comes from what is wrong with that link
    // and not from a broken store.
    ASSERT_NO_THROW(corelib::resolveImagePath(docs, kUrl, std::nullopt));

    const std::string key = kDigest.substr(0, 12);
    // The links climb out of uploads, hide the climb in percent codes, name real paths, or miss
    // the form by a digit, a letter's case, an ending or a scheme. The one ending in a null byte
    // is joined as std::string so the byte counts in its length; read as a C string it would look
    // like the good link.
    for (const std::string& url : std::vector<std::string>{
             "quodo://assets/../secret.jpg",
             "quodo://assets/%2e%2e/secret.jpg",
             "quodo://assets/%2e%2e%2fsecret.jpg",
             "quodo://assets/" + key + ".jpg/..",
             "quodo://assets/../../" + key + ".jpg",
             "quodo://assets/3f/a2/" + key + ".jpg",
             "quodo://assets/3f\\a2\\" + key + ".jpg",
             "quodo://assets//etc/passwd",
             "/etc/passwd",
             docs + "/secret.jpg",
             "quodo://assets/" + kDigest + ".jpg",      // the whole digest
             "quodo://assets/" + key.substr(0, 11) + ".jpg",
             "quodo://assets/" + key + "b.jpg",
             "quodo://assets/3FA2BBBBBBBB.jpg",          // stored names are lower case
             "quodo://assets/" + key + ".JPG",
             "quodo://assets/" + key + ".exe",
             "quodo://assets/" + key + ".",
             "quodo://assets/" + key,
             "quodo://assets/" + key + ".jpg?w=640",
             "quodo://assets/" + key + ".jpg%00",
             std::string("quodo://assets/") + key + ".jpg" + std::string(1, '\0'),
             "quodo://assets/" + key + ".png",          // no such file
             "http://assets/" + key + ".jpg",
             "quodo://assetsX/" + key + ".jpg",
             "QUODO://assets/" + key + ".jpg",
             "",
         })
        EXPECT_THROW(corelib::resolveImagePath(docs, url, std::nullopt), CallError) << url;
    // The link is the good one, so only the relative documents folder can be the cause.
    EXPECT_THROW(corelib::resolveImagePath("relative/docs", kUrl, std::nullopt), CallError);
}

TEST(ResolveImagePath, FollowsNoSymlinkOutOfUploads)
{
    Store store("links");
    // A real image, so a refusal cannot come from a target that is missing or unreadable.
    const fs::path outside = save(pattern(20, 20), store.documents / "secret.jpg");
    const std::string docs = store.documents.string();

    // The stored file is a link to a file outside.
    const fs::path folder = store.uploads / "3f" / "a2";
    // These two names must match the first four digits of kDigest, or the link would not be found
    // at all and the test would prove nothing.
    fs::create_directories(folder);
    fs::create_symlink(outside, folder / (kDigest + ".jpg"));
    EXPECT_THROW(corelib::resolveImagePath(docs, kUrl, std::nullopt), CallError);

    // A shard folder is a link to a folder outside holding a well-named file.
    const std::string other = "aa00" + std::string(60, 'd');
    const fs::path elsewhere = store.documents / "elsewhere";
    fs::create_directories(elsewhere);
    save(pattern(20, 20), elsewhere / (other + ".png"));
    // Only aa is created, because 00 must not exist yet when the link of that name is made.
    fs::create_directories(store.uploads / "aa");
    fs::create_symlink(elsewhere, store.uploads / "aa" / "00");
    EXPECT_THROW(corelib::resolveImagePath(docs, "quodo://assets/" + other.substr(0, 12) + ".png",
                                           std::nullopt),
                 CallError);

    // A thumbnail that is a link is passed over for the stored file.
    fs::remove(folder / (kDigest + ".jpg"));
    // The link of this name had to be removed first, since saving under it would write through to
    // the file outside.
    const fs::path stored = store.place(kDigest, "jpg", pattern(20, 20));
    fs::create_symlink(outside, folder / (kDigest + ".640w.jpg"));
    // By width alone the 640 thumbnail would serve a request for 100, so the stored file is the
    // answer only if the link was noticed.
    EXPECT_EQ(corelib::resolveImagePath(docs, kUrl, 100), stored.string());
}

} // namespace

// Each row gives a text and the names expected from it, in the order they stand there. An
// extension of twelve letters is cut to its first ten. In the doubled prefix the first match
// fails, and the search must still find the second one inside the same text. The line of 200000
// letters ends in a bare prefix, which yields no link.
TEST(AssetLinks, FoundByAScanOfTheText)
{
    const std::string key = "0123456789ab";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"one link in text", "see ![](quodo://assets/" + key + ".png) here", {key + ".png"}},
        {"two, in order", "quodo://assets/" + key + ".jpg quodo://assets/ffffffffffff.gif",
         {key + ".jpg", "ffffffffffff.gif"}},
        {"upper-case hex is no key", "quodo://assets/0123456789AB.png", {}},
        {"eleven digits", "quodo://assets/0123456789a.png", {}},
        {"no extension", "quodo://assets/" + key + ".", {}},
        {"an extension stops after ten", "quodo://assets/" + key + ".abcdefghijkl",
         {key + ".abcdefghij"}},
        {"a prefix inside a prefix", "quodo://assets/quodo://assets/" + key + ".webp",
         {key + ".webp"}},
        {"a long line without a link", std::string(200000, 'q') + "quodo://assets/", {}},
    };
    for (const Case& c : cases) {
        // All rows share one test, so the name of the row is added to any failure inside the loop.
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (const corelib::AssetLink& link : corelib::findAssetLinks(c.text)) {
            // The position and length cover the whole link with its prefix, while name is only
            // what follows it. In the first row the link starts at 8 and is 15 + 16 = 31
            // characters long.
            EXPECT_EQ(c.text.substr(link.at, link.length),
                      "quodo://assets/" + std::string(link.name));
            names.emplace_back(link.name);
        }
        EXPECT_EQ(names, c.names);
    }
}
