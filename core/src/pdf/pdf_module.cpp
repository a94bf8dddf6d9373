#include "pdf/pdf_module.h"

#include "images/image_service.h"
#include "notes/note_text.h"
#include "pdf/font_subset.h"
#include "pdf/typst_document.h"
#include "runtime/core_location.h"
#include "runtime/subprocess.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <random>
#include <signal.h>
#include <sys/stat.h>

namespace corelib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCjkFontFolder = "/usr/share/fonts/opentype/noto";
constexpr const char* kNoProxy = "http://0.0.0.0:0";

// The typesetter aborts when an allocation fails past its address space limit, and the kernel
// stops it at its processor time limit (SIGXCPU, then SIGKILL; the out-of-memory killer's is a
// SIGKILL too).
bool ranOutOfResources(const SubprocessResult& run) {
    return run.signal == SIGABRT || run.signal == SIGXCPU || run.signal == SIGKILL ||
           run.errors.find("memory allocation of") != std::string::npos;
}

// Han, kana, Hangul, CJK punctuation and full-width forms, read from UTF-8 (a broken sequence
// counts as none).
bool hasCjkText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xC0) {
            ++i;
            continue;
        }
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        if (i + size_t(extra) >= text.size())
            break;
        char32_t cp = lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        if ((cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x2E80 && cp <= 0x9FFF) ||
            (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
            (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF))
            return true;
    }
    return false;
}

std::string randomHex(int bytes) {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        const auto v = engine();
        out.push_back(digits[v & 15]);
        out.push_back(digits[(v >> 4) & 15]);
    }
    return out;
}

// A folder that goes with its owner, whatever happens.
struct JobFolder {
    fs::path path;
    ~JobFolder() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

int clampMargin(int mm) {
    return std::clamp(mm, 8, 25);
}

bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path b = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    auto it = a.begin();
    for (auto part = b.begin(); part != b.end(); ++part, ++it)
        if (it == a.end() || *it != *part)
            return false;
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Copies the note's images into the job folder, as files the compiler can show.
class JobImages {
public:
    JobImages(std::string documentsDir, fs::path jobDir, std::string assetPrefix)
        : m_documentsDir(std::move(documentsDir)), m_jobDir(std::move(jobDir)),
          m_prefix(std::move(assetPrefix)) {}

    std::optional<pdf::TypstImage> operator()(const std::string& url, std::string& warning) {
        const std::string left = "Image left out: " + url + " (";
        if (!url.starts_with(m_prefix)) {
            warning = left + "only images stored with the note are printed)";
            return std::nullopt;
        }
        const std::string rest = lower(url.substr(m_prefix.size()));
        if (rest.find("..") != std::string::npos || rest.find('%') != std::string::npos ||
            rest.find('/') != std::string::npos || rest.find('\\') != std::string::npos) {
            warning = left + "the address leaves the stored images)";
            return std::nullopt;
        }
        const auto cached = m_done.find(url);
        if (cached != m_done.end())
            return cached->second;
        std::string stored;
        try {
            stored = resolveImagePath(m_documentsDir, "quodo://assets/" + url.substr(m_prefix.size()),
                                      std::nullopt);
        } catch (const std::exception& e) {
            warning = left + e.what() + ")";
            return std::nullopt;
        }
        struct stat st {};
        if (!isInside(stored, fs::path(m_documentsDir) / "uploads") ||
            ::lstat(stored.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            warning = left + "the file is not a stored image)";
            return std::nullopt;
        }
        try {
            pdf::TypstImage image = place(stored);
            m_done.emplace(url, image);
            return image;
        } catch (const std::exception& e) {
            warning = left + e.what() + ")";
            return std::nullopt;
        }
    }

private:
    pdf::TypstImage place(const fs::path& stored) {
        const std::string ext = lower(stored.extension().string());
        const std::string name = "images/" + std::to_string(++m_count);
        fs::create_directories(m_jobDir / "images");
        std::ifstream in(stored, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            throw CallError("cannot read the file");
        pdf::TypstImage out;
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif") {
            out.widthPx = prepareTypesetterImage(bytes, std::string());
            out.path = name + ext;
            std::ofstream file(m_jobDir / out.path, std::ios::binary);
            file.write(bytes.data(), std::streamsize(bytes.size()));
            if (!file)
                throw CallError("cannot copy the file");
        } else {
            // Formats the typesetter cannot read (webp, svg) go in as png.
            out.path = name + ".png";
            out.widthPx = prepareTypesetterImage(bytes, (m_jobDir / out.path).string());
        }
        return out;
    }

    std::string m_documentsDir;
    fs::path m_jobDir;
    std::string m_prefix;
    int m_count = 0;
    std::map<std::string, pdf::TypstImage> m_done;
};

void keepNewestPdfs(const fs::path& folder, size_t keep) {
    std::vector<std::pair<fs::file_time_type, fs::path>> pdfs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".pdf" || !it->is_regular_file(ec))
            continue;
        pdfs.emplace_back(it->last_write_time(ec), it->path());
    }
    if (pdfs.size() <= keep)
        return;
    std::sort(pdfs.begin(), pdfs.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    for (size_t i = keep; i < pdfs.size(); ++i)
        fs::remove(pdfs[i].second, ec);
}

std::string firstLines(const std::string& text, size_t maxLines) {
    std::string out;
    size_t lines = 0, pos = 0;
    while (pos < text.size() && lines < maxLines) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (end > pos) {
            if (!out.empty())
                out += '\n';
            out.append(text, pos, end - pos);
            ++lines;
        }
        pos = end + 1;
    }
    return out;
}

} // namespace

