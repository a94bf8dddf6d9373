#include "platform/private_file_mode.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The mask the process started with; -1 until applyToProcess() ran.
std::atomic<int> g_userMask{-1};

int userMask() {
    const int kept = g_userMask.load();
    if (kept >= 0)
        return kept;
#ifdef Q_OS_UNIX
    // Never applied (a test, a tool): the mask in force is the user's. Reading it means setting
    // it, so it is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return int(mask);
#else
    return 022;
#endif
}

QFileDevice::Permissions permissionsOf(int mode) {
    QFileDevice::Permissions out;
    if (mode & 0400)
        out |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        out |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0040)
        out |= QFileDevice::ReadGroup;
    if (mode & 0020)
        out |= QFileDevice::WriteGroup;
    if (mode & 0004)
        out |= QFileDevice::ReadOther;
    if (mode & 0002)
        out |= QFileDevice::WriteOther;
    return out;
}

} // namespace

void PrivateFileMode::applyToProcess() {
#ifdef Q_OS_UNIX
    const mode_t previous = ::umask(077);
    // A second call must not take 077 for the user's own.
    int unset = -1;
    g_userMask.compare_exchange_strong(unset, int(previous));
#endif
}

QFileDevice::Permissions PrivateFileMode::usualFilePermissions() {
    return permissionsOf(0666 & ~userMask());
}

bool PrivateFileMode::giveUsualMode(const QString& path) {
    return QFile::setPermissions(path, usualFilePermissions());
}

bool PrivateFileMode::commitUserFile(QSaveFile& file) {
    const bool existed = QFileInfo::exists(file.fileName());
    if (!file.commit())
        return false;
    if (!existed)
        giveUsualMode(file.fileName());
    return true;
}

bool PrivateFileMode::copyPrivately(const QString& source, const QString& target, QString* error) {
    // QFile::copy would give the copy the source's mode; this one is made 0600 from the start.
    const auto fail = [error](const QFile& file) {
        if (error)
            *error = file.errorString();
        return false;
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(out);
    QByteArray chunk;
    bool wroteAll = true;
    while (wroteAll && !(chunk = in.read(1 << 20)).isEmpty())
        wroteAll = out.write(chunk) == chunk.size();
    const bool readFailed = in.error() != QFileDevice::NoError;
    if (readFailed || !wroteAll || !out.flush() || out.error() != QFileDevice::NoError) {
        fail(readFailed ? in : out);
        out.close();
        out.remove();
        return false;
    }
    return true;
}
