// The catalogues in translations/ against the texts in the code: lupdate reads every source
// file into a scratch catalogue, and each text found there must have its finished Chinese
// translation (and, for a text with %n, its English singular and plural) in the catalogues the
// build compiles.
#include "l10n/app_translations.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// One message of a .ts catalogue. Messages read from the code's scratch catalogue matter for their
// key and numerus flag; their translations are not used.
struct Message {
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    bool finished = false;
    QStringList translations;
    QString file;

    // The unit separator keeps the three parts apart: without it, context "ab" with source "c" and
    // context "a" with source "bc" would share a key.
    QString key() const { return context + u'\x1f' + source + u'\x1f' + comment; }
    QString describe() const {
        return context + QStringLiteral(" :: \"") + source + u'"' +
               (comment.isEmpty() ? QString() : QStringLiteral(" (") + comment + u')');
    }
};

// Reads a .ts file in one forward pass. The name comes before the messages of its context, and the
// translation is the last part needed of a message, so the message is appended there. A file that
// cannot be opened fails the test and gives an empty list.
QList<Message> readCatalogue(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    QList<Message> out;
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            // Starts afresh, so that a comment or plural forms of the message before cannot leak
            // into this one.
            current = Message{};
            current.context = context;
            current.file = QFileInfo(path).fileName();
            current.numerus = xml.attributes().value(QLatin1String("numerus")) == u"yes";
        } else if (name == u"source") {
            current.source = xml.readElementText();
        } else if (name == u"comment") {
            current.comment = xml.readElementText();
        } else if (name == u"translation") {
            const auto type = xml.attributes().value(QLatin1String("type"));
            // Texts gone from the code are no fault of the catalogue.
            if (type == u"vanished" || type == u"obsolete")
                continue;
            // A finished translation carries no type attribute, so whatever is left after the
            // check above counts as finished unless it says "unfinished".
            current.finished = type != u"unfinished";
            if (current.numerus) {
                // Stops at the end of the translation element. Each numerusform becomes an entry
                // of its own, in file order, so a plural text has as many translations as its
                // language has forms.
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"numerusform")
                        current.translations << xml.readElementText();
                    else
                        xml.skipCurrentElement();
                }
            } else {
                current.translations << xml.readElementText();
            }
            out << current;
        }
    }
    // The loop also ends on malformed XML; without this check a truncated catalogue would pass for
    // a short one.
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return out;
}

QString sourceDir() {
    return QStringLiteral(TULM_SOURCE_DIR);
}

// Sorted by name, so problems are reported in the same order on each run.
QStringList catalogues(const QString& pattern) {
    const QDir dir(sourceDir() + QStringLiteral("/translations"));
    QStringList out;
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

// The placeholders a text carries: %1..%99, %L1, %n, %Ln.
QStringList placeholders(const QString& text) {
    // Takes at most two digits, as QString::arg does: "%123" yields "%12".
    static const QRegularExpression marker(QStringLiteral("%L?(?:[0-9]{1,2}|n)"));
    QStringList out;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    // A translation may reorder its placeholders: "%1 of %2" and "%2 / %1" both give "%1", "%2".
    // Repeats are kept, so using one twice where the source has it once counts as a difference.
    out.sort();
    return out;
}

// Runs lupdate once for the suite and shares its messages and its output, both static, with the
// tests, which only read them.
class TranslationCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString scratch = testing_support::makeTempDir(QStringLiteral("lupdate")) +
                                QStringLiteral("/all_zh_CN.ts");
        QProcess lupdate;
        lupdate.setWorkingDirectory(sourceDir());
        // Puts warnings from standard error into the output that the first test searches.
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(TULM_LUPDATE),
                      {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                       QStringLiteral("none"), QStringLiteral("-source-language"),
                       QStringLiteral("en_US"), QStringLiteral("-target-language"),
                       QStringLiteral("zh_CN"), QStringLiteral("-I"), QStringLiteral("src"),
                       QStringLiteral("src"), QStringLiteral("-ts"), scratch});
        // Also false when lupdate could not be started. A failed assertion leaves this function at
        // once, with s_inCode still empty.
        ASSERT_TRUE(lupdate.waitForFinished(120000));
        // The readAll() in the message runs only on failure, so on success the output is still
        // there for the next line.
        ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();
        s_lupdateOutput = QString::fromUtf8(lupdate.readAll());
        s_inCode = readCatalogue(scratch);
    }

    static inline QList<Message> s_inCode;
    static inline QString s_lupdateOutput;
};