PdfModule::PdfModule()
    : m_typesetter(besideCoreLibrary("typst")), m_fontCutter(besideCoreLibrary("tulm-font-cut")) {}

PdfModule::StopFlag PdfModule::beginJob(const std::optional<uint64_t>& jobId) {
    std::lock_guard lock(m_mutex);
    if (m_shutDown)
        throw CallError(kCancelled);
    if (jobId) {
        const auto early = std::find(m_stoppedEarly.begin(), m_stoppedEarly.end(), *jobId);
        if (early != m_stoppedEarly.end()) {
            m_stoppedEarly.erase(early);
            throw CallError(kCancelled);
        }
    }
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_running.emplace(jobId, stop);
    return stop;
}

void PdfModule::endJob(const StopFlag& stop) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_running.begin(); it != m_running.end(); ++it)
        if (it->second == stop) {
            m_running.erase(it);
            return;
        }
}

void PdfModule::cancelTypesetting(uint64_t jobId) {
    std::lock_guard lock(m_mutex);
    const auto [first, last] = m_running.equal_range(jobId);
    if (first != last) {
        for (auto it = first; it != last; ++it)
            it->second->store(true);
        return;
    }
    // Not begun yet (queued behind another job), or over: remembered for a while in case it
    // begins.
    m_stoppedEarly.push_back(jobId);
    if (m_stoppedEarly.size() > kEarlyStopsKept)
        m_stoppedEarly.pop_front();
}

void PdfModule::stopForShutdown() {
    std::lock_guard lock(m_mutex);
    m_shutDown = true;
    for (auto& [id, stop] : m_running)
        stop->store(true);
}

void PdfModule::setFontCutterPath(fs::path path) {
    std::lock_guard lock(m_mutex);
    m_fontCutter = std::move(path);
}

void PdfModule::setTypesetterPath(fs::path path) {
    std::lock_guard lock(m_mutex);
    m_typesetter = std::move(path);
}

fs::path PdfModule::typesetterPath() const {
    std::lock_guard lock(m_mutex);
    return m_typesetter;
}

void PdfModule::setTimeLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(m_mutex);
    m_timeLimit = limit;
}

void PdfModule::setResourceLimits(uint64_t addressSpace, std::chrono::seconds cpuTime) {
    std::lock_guard lock(m_mutex);
    m_addressSpaceLimit = addressSpace;
    m_cpuTimeLimit = cpuTime;
}

PdfModule::Page PdfModule::pageOf(const PdfRenderOptions& options) {
    Page page{210, 297, 0};
    switch (options.pagePreset) {
    case PdfPagePreset::phonePortrait: page = {108, 192, 0}; break;
    case PdfPagePreset::a5: page = {148, 210, 0}; break;
    case PdfPagePreset::a4: page = {210, 297, 0}; break;
    case PdfPagePreset::custom:
        page.widthMm = options.pageWidthMm.value_or(210);
        page.heightMm = options.pageHeightMm.value_or(297);
        if (page.widthMm < 80 || page.widthMm > 420 || page.heightMm < 80 || page.heightMm > 594)
            throw CallError("the custom page size is out of range (width 80 to 420 mm, height 80 "
                            "to 594 mm)");
        break;
    }
    page.marginMm = options.marginMm ? clampMargin(*options.marginMm)
                                     : clampMargin((page.widthMm + 5) / 10);
    return page;
}

