#include "services/command_shortcuts/command_shortcuts_repository.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/serial_io_queue.h"
#include "services/app_documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Q_INIT_RESOURCE names the resource outside any namespace; it also keeps the resource object
// of the static library linked.
static void registerShippedShortcutResources() {
    Q_INIT_RESOURCE(tulm_app_resources);
}

namespace {

const QString kLogTag = QStringLiteral("[Shortcuts] ");

// Operations on the files run alone, in the order they were queued.
SerialIoQueue& ioQueue() {
    static SerialIoQueue queue(QStringLiteral("shortcuts-io"));
    return queue;
}

template <typename F> auto runQueued(F action) -> QCoro::Task<decltype(action())> {
    return ioQueue().run(std::move(action));
}

struct ReadResult {
    OrderedChordMap overrides;
    QString problem;
    bool exists = false;
};

// Background thread only. Throws only when the documents folder cannot be found.
ReadResult readFile(const QString& path) {
    ReadResult result;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return result;
    result.exists = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = path + QStringLiteral(" cannot be read: ") + file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.problem = path + QStringLiteral(" cannot be read: ") + file.errorString();
        return result;
    }
    CommandShortcutsFile::Decoded decoded = CommandShortcutsFile::decode(bytes);
    if (!decoded.problem.isEmpty()) {
        result.problem = path + QStringLiteral(" is not a shortcuts file (") + decoded.problem +
                         u')';
        return result;
    }
    result.overrides = std::move(decoded.bindings);
    return result;
}

// What a queued change ended with (a task cannot carry a bare exception pointer).
struct Outcome {
    std::exception_ptr failure;
};

void writeFile(const QString& path, const OrderedChordMap& overrides) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw GenericError(QStringLiteral("cannot create the folder ") + folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw GenericError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           file.errorString());
    file.write(CommandShortcutsFile::encode(overrides));
    if (!file.commit())
        throw GenericError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                           file.errorString());
}

// Reads the file for a change; refuses one that exists but cannot be used.
OrderedChordMap readForChange(const QString& path) {
    ReadResult read = readFile(path);
    if (!read.problem.isEmpty())
        throw GenericError(read.problem + QStringLiteral("; nothing was written"));
    return std::move(read.overrides);
}

} // namespace

OrderedChordMap DefaultCommandShortcutsLoader::loadFile(const QString& path) {
    registerShippedShortcutResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        appLog().error(kLogTag + QStringLiteral("cannot read the default shortcuts ") + path +
                       QStringLiteral(": ") + file.errorString());
        return {};
    }
    CommandShortcutsFile::Decoded decoded = CommandShortcutsFile::decode(file.readAll());
    if (!decoded.problem.isEmpty()) {
        appLog().error(kLogTag + QStringLiteral("the default shortcuts ") + path +
                       QStringLiteral(" are unusable: ") + decoded.problem);
        return {};
    }
    return std::move(decoded.bindings);
}

QCoro::Task<OrderedChordMap> DefaultCommandShortcutsLoader::load() const {
    // Read from the application's own resources: small and in memory.
    co_return loadFile(m_path);
}

UserCommandShortcutsRepository::Environment UserCommandShortcutsRepository::defaultEnvironment() {
    return {[] { return getAppDocumentsDirectory(); }};
}

UserCommandShortcutsRepository::UserCommandShortcutsRepository(Environment environment)
    : m_environment(std::move(environment)) {}

QString UserCommandShortcutsRepository::resolveFile() const {
    return QDir(m_environment.documentsDirectory()).filePath(kRelativePath);
}

QCoro::Task<UserCommandShortcutsRepository::Loaded> UserCommandShortcutsRepository::load() const {
    Environment environment = m_environment;
    // Named, not built inside the co_await: g++ 12 destroys such a temporary twice.
    auto job = [environment]() -> Loaded {
        try {
            const QString path =
                QDir(environment.documentsDirectory()).filePath(kRelativePath);
            ReadResult read = readFile(path);
            if (!read.problem.isEmpty())
                appLog().error(kLogTag + read.problem);
            return {std::move(read.overrides), read.problem};
        } catch (const std::exception& e) {
            appLog().error(kLogTag + QStringLiteral("cannot find the user shortcuts file: "), e);
            return {{}, errorText(e)};
        }
    };
    co_return co_await runQueued(std::move(job));
}

QCoro::Task<OrderedChordMap> UserCommandShortcutsRepository::loadOverrides() const {
    Loaded loaded = co_await load();
    co_return std::move(loaded.overrides);
}

QCoro::Task<void> UserCommandShortcutsRepository::setOverride(QString commandId,
                                                              QString chord) const {
    return changeOverrides([commandId, chord](OrderedChordMap& overrides) {
        overrides.set(commandId, chord);
        return true;
    });
}

QCoro::Task<void> UserCommandShortcutsRepository::removeOverride(QString commandId) const {
    return changeOverrides(
        [commandId](OrderedChordMap& overrides) { return overrides.remove(commandId); });
}

QCoro::Task<void> UserCommandShortcutsRepository::changeOverrides(
    std::function<bool(OrderedChordMap&)> change) const {
    Environment environment = m_environment;
    // Read, change and write as one queued step, so two quick changes never lose one.
    auto job = [environment, change = std::move(change)]() -> Outcome {
        try {
            const QString path =
                QDir(environment.documentsDirectory()).filePath(kRelativePath);
            OrderedChordMap overrides = readForChange(path);
            if (change(overrides))
                writeFile(path, overrides);
            return {};
        } catch (...) {
            return {std::current_exception()};
        }
    };
    const Outcome outcome = co_await runQueued(std::move(job));
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<void> UserCommandShortcutsRepository::saveOverrides(OrderedChordMap overrides) const {
    Environment environment = m_environment;
    auto job = [=]() -> Outcome {
        try {
            writeFile(QDir(environment.documentsDirectory()).filePath(kRelativePath), overrides);
            return {};
        } catch (...) {
            return {std::current_exception()};
        }
    };
    const Outcome outcome = co_await runQueued(std::move(job));
    if (outcome.failure) {
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const std::exception& e) {
            appLog().error(kLogTag + QStringLiteral("saving the user shortcuts failed: "), e);
        }
        std::rethrow_exception(outcome.failure);
    }
}

QCoro::Task<void> UserCommandShortcutsRepository::waitForPendingIo() {
    auto job = [] {};
    co_await runQueued(std::move(job));
}