TEST_F(TranslationCatalogue, LupdateFindsTheTextsAndTheirContexts) {
    // The later loops over s_inCode would pass on an empty list; this bound catches a run that
    // found next to nothing.
    ASSERT_GT(s_inCode.size(), 100);
    // A tr() in a class without Q_OBJECT (or Q_DECLARE_TR_FUNCTIONS) is looked up at run time
    // in another context than the catalogue holds: its text would never be translated.
    QStringList problems;
    for (const QString& line : s_lupdateOutput.split(u'\n')) {
        if (line.contains(QLatin1String("Q_OBJECT")) || line.contains(QLatin1String("tr()")) ||
            line.contains(QLatin1String("Qualifying with unknown namespace/class")) ||
            line.contains(QLatin1String("Cannot invoke")))
            problems << line.trimmed();
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(TranslationCatalogue, EveryTextHasAFinishedChineseTranslation) {
    QHash<QString, Message> chinese;
    QStringList problems;
    for (const QString& path : catalogues(QStringLiteral("*_zh_CN.ts"))) {
        for (const Message& message : readCatalogue(path)) {
            // False for an empty list, which is why the next condition asks for that separately.
            const bool empty =
                std::any_of(message.translations.cbegin(), message.translations.cend(),
                            [](const QString& t) { return t.trimmed().isEmpty(); });
            // Only the first form is compared with the source, which is enough for Chinese with
            // its single plural form. An unfinished message is reported as that alone, without a
            // second complaint about its placeholders.
            if (!message.finished || message.translations.isEmpty() || empty)
                problems << message.file + QStringLiteral(": unfinished ") + message.describe();
            else if (placeholders(message.source) != placeholders(message.translations.first()))
                problems << message.file + QStringLiteral(": placeholders differ in ") +
                                message.describe();
            // The same key may stand in several catalogues, but only with the same translations:
            // at run time one of them would win by the order of installation.
            const auto seen = chinese.constFind(message.key());
            if (seen != chinese.cend() && seen->translations != message.translations)
                problems << message.file + QStringLiteral(" and ") + seen->file +
                                QStringLiteral(" translate differently: ") + message.describe();
            chinese.insert(message.key(), message);
        }
    }
    // Checked in this direction only: a catalogue entry that the code no longer has is not
    // reported.
    for (const Message& message : s_inCode) {
        if (!chinese.contains(message.key()))
            problems << QStringLiteral("no catalogue has ") + message.describe() +
                            QStringLiteral(" (run scripts/update-translations)");
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Each catalogue is compiled into the application and installed with its language: a text of
// each reads in Chinese once Chinese is chosen and in English again after the switch back.
TEST(TranslationCatalogues, EachIsEmbeddedAndFollowsTheLanguage) {
    const QStringList embedded = AppTranslations::embeddedCatalogues(QStringLiteral("zh_CN"));
    QStringList problems;
    struct Sample {
        QString catalogue;
        QByteArray context;
        QByteArray source;
        QString chinese;
    };
    QList<Sample> samples;
    for (const QString& path : catalogues(QStringLiteral("*_zh_CN.ts"))) {
        const QString name = QFileInfo(path).completeBaseName();
        // The embedded names end in .qm where the source files end in .ts; completeBaseName()
        // drops only that last suffix, so the two can be compared.
        if (!embedded.contains(name + QStringLiteral(".qm")))
            problems << name + QStringLiteral(" is not embedded");
        for (const Message& message : readCatalogue(path)) {
            // Picks the first message that a bare context and source can look up: a plural would
            // need a number and a commented one its comment. A translation equal to its source is
            // passed over, since it could not show whether the catalogue is installed. A catalogue
            // with no such message is checked only for being embedded.
            if (!message.numerus && message.comment.isEmpty() && !message.translations.isEmpty() &&
                message.translations.first() != message.source) {
                samples << Sample{name, message.context.toUtf8(), message.source.toUtf8(),
                                  message.translations.first()};
                break;
            }
        }
    }
    // Without samples, both loops below would have nothing to check and would pass.
    ASSERT_FALSE(samples.isEmpty());
    {
        // The block ends the Chinese scope before the second loop, which expects the sources
        // themselves again.
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        for (const Sample& s : samples)
            if (QCoreApplication::translate(s.context.constData(), s.source.constData()) != s.chinese)
                problems << s.catalogue + QStringLiteral(" does not translate ") +
                                QString::fromUtf8(s.source);
    }
    for (const Sample& s : samples)
        if (QCoreApplication::translate(s.context.constData(), s.source.constData()) !=
            QString::fromUtf8(s.source))
            problems << s.catalogue + QStringLiteral(" stays after the switch back: ") +
                            QString::fromUtf8(s.source);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Texts without %n are left out, as their source already is the English. A plural source such as
// "Pinned %n note(s)" needs two forms to read well.
TEST_F(TranslationCatalogue, EveryPluralTextHasItsEnglishForms) {
    QHash<QString, Message> english;
    for (const QString& path : catalogues(QStringLiteral("*_en.ts")))
        for (const Message& message : readCatalogue(path))
            english.insert(message.key(), message);
    QStringList problems;
    int plurals = 0;
    for (const Message& message : s_inCode) {
        if (!message.numerus)
            continue;
        ++plurals;
        const auto found = english.constFind(message.key());
        // English has exactly two forms, singular and plural; one form, or a third, is a problem
        // too.
        if (found == english.cend() || !found->finished || found->translations.size() != 2) {
            problems << QStringLiteral("no English singular and plural for ") + message.describe();
            continue;
        }
        // Both forms need the marker, the singular as well: "Pinned %n note" for 1 and "Pinned %n
        // notes" for 2.
        for (const QString& form : found->translations) {
            if (!form.contains(QLatin1String("%n")))
                problems << QStringLiteral("a form without %n in ") + message.describe();
        }
    }
    // Fails if no plural was seen at all, as when the numerus attribute is no longer recognised.
    EXPECT_GT(plurals, 0);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

} // namespace
