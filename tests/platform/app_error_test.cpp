#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <QException>
#include <QtConcurrent>

#include <stdexcept>

namespace {

// A worker's error reaches its awaiter wrapped by QtConcurrent; it reads as itself, not as
// "std::exception". What the user reads is its message alone.
TEST(ErrorText, AWorkersErrorKeepsItsTextAndType) {
    const struct {
        const char* what;
        std::function<void()> job;
        const char* text;
        const char* type;
        const char* message;
    } cases[] = {
        {"our own", [] { throw StateError(QStringLiteral("file missing")); },
         "StateError: file missing", "StateError", "file missing"},
        {"the library's", [] { throw std::runtime_error("disk gone"); }, "disk gone",
         "std::runtime_error", "disk gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFuture<void> future = QtConcurrent::run(c.job);
        try {
            future.waitForFinished();
            ADD_FAILURE() << "the job's error is rethrown";
        } catch (const std::exception& error) {
            EXPECT_EQ(errorText(error), QString::fromLatin1(c.text));
            EXPECT_EQ(errorTypeName(error), QString::fromLatin1(c.type));
            EXPECT_EQ(errorText(std::current_exception()), QString::fromLatin1(c.text));
            EXPECT_EQ(errorMessage(error), QString::fromLatin1(c.message));
            EXPECT_EQ(errorMessage(std::current_exception()), QString::fromLatin1(c.message));
        }
    }
}

} // namespace
