/*
 * Carries one deploy from its history entry to the last event on its stream. run() inserts the
 * entry, lets runSteps() check, export and upload, then records the outcome and ends the stream.
 * The steps report failure by throwing, and run() alone turns an exception into a "failed" entry
 * and a closing event. While the client uploads, StreamListener changes the same entry and saves
 * it through a callback, so history and stream move together.
 */
#include "publishing/deploy/deploy_run.h"

#include "publishing/deploy/deploy_log_store.h"
#include "publishing/dist_zip.h"
#include "publishing/publish_files.h"
#include "store/sqlite_connection.h"
#include "wire.h"

namespace corelib::publishing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The longest error message a run stores, logs or sends.
constexpr size_t kMaxErrorBytes = 2048;
// The longest site address a run keeps.
constexpr size_t kMaxAddressBytes = 2048;

// Measured on the steady clock, so a change of the system time during a deploy does not distort
// the duration.
int64_t msSince(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
}

// Upload progress for the stream: at most one event per interval, the last one always.
class StreamListener final : public DeployListener {
public:
    // The stream, log and entry are held by reference, so the listener must not outlive the
    // runSteps() call that creates it.
    StreamListener(EventStream& events, PreviewLog& log, DeployLogEntry& entry,
                   std::function<void()> storeEntry, std::chrono::milliseconds interval)
        : m_events(events), m_log(log), m_entry(entry), m_storeEntry(std::move(storeEntry)),
          m_interval(interval) {}

    void prepared(uint64_t totalBytes) override {
        m_log.info("upload ready: " + std::to_string(totalBytes) + " bytes");
        m_events.send(DeployEvent{DeployEvent::preparingDone{totalBytes}});
        // The status is set before the callback runs, because the callback saves the whole entry
        // as it stands.
        m_entry.status = "uploading";
        m_storeEntry();
    }
    void uploaded(uint64_t sent, uint64_t total) override {
        const auto now = Clock::now();
        const bool last = sent >= total;
        // With a 100 ms interval, reports at 0, 40 and 120 ms send the first and the third.
        // m_sentOnce is needed because m_lastSent holds no real time before the first event.
        if (!last && m_sentOnce && now - m_lastSent < m_interval)
            return;
        // Completion can be reported twice, by the transfer itself and then by the client, as the
        // EdgeOne client does. The repeat is dropped.
        if (last && m_lastWasFinal)
            return;
        m_sentOnce = true;
        m_lastSent = now;
        m_lastWasFinal = last;
        // An empty upload counts as 100 percent, which avoids dividing by zero; 150 of 200 bytes
        // gives 75. The cap covers a sent count above the total.
        const uint32_t percent = total == 0 ? 100 : uint32_t(std::min<uint64_t>(100, sent * 100 / total));
        m_events.send(DeployEvent{DeployEvent::uploading{sent, total, percent}});
    }
    void deploying() override {
        m_log.info("upload complete; waiting for the platform");
        m_events.send(DeployEvent{DeployEvent::deploying{}});
        m_entry.status = "deploying";
        m_storeEntry();
    }

private:
    EventStream& m_events;
    PreviewLog& m_log;
    DeployLogEntry& m_entry;
    std::function<void()> m_storeEntry;
    std::chrono::milliseconds m_interval;
    bool m_sentOnce = false;
    bool m_lastWasFinal = false;
    Clock::time_point m_lastSent;
};

uint64_t siteBytes(const fs::path& dist) {
    uint64_t total = 0;
    for (const std::string& file : listSiteFiles(dist)) {
        std::error_code ec;
        total += fs::file_size(dist / file, ec);
    }
    return total;
}

} // namespace

// The log path is built from m_setup, since the setup parameter has already been moved from. This
// relies on m_setup being declared before m_log in the class.
DeployRun::DeployRun(Setup setup, EventStream events)
    : m_setup(std::move(setup)), m_events(std::move(events)),
      m_log(std::make_shared<PreviewLog>(m_setup.documents / "logs" / "publish-deploy.log")) {
    // The secrets are registered before the run logs or sends anything; those not given are
    // skipped.
    for (const auto& secret : {m_setup.params.token, m_setup.params.secretId, m_setup.params.secretKey})
        if (secret)
            m_redactor.addSecret(*secret);
}

// The error_code overload makes a missing or unreadable folder count as not built instead of
// throwing.
bool DeployRun::hasBuiltSite(const fs::path& dist) {
    std::error_code ec;
    return fs::is_regular_file(dist / "index.html", ec);
}

// A failed update is logged and swallowed, so trouble with the history does not abort a deploy
// already under way.
void DeployRun::store(const DeployLogEntry& entry) {
    try {
        m_setup.library()->access().write(
            [&](SqliteConnection& c) { DeployLogStore(c).update(entry); });
    } catch (const std::exception& e) {
        m_log->error(m_redactor(std::string("cannot update the deploy history: ") + e.what()));
    }
}

