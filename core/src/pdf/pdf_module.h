#pragma once

#include "core_api/pdf.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corelib {

// Typesets a note as PDF with the Typst compiler, run as a program of its own for each job.
//
// Each job writes its document and copies of the note's stored images into a folder of its own
// under <documents>/cache/pdf-jobs, which is all the compiler may read besides the fonts
// (its own, <documents>/user/fonts and the Noto CJK sans faces); the folder goes when the job
// ends. The PDF
// lands in <documents>/cache/pdf, which keeps the newest five.
//
// The CJK faces a note needs are cut by the font cutter ("tulm-font-cut" beside the core
// library), a process of its own per job, which keeps its cuts in <documents>/cache/pdf-fonts;
// nothing of a cut stays in this process.
//
// A job can be stopped from any thread (cancelTypesetting, stopForShutdown): the program it runs
// is killed with its process group within a poll slice, and the job fails with kCancelled.
class PdfModule final : public PdfCalls {
public:
    // Notes above this size are refused.
    static constexpr size_t kMaxMarkdownBytes = 8 * 1024 * 1024;
    static constexpr int kKeptPdfs = 5;
    // What the typesetter may take: 1 GiB of address space (a note of 512 KiB takes about
    // 250 MB) and processor time below the time limit.
    static constexpr uint64_t kAddressSpaceLimit = uint64_t(1) << 30;
    static constexpr std::chrono::seconds kCpuTimeLimit{50};
    // The error when the typesetter ran out of either; the application shows it translated.
    static constexpr const char* kTooLargeOrComplex =
        "The PDF could not be made: the note is too large or too complex.";
    // The error of a job that was stopped.
    static constexpr const char* kCancelled = "PDF typesetting was cancelled";
    // Stops asked for jobs that had not begun yet, remembered until they begin.
    static constexpr size_t kEarlyStopsKept = 64;

    PdfModule();

    PdfRenderResult compileTypstToPdfV2(const std::string& documentsDir,
                                        const std::string& markdown,
                                        const PdfRenderOptions& options) override;
    void cancelTypesetting(uint64_t jobId) override;
    // Stops every job, and every later one fails at once.
    void stopForShutdown();

    // The compiler; by default "typst" beside the core library.
    void setTypesetterPath(std::filesystem::path path);
    std::filesystem::path typesetterPath() const;
    // The font cutter; by default "tulm-font-cut" beside the core library.
    void setFontCutterPath(std::filesystem::path path);
    void setTimeLimit(std::chrono::milliseconds limit);
    void setResourceLimits(uint64_t addressSpace, std::chrono::seconds cpuTime);

    // The page the options ask for, in millimetres: width, height and margin (the margin given,
    // clamped to 8..25, or one tenth of the width when none is).
    struct Page {
        int widthMm;
        int heightMm;
        int marginMm;
    };
    static Page pageOf(const PdfRenderOptions& options);

private:
    using StopFlag = std::shared_ptr<std::atomic<bool>>;
    // Registers a job starting now; throws kCancelled when it was stopped before it began.
    StopFlag beginJob(const std::optional<uint64_t>& jobId);
    void endJob(const StopFlag& stop);

    mutable std::mutex m_mutex;
    std::filesystem::path m_typesetter;
    std::filesystem::path m_fontCutter;
    std::chrono::milliseconds m_timeLimit{60000};
    uint64_t m_addressSpaceLimit = kAddressSpaceLimit;
    std::chrono::seconds m_cpuTimeLimit = kCpuTimeLimit;
    // The jobs running, with the application's number where it gave one.
    std::multimap<std::optional<uint64_t>, StopFlag> m_running;
    std::deque<uint64_t> m_stoppedEarly;
    bool m_shutDown = false;
};

} // namespace corelib
