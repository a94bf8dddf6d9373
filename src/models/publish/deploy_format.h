#pragma once

#include <QString>

#include <cstdint>

// "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB": nothing larger.
QString formatDeployBytes(int64_t bytes);
// "Duration: 59 sec", "Duration: 1 min 1 sec", "Duration: 1 hr", in the interface's language.
QString formatDeployDurationHuman(int64_t milliseconds);
// "Just now", "5 min ago", "3 hr ago", else "12/5 09:07" in local time. A time in the future
// reads "Just now".
QString formatDeployRelativeTime(int64_t timestampMs, int64_t nowMs);
// "512 B / 2.0 KB (25%)": the upload's progress, the percentage in the language's brackets.
QString formatDeployUploadProgress(int64_t bytesSent, int64_t totalBytes, int percent);
