#pragma once

// What the tests that edit and sync against the fake spectrum server share: one editing session
// of spectrum 7 as the editing page holds it (its load from the draft or the server, its state
// and the services around it), a problem's text fetched as its editor does, and this test binary
// run again as a child editor that the test may kill.

#include "edit_mindmap_session.h"
#include "protocol/client/client.h"
#include "support/fake_clock.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace authoring {
class MindmapSaveService;
}

namespace edit_mindmap_test {

// One editing session of spectrum 7 on the server at `serverUrl`, signed in as `userId`, its
// drafts in `folder`. Its toasts are recorded.
struct EditingSession {
    EditingSession(const QString &serverUrl, const QString &folder, const QString &sessionId,
                   const QUuid &userId);
    ~EditingSession();
    EditingSession(const EditingSession &) = delete;
    EditingSession &operator=(const EditingSession &) = delete;

    // The loaded spectrum once the load has ended; null when it failed.
    EditSpectrumPtr loaded();

    EditMindmapNotifier &notifier();
    const EditMindmapState &state();
    authoring::MindmapSaveService &saveService();

    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> holds;
    std::shared_ptr<QStringList> toasts = std::make_shared<QStringList>();
};

// The problem of a node with its text, fetched first where the nodes came without it, as its
// editor does; null when the text cannot be had.
std::shared_ptr<protocol::Problem> problemWithText(const protocol::Problem &problem,
                                                   protocol::Client &client);

// This test binary run again, filtered to the test running now, with more variables in its
// environment: a global test environment of the binary sees them and plays the editor.
class ChildEditor {
public:
    // Starts the child; false when it does not start.
    bool start(const QList<std::pair<QString, QString>> &variables);
    // Until it ends; one that says "stopped" (test_support::stopWritesPast) is killed there.
    // False when it does neither in time.
    bool runToItsEnd();
    // SIGKILL, at once.
    void kill() { process_.kill(); }

    bool stoppedInsideAWrite() const { return stopped_; }
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return process_.exitCode(); }
    // What it said on its standard output, then its standard error.
    std::string said() const;

private:
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
    bool stopped_ = false;
};

}  // namespace edit_mindmap_test