void DeployRun::run() {
    const auto begin = Clock::now();
    DeployLogEntry entry;
    entry.id = randomHex(16);
    entry.siteId = m_setup.siteId;
    // An unknown platform is kept as it was given, so the attempt still gets an entry;
    // makeDeployClient refuses it later and the entry ends as "failed".
    entry.platform = canonicalDeployPlatform(m_setup.params.platform).value_or(m_setup.params.platform);
    entry.remoteSiteId = m_setup.params.remoteSiteId;
    entry.status = "preparing";
    try {
        const auto library = m_setup.library();
        entry.timestampMs = library->now();
        // Inserted before the started event, so whoever receives the id can already look the entry
        // up.
        library->access().write([&](SqliteConnection& c) { DeployLogStore(c).insert(entry); });
    } catch (const std::exception& e) {
        // Without a history entry the run cannot be followed later; it does not start.
        if (m_setup.onFinish)
            m_setup.onFinish();
        m_events.send(DeployEvent{DeployEvent::error{m_redactor(e.what())}});
        m_events.end();
        return;
    }
    m_log->info("deploy " + entry.id + " of site " + std::to_string(entry.siteId) + " to " +
                deployPlatformName(entry.platform) + " started");
    m_events.send(DeployEvent{DeployEvent::started{entry.id}});
    try {
        runSteps(entry);
        entry.status = "success";
        entry.durationMs = msSince(begin);
        // The outcome is stored and onFinish has run before the last event goes out, so a receiver
        // reacting to that event finds both in place.
        store(entry);
        m_log->info("deploy " + entry.id + " done: " + entry.deployUrl);
        if (m_setup.onFinish)
            m_setup.onFinish();
        m_events.send(DeployEvent{DeployEvent::done{entry.deployUrl, uint64_t(entry.durationMs)}});
    } catch (const std::exception& e) {
        // The clients cut what they quote of a peer; this holds for any other message too.
        std::string message = m_redactor(e.what());
        // 2048 / 4 is 512 characters of at most four bytes each, so the shortened message stays
        // within kMaxErrorBytes.
        if (message.size() > kMaxErrorBytes)
            message = deploy_detail::peerText(message, m_redactor, kMaxErrorBytes / 4);
        entry.status = "failed";
        entry.errorMessage = message;
        entry.durationMs = msSince(begin);
        store(entry);
        m_log->error("deploy " + entry.id + " failed: " + message);
        if (m_setup.onFinish)
            m_setup.onFinish();
        // A failed export closes the stream with its own event, which carries the log file and the
        // failure count, in place of the general error.
        if (m_exportFailed)
            m_events.send(DeployEvent{*m_exportFailed});
        else
            m_events.send(DeployEvent{DeployEvent::error{message}});
    }
    m_events.end();
}

// The cheap checks come first: an unknown platform, a blank token or no chosen project fails
// before a long export starts.
void DeployRun::runSteps(DeployLogEntry& entry) {
    const DeployParams& params = m_setup.params;
    // Declared before the client, which works through it, so it is destroyed after the client. The
    // log callback holds its own shared pointer to the log.
    HttpClient http(m_setup.http, &m_setup.run->stop, m_redactor,
                    [log = m_log](const std::string& line) { log->write(PreviewLog::Level::debug, line); });
    const std::unique_ptr<DeployPlatformClient> client =
        makeDeployClient(params, m_setup.endpoints, http);
    if (params.remoteSiteId.find_first_not_of(" \t") == std::string::npos)
        throw CallError("Choose the " + client->name() + " project to deploy to");

    // An existing build is reused unless a fresh export was asked for.
    if (params.reExport || !hasBuiltSite(m_setup.dist)) {
        const fs::path logFile = m_setup.documents / "logs" /
                                 ("publish-export-" + std::to_string(m_setup.siteId) + "-" +
                                  SiteExport::sessionTag() + ".log");
        m_events.send(DeployEvent{DeployEvent::exportStarted{logFile.string()}});
        const ExportResult result =
            m_setup.exportSite(logFile, [&](const ExportCounts& c) {
                m_events.send(DeployEvent{DeployEvent::exporting{c.downloaded, c.pending,
                                                                 c.discovered, c.failed}});
            });
        if (!result.ok) {
            // Set before the throw, because the catch in run() looks at it to choose the closing
            // event.
            m_exportFailed = DeployEvent::exportFailed{m_redactor(result.message), logFile.string(),
                                                       result.counts.failed};
            throw CallError(result.message);
        }
        m_events.send(DeployEvent{DeployEvent::exportDone{
            result.counts.downloaded, uint64_t(result.durationMs), logFile.string()}});
    }

    m_events.send(DeployEvent{DeployEvent::preparing{}});
    // Looking the project up now means an id the account does not have fails before anything is
    // uploaded.
    const RemoteSite site = client->site(params.remoteSiteId);
    // The label is the peer's text and goes into the history and the log, so it is redacted and
    // shortened; a nameless project shows its id.
    entry.remoteSiteLabel =
        deploy_detail::peerText(site.name.empty() ? site.id : site.name, m_redactor);
    entry.distBytes = int64_t(siteBytes(m_setup.dist));
    store(entry);
    m_log->info("deploying to " + client->name() + " project " + entry.remoteSiteLabel);

    // The callback saves this same entry, so the label and size set above are stored again with
    // each status change.
    StreamListener listener(m_events, *m_log, entry, [&] { store(entry); },
                            m_setup.progressInterval);
    // An address dropped below does not fail the deploy: the site is already up, so the run ends
    // as "success" with an empty address.
    entry.deployUrl = client->deploy(site, m_setup.dist, listener);
    // The address is shown as a link and opened: anything but a web address is dropped.
    if (!entry.deployUrl.empty() && !isWebAddress(entry.deployUrl)) {
        m_log->warn(client->name() + " named an address that is not http(s); it is not kept");
        entry.deployUrl.clear();
    }
    // Cut, an address would lead elsewhere: one longer than any real one is not kept.
    if (entry.deployUrl.size() > kMaxAddressBytes) {
        m_log->warn(client->name() + " named an address of " +
                    std::to_string(entry.deployUrl.size()) + " bytes; it is not kept");
        entry.deployUrl.clear();
    }
}

} // namespace corelib::publishing