PdfRenderResult PdfModule::compileTypstToPdfV2(const std::string& documentsDir,
                                                const std::string& markdown,
                                                const PdfRenderOptions& options) {
    if (documentsDir.empty() || !fs::path(documentsDir).is_absolute())
        throw CallError("the documents folder path must be absolute: " + documentsDir);
    if (markdown.size() > kMaxMarkdownBytes)
        throw CallError("The note is too large for PDF export (more than 8 MiB)");
    const Page page = pageOf(options);
    // A large note's conversion takes hundreds of megabytes in pieces the allocator keeps once
    // they are freed; they go back to the system when the job ends, however it ends.
    struct GiveMemoryBack {
        ~GiveMemoryBack() { malloc_trim(0); }
    } giveMemoryBack;
    const StopFlag stop = beginJob(options.jobId);
    struct EndJob {
        PdfModule* module;
        const StopFlag& stop;
        ~EndJob() { module->endJob(stop); }
    } endJob{this, stop};
    fs::path typesetter;
    fs::path fontCutter;
    std::chrono::milliseconds limit;
    uint64_t addressSpaceLimit;
    std::chrono::seconds cpuTimeLimit;
    {
        std::lock_guard lock(m_mutex);
        typesetter = m_typesetter;
        fontCutter = m_fontCutter;
        limit = m_timeLimit;
        addressSpaceLimit = m_addressSpaceLimit;
        cpuTimeLimit = m_cpuTimeLimit;
    }
    std::error_code ec;
    if (!fs::is_regular_file(typesetter, ec) || ::access(typesetter.c_str(), X_OK) != 0)
        throw CallError("PDF export needs the typst program (looked for " + typesetter.string() +
                        ")");

    const fs::path docs(documentsDir);
    const fs::path outFolder = docs / "cache" / "pdf";
    fs::create_directories(outFolder, ec);
    if (ec)
        throw CallError("cannot create " + outFolder.string() + ": " + ec.message());
    JobFolder job{docs / "cache" / "pdf-jobs" / ("job-" + randomHex(8))};
    fs::create_directories(job.path, ec);
    if (ec)
        throw CallError("cannot create " + job.path.string() + ": " + ec.message());

    const std::string scheme = options.assetScheme.value_or("quodo");
    pdf::TypstDocumentOptions doc;
    doc.pageWidthMm = page.widthMm;
    doc.pageHeightMm = page.heightMm;
    doc.marginMm = page.marginMm;
    doc.headingNumbering = options.headingNumbering;
    doc.pageFooter = options.pageFooter;
    doc.codeLineNumbers = options.codeLineNumbers;
    doc.renderMath = options.renderMath;
    doc.locale = options.locale.value_or("");
    doc.fontFamily = options.fontFamily.value_or("");
    JobImages images(documentsDir, job.path, scheme + "://assets/");
    if (options.embedImages)
        doc.image = std::ref(images);
    // A stop reaches the conversion too, which takes seconds for a large note.
    doc.checkpoint = [&stop] {
        if (stop->load())
            throw CallError(kCancelled);
    };
    pdf::TypstDocument typst = pdf::buildTypstDocument(markdown, doc);
    {
        std::ofstream file(job.path / "main.typ", std::ios::binary);
        file << typst.source;
        if (!file)
            throw CallError("cannot write the PDF job's document");
    }
    // Not needed while the typesetter runs.
    std::string().swap(typst.source);
    if (stop->load())
        throw CallError(kCancelled);

    SubprocessRequest request;
    request.program = typesetter;
    request.arguments = {"compile", "--root", job.path.string(), "--diagnostic-format", "short"};
    // Fonts: the compiler's own, the user's installed ones and the CJK sans faces. The system's
    // other fonts stay out: the compiler finds system fonts through the fontconfig file it is
    // given, which here names only those folders (and reading every system font on each run
    // costs seconds).
    std::vector<fs::path> fontFolders{docs / "user" / "fonts"};
    for (const std::string& extra : options.fontDirs) {
        if (isInside(extra, docs / "user" / "fonts"))
            fontFolders.emplace_back(extra);
        else
            typst.warnings.push_back("Font folder left out: " + extra);
    }
    // The CJK collections cost the compiler about a second to read and more to subset, so they
    // are offered only to notes that have CJK text, cut down by the font cutter to the faces and
    // glyphs the document uses (a cut kept from an earlier job when it covers them); whole when
    // that fails.
    if (hasCjkText(markdown)) {
        const fs::path cjk = job.path / "cjk-fonts";
        fs::create_directories(cjk, ec);
        std::vector<fs::path> collections;
        for (const char* face : {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"}) {
            const fs::path font = fs::path(kCjkFontFolder) / face;
            if (fs::is_regular_file(font, ec))
                collections.push_back(font);
        }
        SubprocessRequest cut;
        cut.program = fontCutter;
        cut.arguments = {"--kept", (docs / "cache" / "pdf-fonts").string(), "--text",
                         (job.path / "main.typ").string(), "--out", cjk.string()};
        for (const std::string& family : typst.cjkFamilies) {
            cut.arguments.push_back("--family");
            cut.arguments.push_back(family);
        }
        for (const fs::path& font : collections)
            cut.arguments.push_back(font.string());
        cut.environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        cut.workingDirectory = job.path;
        cut.timeLimit = limit;
        cut.addressSpaceLimit = addressSpaceLimit;
        cut.cpuTimeLimit = cpuTimeLimit;
        cut.stop = stop.get();
        size_t subsets = 0;
        if (!collections.empty() && fs::is_regular_file(fontCutter, ec)) {
            const SubprocessResult run = runSubprocess(cut);
            if (run.cancelled)
                throw CallError(kCancelled);
            // One line per face written.
            if (run.exitCode == 0)
                subsets = size_t(std::count(run.output.begin(), run.output.end(), '\n'));
        }
        if (subsets < 2 * collections.size())
            for (const fs::path& font : collections)
                fs::create_symlink(font, cjk / font.filename(), ec);
        fontFolders.push_back(cjk);
    }
    std::string fontconfig = "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (const fs::path& folder : fontFolders) {
        if (!fs::is_directory(folder, ec))
            continue;
        request.arguments.push_back("--font-path");
        request.arguments.push_back(folder.string());
        fontconfig += "  <dir>" + note_text::escapeHtml(folder.string()) + "</dir>\n";
    }
    fontconfig += "</fontconfig>\n";
    {
        std::ofstream file(job.path / "fonts.conf", std::ios::binary);
        file << fontconfig;
    }
    const fs::path output = job.path / "out.pdf";
    request.arguments.push_back((job.path / "main.typ").string());
    request.arguments.push_back(output.string());
    // Packages are looked up in the job's empty data and cache folders, and a download goes to
    // a proxy no one can listen on (port 0): nothing is fetched, whatever the document asks.
    request.environment = {"PATH=/usr/bin:/bin", "HOME=" + job.path.string(), "LANG=C.UTF-8",
                           "FONTCONFIG_FILE=" + (job.path / "fonts.conf").string(),
                           "XDG_CACHE_HOME=" + (job.path / ".cache").string(),
                           "XDG_DATA_HOME=" + (job.path / ".data").string()};
    for (const char* proxy :
         {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        request.environment.push_back(std::string(proxy) + "=" + kNoProxy);
    request.workingDirectory = job.path;
    request.timeLimit = limit;
    request.addressSpaceLimit = addressSpaceLimit;
    request.cpuTimeLimit = cpuTimeLimit;
    request.stop = stop.get();
    const SubprocessResult run = runSubprocess(request);
    if (run.cancelled)
        throw CallError(kCancelled);
    if (!run.started)
        throw CallError("PDF export needs the typst program (" + run.startError + ")");
    if (run.timedOut)
        throw CallError("PDF typesetting took longer than " +
                        std::to_string(limit.count() / 1000) + " seconds and was stopped");
    if (ranOutOfResources(run))
        throw CallError(kTooLargeOrComplex);
    if (run.signal)
        throw CallError("the PDF typesetter crashed (signal " + std::to_string(run.signal) + ")");
    if (run.exitCode != 0) {
        const std::string detail = firstLines(run.errors, 6);
        throw CallError("PDF typesetting failed" + (detail.empty() ? std::string() : ": " + detail));
    }
    if (!fs::is_regular_file(output, ec))
        throw CallError("the PDF typesetter wrote no file");

    // Named by time first, so the newest sorts last when two share a time stamp.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const fs::path target = outFolder / (std::string(stamp) + "-" + randomHex(4) + ".pdf");
    fs::rename(output, target, ec);
    if (ec)
        throw CallError("cannot keep the PDF at " + target.string() + ": " + ec.message());
    keepNewestPdfs(outFolder, kKeptPdfs);

    PdfRenderResult result;
    result.pdfPath = target.string();
    if (!typst.warnings.empty()) {
        std::string joined;
        for (const std::string& w : typst.warnings)
            joined += (joined.empty() ? "" : "\n") + w;
        result.warnings = joined;
    }
    return result;
}

} // namespace corelib
