// The section editor: the media rules as tables, then the body on the home page of a real page
// stack against the fake server: the signed-URL refresh (entering a node, a confirmed upload,
// requests during a flight, empty answers, failures, stale results), media insertion and
// removal, the layout at 599 and 600, "/todo", the solution flow from the toolbar, a block and
// pending focus requests, and the overlay registrations.

#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/rich_editor_support.h"
#include "features/node_editor/editor/section/section_editor_body.h"
#include "features/node_editor/editor/section/section_media.h"
#include "features/node_editor/overlay/node_editor_overlay_bridge.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/embed_envelope.h"
#include "lib/ui/pressable.h"
#include "node_edit_page_fixture.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/storage/storage.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/workspace/active_scope.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/media_source.h"
#include "shared/rich_content/pending_media/media_intake.h"
#include "shared/rich_content/pending_media/pending_media_embed.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/every_embed_statement.h"
#include "support/painted_text.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

namespace node_edit_page_test {
namespace {

using node_editor::PendingNodeProblemAndFlowFocus;
using node_editor::SectionEditorBody;
using node_editor::SectionEditorInputs;
using node_editor::SectionMediaList;
using protocol::ServerNodeKind;

// The URL is an optional, so an entry can have no URL at all or hold an empty string. The rules
// tests use both forms: "b" is built without a URL and "d" with an empty one, and both count as
// unsigned when they are promoted.
std::shared_ptr<protocol::CosIndex> entry(const QString &key, std::optional<QString> url = {},
                                          const QString &type = QStringLiteral("image")) {
    auto item = std::make_shared<protocol::CosIndex>();
    item->stringUuidKey = key;
    item->stringUrl = std::move(url);
    item->contentType = type;
    return item;
}

// Keeps the order of the list, so comparing the result with a literal list checks the order as
// well as the membership.
QStringList keysOf(const SectionMediaList &media) {
    QStringList keys;
    for (const auto &item : media)
        keys.push_back(item->stringUuidKey);
    return keys;
}

// The rules take the pending keys as sets, while the tables and the spies work with lists. The
// order given here is lost.
QSet<QString> keySet(const QStringList &keys) {
    return QSet<QString>(keys.begin(), keys.end());
}

// An upload of this node's introduction in its plainest form. The delta type matters: with another
// one, the upload no longer counts as the section's even if the node id matches, which the
// signature test relies on.
node_editing::PendingMediaUpload
upload(const QString &embedId, const QUuid &nodeId,
       node_editing::PendingMediaStatus status = node_editing::PendingMediaStatus::awaitingSync) {
    node_editing::PendingMediaUpload made;
    made.embedId = embedId;
    made.nodeId = nodeId;
    made.spectrumId = 7;
    made.deltaType = protocol::DeltaType::introBody;
    made.mimeType = QStringLiteral("image/png");
    made.fileName = embedId + QStringLiteral(".png");
    made.bytes = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(16, 'x');
    made.status = status;
    return made;
}

// ---- Rules ---------------------------------------------------------------------------------

TEST(SectionMediaRules, ResignTargetsOnEnteringANodeAndOnPromotion) {
    // Four states of an entry: "a" has a URL, "b" and "c" have none, and "d" has an empty string
    // in place of one.
    const SectionMediaList media{entry("a", QStringLiteral("https://a")), entry("b"), entry("c"),
                                 entry("d", QString())};
    // A row with `previous` describes a change of the pending set. The promoted keys are those in
    // `previous` and no longer in `current`: with previous {a, c} and current {} both are
    // promoted, but "a" already has a URL, so "c" alone is left to sign.
    struct Case {
        const char *name;
        QStringList current;
        std::optional<QStringList> previous;  // none: entering the node
        QStringList expected;
    };
    const Case cases[] = {
        {"entering: every entry but the pending ones", {"c"}, std::nullopt, {"a", "b", "d"}},
        {"entering with nothing pending", {}, std::nullopt, {"a", "b", "c", "d"}},
        {"nothing left the pending set", {"b", "c"}, QStringList{"b", "c"}, {}},
        {"a new upload promotes nothing", {"b", "c", "e"}, QStringList{"b", "c"}, {}},
        {"promoted keys without a URL", {}, QStringList{"b", "d"}, {"b", "d"}},
        {"a promoted key that has a URL", {}, QStringList{"a", "c"}, {"c"}},
        {"a promoted key without an entry", {}, QStringList{"gone"}, {}},
    };
    // On entering, "a" is a target although it has a URL; on promotion an entry with a URL is
    // skipped. This difference is why the rules are two functions, chosen here by whether the row
    // has a previous set.
    for (const Case &row : cases) {
        const SectionMediaList targets =
            row.previous ? node_editor::sectionResignTargetsOnPendingPromoted(
                               media, keySet(row.current), keySet(*row.previous))
                         : node_editor::sectionResignTargetsOnNodeEnter(media, keySet(row.current));
        EXPECT_EQ(keysOf(targets), row.expected) << row.name;
        // Comparing shared pointers compares addresses, so an equal copy of an entry would fail
        // here.
        for (const auto &target : targets)
            EXPECT_TRUE(std::find(media.begin(), media.end(), target) != media.end())
                << row.name << ": the entries themselves, not copies";
    }
}

TEST(SectionMediaRules, TheSignatureCoversThisSectionsUploadsAndTheirStatus) {
    const QUuid node = idOf("节");
    const QUuid other = idOf("别的节");
    // Of the four uploads, "z" and "a" belong to the section's introduction. "o" has another node,
    // and "p" has the right node but belongs to a problem's content, so both must drop out.
    node_editing::PendingMediaMap pending;
    pending.put(upload("z", node));
    pending.put(upload("a", node, node_editing::PendingMediaStatus::uploading));
    pending.put(upload("o", other));
    auto problemMedium = upload("p", node);
    problemMedium.deltaType = protocol::DeltaType::problemContent;
    pending.put(problemMedium);

    const auto uploads = node_editor::sectionPendingUploads(pending, node);
    EXPECT_EQ(node_editor::sectionPendingKeys(uploads), keySet({"z", "a"}));
    // "z" was put in before "a", yet "a" comes first: the signature goes by key and not by the
    // order of insertion, so the same uploads in the same states give the same text. No uploads
    // give an empty one.
    EXPECT_EQ(node_editor::sectionPendingSignature(uploads),
              QStringLiteral("a:uploading|z:awaitingSync"));
    EXPECT_EQ(node_editor::sectionPendingSignature({}), QString());
}

// ---- The body ------------------------------------------------------------------------------

class SectionEditorTest : public NodeEditPageFixture {
protected:
    // The overrides and the spectrum hook are filled in before the base SetUp runs, and the
    // replies are given to the server after it. A derived fixture that adds overrides or nodes has
    // to do so before it calls this SetUp.
    void SetUp() override {
        // The picker is copied when the provider builds, so assigning the member later has no
        // effect on a value already built. That is why pick() invalidates the provider.
        extraOverrides.push_back(rich_content::mediaPickerProvider.overrideWithBuild(
            [this](state::Ref &) { return picker; }));
        extraOverrides.push_back(node_editing::showSolutionFlowEditPageProvider.overrideWithValue(
            [this](QPointer<QWidget>, node_editing::SolutionFlowEditPageArgs args)
                -> QCoro::Task<node_editing::SolutionFlowPtr> {
                // Stands in place of the flow editor page: it notes the arguments and answers at
                // once with whatever `flowAnswer` holds at that moment. Null, the initial value,
                // is what the body gets when the author cancels.
                flowOpenings.push_back(args);
                node_editing::SolutionFlowPtr answer = flowAnswer;
                co_return answer;
            }));
        // `spectrumNodes` is read when the hook runs and not when it is set, so a test fixture can
        // fill the list up to the call of the base SetUp. Every node given is also put in the root
        // order, children included.
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = spectrumNodes;
            for (const auto &node : spectrumNodes)
                edit.spectrum->rootNodeOrder.push_back(node->id);
        };
        NodeEditPageFixture::SetUp();
        // The answer is a JSON string, hence the inner quotes. Tests that need held, empty or
        // failing answers call replyAlways again for the same method.
        server.replyAlways("cos", "getSectionContentSignedUrl", {.body = "\"https://signed\""});
        writeFile(QStringLiteral("shot.png"),
                  QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, 'x'));
        writeFile(QStringLiteral("clip.mp4"), QByteArray(128, 'v'));
    }

    // The pointer is a QPointer, so it is null when the test has already deleted the view, and
    // deleting null does nothing. The view goes before the fixture is taken down, while the
    // controllers, the media list and the transaction it was given still exist.
    void TearDown() override {
        delete view.data();
        NodeEditPageFixture::TearDown();
    }

    // The assertion leaves this helper and not the test that called it, so a file that can't be
    // opened is reported while the test runs on.
    void writeFile(const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // `dialogShown` false: the platform has no file dialog.
    void pick(std::optional<QString> name, bool dialogShown = true) {
        // Drops the value built from the earlier picker, so that the next read copies the one
        // assigned below.
        root->invalidate(rich_content::mediaPickerProvider);
        // No name gives an empty answer from the dialog, which is a cancelled pick. A name that
        // was not written to the folder still gives a path, which is how a test gets an unreadable
        // file.
        const std::optional<QString> path =
            name ? std::optional(folder.filePath(*name)) : std::nullopt;
        // The picker is made of two functions, one that answers with the chosen paths and one that
        // tells whether a dialog can be shown. No real file dialog opens in these tests.
        picker = app::AppMediaPicker(
            [path](QFileDialog &) -> QCoro::Task<QStringList> {
                co_return path ? QStringList{*path} : QStringList();
            },
            [dialogShown] { return dialogShown; });
    }

    static std::shared_ptr<protocol::ServerNode>
    section(const QString &name, SectionMediaList media = {}, const QString &intro = {}) {
        // Media and introduction are set only when given, so by default both optionals stay unset,
        // as for a section that has no introduction yet.
        auto node = nodeNamed(name, ServerNodeKind::section);
        if (!media.isEmpty())
            node->introBodyCosIndexes = media;
        if (!intro.isEmpty())
            node->introBody = intro;
        return node;
    }

    // Each call makes a new controller and new keys, but the media list and the transaction are
    // the fixture's own and shared between calls. A test can therefore hand a mounted view another
    // node's inputs and still watch the same list.
    SectionEditorInputs inputsFor(const std::shared_ptr<protocol::ServerNode> &node) {
        // Controllers are kept in the fixture's list for the whole test, because the inputs hold
        // just a pointer. After setInputs with another node, the earlier controller is still
        // alive, so nothing in the view can be left pointing at a deleted one.
        auto &controller = controllers.emplace_back(rich_content::createClipboardAwareController(
            node_editor::decodeSectionIntroBody(node->introBody).document));
        SectionEditorInputs inputs{
            .args = argsFor(node),
            .content = {.node = node},
            .controller = controller.get(),
            .keys = std::make_shared<node_editor::SectionEditorKeys>(),
            .bridge = {},
            .sessionId = QStringLiteral("session-1"),
            .transaction = transaction,
            .media = media,
            .titleDeltaJson = {},
            .active = true,
            .pendingFocus = std::nullopt,
            .onPendingFocusConsumed = [this](int sequence) { consumed.push_back(sequence); },
        };
        return inputs;
    }

    // The body of `node` on the home page; the media list starts as the node's.
    SectionEditorBody *mount(const std::shared_ptr<protocol::ServerNode> &node,
                             std::function<void(SectionEditorInputs &)> adjust = {}) {
        // The window is made once, so a test may mount several views one after another in it. A
        // test that wants another size or brightness resets or shows the window itself beforehand.
        if (!window)
            showWindow(ui::Brightness::light, {900, 900});
        QWidget *page = stack->topPage();
        // A second mount finds the layout made by the first and reuses it. The cast holds because
        // the layout on this page is the box layout created here.
        auto *column =
            page->layout() ? static_cast<QVBoxLayout *>(page->layout()) : new QVBoxLayout(page);
        // Without margins the view gets the full width of the page.
        column->setContentsMargins(0, 0, 0, 0);
        *media = node_editor::copyIntroMedia(*node);
        // `adjust` runs after the inputs are complete and before the view exists, so it can set
        // what must already hold at the first build, such as an inactive editor or a bridge.
        SectionEditorInputs inputs = inputsFor(node);
        if (adjust)
            adjust(inputs);
        view = new SectionEditorBody(std::move(inputs), page);
        // Before any event runs: the first refresh is queued by the first build.
        refreshes =
            std::make_unique<QSignalSpy>(view.data(), &SectionEditorBody::signedUrlRefreshStarted);
        column->addWidget(view, 0, Qt::AlignTop);
        page->show();
        // The text editor is not there when the constructor returns, so the wait comes first. The
        // drain after it runs what the first build queued, including the refresh on entering and
        // the overlay registrations.
        EXPECT_TRUE(test_support::waitUntil([&] { return view->editor() != nullptr; }));
        test_support::drainEvents();
        return view;
    }

    // Follows the view's current inputs, so after setInputs with another controller this returns
    // the new one.
    rich_text::Controller *controller() const { return view->inputs().controller.data(); }
    // Each refresh started: its reason and the keys it asked for.
    QList<std::pair<QString, QStringList>> started() const {
        QList<std::pair<QString, QStringList>> shown;
        for (const QList<QVariant> &arguments : *refreshes)
            shown.push_back({arguments.at(0).toString(), arguments.at(1).toStringList()});
        return shown;
    }
    // Needs a built editor, which mount() waits for.
    QTextEdit *textEdit() const { return view->editor()->textEdit(); }

    // The media keys of the signing requests, in order.
    QStringList signedKeys() const {
        // Reads the server's log from the start of the test, so keys add up over refreshes and
        // mounts. Tests that mount in a loop take a count beforehand and compare with that.
        QStringList keys;
        for (const auto &request : server.requests())
            if (request.method == QStringLiteral("getSectionContentSignedUrl"))
                keys.push_back(QJsonDocument::fromJson(request.body)
                                   .object()
                                   .value(QStringLiteral("cosKey"))
                                   .toString());
        return keys;
    }
    QMap<QString, std::optional<QString>> urls() const {
        // Looking up a key that is not in the list gives the same empty optional as an entry
        // without a URL, so a test that cares about the difference also compares keysOf().
        QMap<QString, std::optional<QString>> shown;
        for (const auto &item : *media)
            shown.insert(item->stringUuidKey, item->stringUrl);
        return shown;
    }
    node_editing::PendingMedia &pendingMedia() {
        return root->notifier(node_editing::pendingMediaProvider);
    }
    // Lets a task run with nobody waiting for it. The application object is the context and not
    // the view, so the task may outlast the view, as the test with the deleted view needs.
    void launch(QCoro::Task<> task) {
        QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
    }

    // Nodes of the loaded mind map, given before SetUp.
    QList<std::shared_ptr<protocol::ServerNode>> spectrumNodes;
    QTemporaryDir folder;
    // What the provider override copies; set it through pick(), which also invalidates the
    // provider.
    app::AppMediaPicker picker;
    // One list for the whole test, shared with the view through its inputs. mount() replaces the
    // contents and not the list itself, so the fixture sees each change the body makes to it.
    std::shared_ptr<SectionMediaList> media = std::make_shared<SectionMediaList>();
    std::shared_ptr<node_editing::NodeEditTransaction> transaction =
        std::make_shared<node_editing::NodeEditTransaction>();
    // Owns the controllers of every inputsFor() call until the fixture ends.
    std::list<std::unique_ptr<rich_text::Controller>> controllers;
    // Becomes null when the view is deleted, by a test or together with its page.
    QPointer<SectionEditorBody> view;
    // Renewed by each mount, so started() counts the refreshes of the current view alone.
    std::unique_ptr<QSignalSpy> refreshes;
    // The sequences acknowledged by the view, in order; a sequence acknowledged twice would appear
    // twice.
    QList<int> consumed;
    QList<node_editing::SolutionFlowEditPageArgs> flowOpenings;
    // The next answer of the flow editor; null is a cancelled edit.
    node_editing::SolutionFlowPtr flowAnswer;
};

// ---- Signed URLs ---------------------------------------------------------------------------

using Refresh = std::pair<QString, QStringList>;

TEST_F(SectionEditorTest, EnteringSignsStoredMediaAndAConfirmedUploadSignsOnlyItsEntry) {
    const auto node = section(QStringLiteral("三图"),
                              {entry("s1"), entry("s2"), entry("s3"), entry("pending-1")});
    // Registered before the view is mounted, so that the key is already pending when the node is
    // entered. Otherwise entering would ask for its URL along with the rest.
    pendingMedia().registerUpload(upload("pending-1", node->id));
    mount(node);
    // Waiting for the last stored entry shows that the answers were applied. The drain then gives
    // a wrongly started further refresh the chance to show up in the counts below.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return urls().value("s3") == std::optional(QStringLiteral("https://signed")); }));
    test_support::drainEvents();
    EXPECT_EQ(signedKeys(), (QStringList{"s1", "s2", "s3"})) << "the pending image is not signed";
    // One refresh covers the three keys, although the server gets a request for each of them.
    EXPECT_EQ(started(), (QList<Refresh>{{"node-enter", {"s1", "s2", "s3"}}}));
    EXPECT_EQ(urls().value("pending-1"), std::nullopt);

    // A status change alone promotes nothing.
    pendingMedia().markUploading(QStringLiteral("pending-1"));
    test_support::drainEvents();
    // The status is part of the signature, so the view may notice the change, but the set of keys
    // is the same and no key has left it.
    EXPECT_EQ(signedKeys().size(), 3);
    EXPECT_EQ(started().size(), 1);

    // Confirmed: the upload leaves the store and its entry alone is signed.
    const SectionMediaList before = *media;
    // The pending set goes from {pending-1} to empty. The key has an entry without a URL, so by
    // the promotion rule it is the one target.
    pendingMedia().remove(QStringLiteral("pending-1"));
    ASSERT_TRUE(test_support::waitUntil([&] { return urls().value("pending-1").has_value(); }));
    test_support::drainEvents();
    EXPECT_EQ(signedKeys(), (QStringList{"s1", "s2", "s3", "pending-1"}));
    EXPECT_EQ(started().last(), Refresh("pending-promoted", {"pending-1"}));
    // Compares pointers: the refresh puts a new object in place of an entry it signed and must not
    // touch the others.
    for (int position = 0; position < 3; ++position)
        EXPECT_EQ((*media)[position], before[position]) << "entries with URLs stay as they were";
}

TEST_F(SectionEditorTest, RequestsDuringAFlightGiveOneQueuedRetryOverTheListAsItEnds) {
    // Held answers stay at the server until releaseHeld(), which keeps the refresh in flight for
    // as long as the test needs.
    server.replyAlways("cos", "getSectionContentSignedUrl",
                       {.body = "\"https://signed\"", .held = true});
    const auto node = section(QStringLiteral("排队"), {entry("a"), entry("b"), entry("c")});
    mount(node);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 3; }));

    // Two more requests during the flight, and an entry removed meanwhile.
    launch(view->refreshSectionSignedUrls({(*media)[0]}, QStringLiteral("node-enter"), node->id));
    launch(view->refreshSectionSignedUrls({(*media)[1]}, QStringLiteral("pending-promoted"),
                                          node->id));
    // The flight was started with "b" in its targets. Its answer arrives after the removal and
    // must not bring the entry back.
    view->removeSyncedSectionMediaByCosKey(QStringLiteral("b"));
    test_support::drainEvents();
    EXPECT_EQ(started().size(), 1) << "dropped while one runs";

    // The setting stays in force after the release, so the two requests of the re-run are held in
    // turn and can be counted.
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 2; }));
    test_support::drainEvents();
    EXPECT_EQ(keysOf(*media), (QStringList{"a", "c"})) << "the removed entry stays removed";
    EXPECT_EQ(urls().value("a"), std::optional(QStringLiteral("https://signed")));
    // One re-run for any number of requests, over the list as it was when the flight ended.
    EXPECT_EQ(started(),
              (QList<Refresh>{{"node-enter", {"a", "b", "c"}}, {"queued-retry", {"a", "c"}}}));
    // Ending the re-run must not start another one: the mark that asked for it has to be cleared
    // when it is used. The total stays at five requests, three and then two.
    server.releaseHeld();
    test_support::drainEvents();
    EXPECT_EQ(started().size(), 2);
    // The re-run asks for "a" again although the first flight has just signed it, because it goes
    // over the whole list as on entering and not over entries without a URL.
    EXPECT_EQ(signedKeys(), (QStringList{"a", "b", "c", "a", "c"}));
}

TEST_F(SectionEditorTest, EmptyAnswersAndFailuresLeaveTheListAndLaterOccasionsTryAgain) {
    // `logged` tells the two kinds of round apart: an empty answer is no failure and leaves no
    // failure line, while a failing request leaves one. In both, the media list must stay as it
    // was.
    struct Case {
        const char *name;
        test_support::FakeServer::Reply reply;
        bool logged;
    };
    const Case cases[] = {
        {"every answer empty", {.body = "null"}, false},
        {"a failing request", {.status = 500, .body = "{}"}, true},
    };
    int round = 0;
    for (const Case &row : cases) {
        server.replyAlways("cos", "getSectionContentSignedUrl", row.reply);
        // Made anew in each round, so a failure line from one round can't satisfy the next.
        app_test::LogCapture log;
        // "a" comes with an old URL and is asked for all the same, since entering signs every
        // stored entry. It shows that an unsuccessful refresh keeps the old URL instead of
        // clearing it.
        const auto node = section(QStringLiteral("失败%1").arg(++round),
                                  {entry("a", QStringLiteral("https://old")), entry("b")});
        const int requestsBefore = int(signedKeys().size());
        mount(node);
        // The request count alone is reached before the answers arrive, so the wait also asks for
        // the end of the flight.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return int(signedKeys().size()) == requestsBefore + 2 && !view->isRefreshInFlight();
        })) << row.name;
        test_support::drainEvents();
        EXPECT_EQ(urls().value("a"), std::optional(QStringLiteral("https://old"))) << row.name;
        EXPECT_EQ(urls().value("b"), std::nullopt) << row.name;
        bool failureLine = false;
        // The line names the reason of the refresh and then the error. A signed URL gives access
        // to the file, so none may appear in any line, whatever the outcome.
        for (const QString &line : log.lines()) {
            EXPECT_FALSE(line.contains(QStringLiteral("https://"))) << "no URL in the log";
            failureLine |= line.startsWith(
                QStringLiteral("[section-media] refreshSignedUrls(node-enter) failed: "));
        }
        EXPECT_EQ(failureLine, row.logged) << row.name;

        // The in-flight mark is gone: the next occasion asks again.
        launch(view->refreshSectionSignedUrls({(*media)[1]}, QStringLiteral("pending-promoted"),
                                              node->id));
        ASSERT_TRUE(test_support::waitUntil([&] {
            return int(signedKeys().size()) == requestsBefore + 3 && !view->isRefreshInFlight();
        })) << row.name;
        test_support::drainEvents();
        // The spy belongs to this round's view, so exactly two refreshes are expected even in the
        // second round. A failed flight also must not queue a retry of its own.
        EXPECT_EQ(started(),
                  (QList<Refresh>{{"node-enter", {"a", "b"}}, {"pending-promoted", {"b"}}}))
            << row.name;
        // The old view has to go before the next mount, or it would stay in the layout beside the
        // new one and follow the same media list.
        delete view.data();
        test_support::drainEvents();
    }
}

TEST_F(SectionEditorTest, AResultForAnotherNodeOrAGoneViewIsDropped) {
    server.replyAlways("cos", "getSectionContentSignedUrl",
                       {.body = "\"https://signed\"", .held = true});
    const auto first = section(QStringLiteral("先"), {entry("a")});
    const auto second = section(QStringLiteral("后"), {entry("x")});
    mount(first);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // inputsFor() leaves the shared list alone, so the change from "a" to "x" seen below is made
    // by the body itself when it finds another node in its inputs.
    view->setInputs(inputsFor(second));
    test_support::drainEvents();
    EXPECT_EQ(keysOf(*media), QStringList{"x"}) << "the list follows the node shown";
    EXPECT_EQ(server.heldReplies(), 1) << "entering waits for the running flight";

    // The first node's answer is dropped; the re-run signs the second node's list.
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(keysOf(*media), QStringList{"x"});
    // The released answer was for the first node. Had it been applied by position or without
    // comparing nodes, "x" would have a URL here.
    EXPECT_EQ(urls().value("x"), std::nullopt);
    EXPECT_EQ(signedKeys(), (QStringList{"a", "x"}));
    // The re-run has to send the id of the node shown now. With the id the flight began with, it
    // would ask for the second node's key under the first node.
    EXPECT_TRUE(
        server.requests().last().body.contains(second->id.toString(QUuid::WithoutBraces).toUtf8()));
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return urls().value("x").has_value(); }));

    // A view that goes during its flight takes its answer with it.
    launch(view->refreshSectionSignedUrls({(*media)[0]}, QStringLiteral("pending-promoted"),
                                          second->id));
    // The request has reached the server and its answer is held, so the deletion below falls in
    // the middle of the flight.
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    const SectionMediaList before = *media;
    delete view.data();
    server.releaseHeld();
    test_support::drainEvents();
    // The coroutine resumes with its view gone. The list outlives the view in the fixture, so a
    // late write would show up here as a replaced entry.
    EXPECT_EQ(*media, before);
    // One request for "a" and two for "x"; the answer to the last one starts nothing more.
    EXPECT_EQ(signedKeys().size(), 3);
}

// ---- Inserting and removing media ----------------------------------------------------------

TEST_F(SectionEditorTest, InsertingMediaRegistersAnAwaitingUploadAndAnEntryWithoutAUrl) {
    const auto node = section(QStringLiteral("插入"));
    mount(node);
    // A row is one attempt to insert. `inserted` is both the expected result of the call and the
    // amount by which the uploads and the entries grow.
    struct Case {
        const char *name;
        std::optional<QString> file;
        bool video;
        bool inserted;
        // The start of the one toast shown; none: no toast.
        const char *toast;
        bool dialogShown = true;
    };
    // The rows share one view and one store, so the counts run on: 0 after each of the first
    // three, then 1 after the image and 2 after the video. A failed attempt that left an upload or
    // an entry behind would break all later rows.
    const Case cases[] = {
        {"cancelled pick", std::nullopt, false, false, nullptr},
        {"unreadable file", QStringLiteral("missing.png"), false, false, "媒体选择出错 | "},
        {"no file dialog here", QStringLiteral("shot.png"), false, false,
         "当前运行环境不支持媒体选择", false},
        {"image", QStringLiteral("shot.png"), false, true, nullptr},
        {"video", QStringLiteral("clip.mp4"), true, true, nullptr},
    };
    int uploads = 0;
    for (const Case &row : cases) {
        // Toasts of the previous row would otherwise count towards this one, which expects one
        // toast or none.
        app_test::clearToasts(area);
        pick(row.file, row.dialogShown);
        const QString control = row.video ? QStringLiteral("video") : QStringLiteral("image");
        // The toolbar must offer the control, but the insertion is called directly, since a click
        // would not give the test the returned bool.
        auto *button = qobject_cast<QAbstractButton *>(view->toolbar()->control(control));
        ASSERT_NE(button, nullptr) << row.name;
        std::optional<bool> result;
        // The coroutine reaches its captures through the lambda object, so the lambda is kept in a
        // variable that outlives the wait. Called as a temporary, it could be gone before the task
        // resumes.
        auto task = [&]() -> QCoro::Task<> {
            result = co_await view->insertSectionMedia(controller(), row.video);
        };
        launch(task());
        ASSERT_TRUE(test_support::waitUntil([&] { return result.has_value(); })) << row.name;
        test_support::drainEvents();
        EXPECT_EQ(*result, row.inserted) << row.name;
        uploads += row.inserted;
        const auto &pending = root->read(node_editing::pendingMediaProvider);
        ASSERT_EQ(pending.size(), uploads) << row.name;
        EXPECT_EQ(media->size(), uploads) << row.name;
        if (row.toast) {
            ASSERT_EQ(toasts().size(), 1) << row.name;
            EXPECT_TRUE(toasts()[0].startsWith(QString::fromUtf8(row.toast)))
                << toasts()[0].toStdString();
        } else {
            EXPECT_TRUE(toasts().isEmpty()) << row.name;
        }
        if (!row.inserted)
            continue;
        // The newest upload is expected last in the key order. The row of the video depends on
        // this, as the image's upload is still in the store.
        const node_editing::PendingMediaUpload &last = *pending.find(pending.keys().last());
        EXPECT_EQ(last.status, node_editing::PendingMediaStatus::awaitingSync);
        EXPECT_EQ(last.deltaType, protocol::DeltaType::introBody);
        EXPECT_EQ(last.nodeId, node->id);
        EXPECT_EQ(last.kind, row.video ? node_editing::PendingMediaKind::video
                                       : node_editing::PendingMediaKind::image);
        EXPECT_TRUE(last.matchesSectionNode(node->id));
        const auto &item = media->last();
        // The entry's key and the upload's embed id are the same string. This ties the list to the
        // pending store: it keeps the entry from being signed while the upload is pending and
        // finds it once the upload is confirmed.
        EXPECT_EQ(item->stringUuidKey, last.embedId);
        EXPECT_EQ(item->contentType, row.video ? QStringLiteral("video") : QStringLiteral("image"));
        EXPECT_FALSE(item->stringUrl.has_value());
        EXPECT_TRUE(
            QString::fromStdString(controller()->document().toJsonText()).contains(last.embedId))
            << row.name << ": the pending embed is in the text";
    }
    EXPECT_TRUE(signedKeys().isEmpty()) << "new uploads promote nothing";
}

TEST_F(SectionEditorTest, DeletingAPendingMediumRemovesItsUploadAndItsEntry) {
    const auto node =
        section(QStringLiteral("删除"), {entry("stored", QStringLiteral("https://s"))});
    mount(node);
    // The stored entry is signed on entering even with its URL. Waiting for the flight to end
    // keeps that request apart from the one that must not follow the deletion.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return signedKeys() == QStringList{"stored"} && !view->isRefreshInFlight(); }));
    pick(QStringLiteral("clip.mp4"));
    // Puts the video at offset 0, where the test looks for its view afterwards.
    controller()->updateSelection(rich_text::TextSelection::collapsed(0));
    // Returns no result to wait for, so the growth of the media list shows that the insertion is
    // complete.
    view->insertSectionVideo(controller());
    ASSERT_TRUE(test_support::waitUntil([&] { return media->size() == 2; }));
    test_support::drainEvents();
    ASSERT_EQ(root->read(node_editing::pendingMediaProvider).size(), 1);

    // The author deletes the video through its menu.
    const auto &mirror = view->editor()->mirror();
    // The cast gives null if the embed at the start is shown by another kind of view, which the
    // assertion then reports.
    auto *embed =
        dynamic_cast<rich_content::PendingMediaEmbedView *>(mirror.viewOf(mirror.embedAt(0)));
    ASSERT_NE(embed, nullptr);
    embed->openMenu();
    ASSERT_TRUE(test_support::waitUntil([&] { return topDialog() != nullptr; }));
    ui::Pressable *remove = nullptr;
    // The menu entry is found by its label, "删除" (delete), so changing that label means changing
    // it here too.
    for (ui::Pressable *item : topDialog()->findChildren<ui::Pressable *>())
        if (item->text() == QStringLiteral("删除"))
            remove = item;
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(node_editing::pendingMediaProvider).empty(); }));
    test_support::drainEvents();
    EXPECT_EQ(keysOf(*media), QStringList{"stored"});
    EXPECT_EQ(controller()->document().plainText(), QStringLiteral("\n"));
    // Deleting takes the key out of the pending set just as a confirmed upload does. The entry has
    // to be gone from the list as well, for a promoted key without an entry signs nothing; a
    // leftover entry would be asked for at the server.
    EXPECT_EQ(signedKeys(), QStringList{"stored"}) << "the key left the pending set with no entry";
}

TEST_F(SectionEditorTest, StandardImageRemovalsTakeOnlyAKeyAfterTheScope) {
    mount(section(QStringLiteral("链接"), {entry("a"), entry("k"), entry("b/c")}));
    // `left` is the list after this row and all rows before it, since the rows run on the same
    // view.
    struct Case {
        QString url;
        QStringList left;
    };
    const Case cases[] = {
        {QStringLiteral("cos://a"), {"a", "k", "b/c"}},
        {QStringLiteral("cos://a/"), {"a", "k", "b/c"}},
        {QStringLiteral("cos:///k"), {"a", "k", "b/c"}},
        {QStringLiteral("https://host/k"), {"a", "k", "b/c"}},
        {QStringLiteral("cos://scope/k"), {"a", "b/c"}},
        {QStringLiteral("cos://scope/b/c"), {"a"}},
    };
    for (const Case &row : cases) {
        view->onSectionStandardImageRemoved(row.url);
        EXPECT_EQ(keysOf(*media), row.left) << row.url.toStdString();
    }
    view->removeSyncedSectionMediaByCosKey(QStringLiteral("a"));
    EXPECT_TRUE(media->isEmpty());
}

// ---- Layout and keys -----------------------------------------------------------------------

// A section with one child in the loaded mind map.
class SectionWithChildTest : public SectionEditorTest {
protected:
    // The nodes are made before the base SetUp because the spectrum is filled from `spectrumNodes`
    // while that runs. The child has to be in the loaded mind map as well as in `childrenIds` for
    // the child list to find it.
    void SetUp() override {
        child = nodeNamed(QStringLiteral("子节点"), ServerNodeKind::problem);
        node = section(QStringLiteral("布局"));
        node->childrenIds = {child->id};
        spectrumNodes = {node, child};
        SectionEditorTest::SetUp();
    }
    std::shared_ptr<protocol::ServerNode> child;
    std::shared_ptr<protocol::ServerNode> node;
};

TEST_F(SectionWithChildTest, TheToolbarAndTheChildListStackBelow600AndShareARowFrom600) {
    mount(node);
    ASSERT_NE(view->childList(), nullptr);
    bool labelled = false;
    for (const QLabel *label : view->findChildren<QLabel *>())
        labelled |= label->text() == QStringLiteral("精讲内容");
    EXPECT_TRUE(labelled);
    // 599 and 600 are the two sides of the switch, so a comparison off by one pixel fails; 800
    // shows that the proportions hold for wider views too.
    for (const int width : {599, 600, 800}) {
        view->setFixedWidth(width);
        test_support::drainEvents();
        const QRect toolbar = view->toolbarArea()->geometry();
        const QRect children = view->childArea()->geometry();
        const bool wide = width >= 600;
        EXPECT_EQ(view->isSideBySide(), wide) << width;
        if (wide) {
            EXPECT_EQ(toolbar.top(), children.top()) << width;
            // QRect::right() is the last pixel inside the rectangle, one less than left plus
            // width, hence the further 1. With a toolbar over pixels 0 to 354 and the list
            // starting at 363, the gap is 363 - 354 - 1 = 8.
            EXPECT_EQ(children.left() - toolbar.right() - 1, 8) << width;
            // The toolbar and the list share the width 3 to 2. At 600, the gap leaves 592, which
            // splits into about 355 and 237; 355 * 2 = 710 and 237 * 3 = 711. The tolerance takes
            // up the rounding to whole pixels.
            EXPECT_NEAR(toolbar.width() * 2.0, children.width() * 3.0, 5.0) << width;
        } else {
            EXPECT_EQ(children.top() - toolbar.bottom() - 1, 8) << width;
            EXPECT_EQ(toolbar.width(), children.width()) << width;
            EXPECT_EQ(toolbar.width(), width) << width;
        }
    }
    // The keys object is shared with the caller, and the view fills it with its own widgets, so
    // that code outside can find the text edit and the two areas by it.
    const auto &keys = *view->inputs().keys;
    EXPECT_EQ(keys.editor.data(), textEdit());
    EXPECT_EQ(keys.primaryAnchor.data(), view->toolbarArea());
    EXPECT_EQ(keys.secondaryAnchor.data(), view->childArea());
}

// The introduction holding every embed the authoring writes, in the section editor on its own
// and in the node editor page: each shows through a builder of its own, never as "[embed]"; the
// reference as the child's chip.
TEST_F(SectionWithChildTest, EveryEmbedOfTheIntroductionShowsAsItselfNeverAsAnUnknownEmbed) {
    // The statement is written for this fixture's nodes: the reference points to the child in the
    // loaded mind map, and the flow block to this section. With unknown ids the embeds could not
    // show the child's title, which is looked for below.
    node->introBody =
        test_support::EveryEmbedStatement{.referencedId = child->id,
                                          .referencedTitle = child->title,
                                          .scopeKind = protocol::SolutionFlowScopeKind::section,
                                          .scopeRefId = node->id.toString(QUuid::WithoutBraces)}
            .json();
    // `open` gives the editor to look at, or null when it could not be reached, which the
    // assertion in the loop reports.
    struct Row {
        const char *view;
        std::function<rich_text::Editor *()> open;
    };
    // The body in the second row is created by the page and not by mount(), so embed builders that
    // are handed over in one place alone would fail in one of the rows.
    const Row rows[] = {
        {"the section editor", [&] { return mount(node)->editor(); }},
        {"the section editor in the node editor page",
         [&]() -> rich_text::Editor * {
             open(argsFor(node));
             SectionEditorBody *body =
                 page() && page()->sectionBranch() ? page()->sectionBranch()->body() : nullptr;
             return body ? body->editor() : nullptr;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.view);
        rich_text::Editor *editor = row.open();
        ASSERT_NE(editor, nullptr);
        test_support::drainEvents();
        // A line can be painted in several pieces, so they are joined before the search.
        const QString painted = test_support::paintedTexts(editor).join(QString());
        EXPECT_TRUE(painted.contains(test_support::everyEmbedStatementText))
            << painted.toStdString();
        EXPECT_TRUE(painted.contains(child->title)) << painted.toStdString();
        EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
    }
}

TEST_F(SectionEditorTest, TodoBeforeACollapsedCaretOrCtrlShiftTOpensTheDialog) {
    mount(section(QStringLiteral("待办")));
    expectTodoKeysOpenTheDialog(textEdit(), controller());
    // A fatal assertion inside the helper only leaves the helper, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;

    // With text selected, or fewer than five characters before the caret, nothing.
    controller()->replaceText(0, 0, QStringLiteral("/todo"), rich_text::TextSelection{0, 5},
                              rich_text::ChangeOrigin::user);
    test_support::drainEvents();
    controller()->replaceText(5, 0, QStringLiteral("x/tod"), rich_text::TextSelection::collapsed(4),
                              rich_text::ChangeOrigin::user);
    test_support::drainEvents();
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(controller()->document().plainText(), QStringLiteral("/todox/tod\n"));
}

TEST_F(SectionEditorTest, AToDoJumpMovesTheCaretToItsMarkOnlyWhileActive) {
    delta::Delta intro;
    intro.insert(QStringLiteral("第一段"));
    intro.insertEmbed(authorTodo(QStringLiteral("t1"), QStringLiteral("核对")));
    intro.insert(QStringLiteral("\n"));
    const auto node =
        section(QStringLiteral("跳转"), {}, QString::fromStdString(intro.toJsonText()));
    mount(node, [](SectionEditorInputs &inputs) { inputs.active = false; });
    // The request is set while the editor is mounted but inactive. It must stay in the provider,
    // so that the editor can still take it once it becomes active.
    auto &pending = root->notifier(node_editing::pendingTodoFocusProvider);
    pending.set({node->id, QStringLiteral("t1"), std::nullopt});
    test_support::drainEvents();
    EXPECT_TRUE(root->read(node_editing::pendingTodoFocusProvider).has_value())
        << "an inactive editor leaves it pending";

    // Works on a copy of the current inputs, so that the change of `active` is the sole difference
    // the view finds.
    SectionEditorInputs inputs = view->inputs();
    inputs.active = true;
    view->setInputs(inputs);
    test_support::drainEvents();
    EXPECT_FALSE(root->read(node_editing::pendingTodoFocusProvider).has_value());
    // The three characters "第一段" take the offsets 0 to 2 and the mark stands at 3, so the caret
    // ends directly before it.
    EXPECT_EQ(controller()->selection(), rich_text::TextSelection::collapsed(3));
    EXPECT_TRUE(textEdit()->hasFocus());
}

// ---- Solution flow -------------------------------------------------------------------------

TEST_F(SectionEditorTest, TheFlowEditorFromTheToolbarInsertsOneBlockAndFromABlockNone) {
    const auto node =
        section(QStringLiteral("脉络"), {}, QStringLiteral("[{\"insert\":\"引言\\n\"}]"));
    mount(node);
    // The node's session, whose transaction the flow is looked up in.
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = transaction;
    session->node = node;
    root->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    const QString scope = node->id.toString(QUuid::WithoutBraces);
    // Built from the same scope the body uses, so that the blocks in the text can be found by
    // comparing their stored value.
    const auto block = solution_flow::SolutionFlowBlockEmbed::fromScope(
        protocol::SolutionFlowScopeKind::section, scope);
    // Adds up the lengths of the operations to get the offset of each block in the document. An
    // embed counts as one character, the same as in a selection.
    const auto blockOffsets = [&] {
        QList<qsizetype> offsets;
        qsizetype offset = 0;
        for (const delta::Op &op : controller()->document().ops()) {
            if (op.isEmbed() && op.embed.get() == block)
                offsets.push_back(offset);
            offset += op.length();
        }
        return offsets;
    };
    auto *flowButton =
        qobject_cast<QAbstractButton *>(view->toolbar()->control(QStringLiteral("solutionFlow")));
    ASSERT_NE(flowButton, nullptr);

    // Cancelled: nothing changes.
    flowButton->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return flowOpenings.size() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(flowOpenings[0].scopeKind, protocol::SolutionFlowScopeKind::section);
    EXPECT_EQ(flowOpenings[0].scopeRefId, scope);
    EXPECT_EQ(flowOpenings[0].nodeId, node->id);
    EXPECT_EQ(flowOpenings[0].flow, nullptr) << "a new flow";
    // The flow editor gets the embed builders of this section, so that embeds in a flow can be
    // shown there too.
    EXPECT_EQ(flowOpenings[0].embedBuilders.size(), view->flowEditorEmbedBuilders().size());
    EXPECT_TRUE(transaction->solutionFlowDrafts().isEmpty());
    EXPECT_TRUE(blockOffsets().isEmpty());
    // Opening the flow editor is no edit: the node must not be marked as edited by the user unless
    // a flow is saved.
    EXPECT_FALSE(mindmapNotifier().userEditedNodeIds.contains(node->id));

    // Saved from the toolbar of a text never focused: one block before the final line break, on
    // a line of its own.
    flowAnswer = std::make_shared<protocol::SolutionFlow>();
    flowAnswer->scopeKind = protocol::SolutionFlowScopeKind::section;
    flowAnswer->scopeRefId = scope;
    controller()->updateSelection(rich_text::TextSelection::none());
    flowButton->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return !blockOffsets().isEmpty(); }));
    test_support::drainEvents();
    // The text "引言\n" has its final line break at offset 2. A line break is inserted there and the
    // block after it: the two characters and the new break take 0 to 2, the block stands at 3, and
    // the caret follows it at 4.
    EXPECT_EQ(blockOffsets(), QList<qsizetype>{3});
    EXPECT_EQ(controller()->document().plainText(), QStringLiteral("引言\n\uFFFC\n"));
    EXPECT_EQ(controller()->selection(), rich_text::TextSelection::collapsed(4));
    ASSERT_EQ(transaction->solutionFlowDrafts().size(), 1);
    EXPECT_EQ(transaction->solutionFlowDrafts()[0]->id, flowAnswer->id);
    EXPECT_TRUE(mindmapNotifier().userEditedNodeIds.contains(node->id));

    // The block's button edits the same flow and inserts nothing.
    QAbstractButton *edit = nullptr;
    // The block's view may be built some time after the embed is in the document, so the button is
    // looked for until it appears.
    ASSERT_TRUE(test_support::waitUntil([&] {
        for (auto *button : view->editor()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("进入逻辑脉络编辑器"))
                edit = button;
        return edit != nullptr;
    }));
    edit->click();
    // The third opening, after the cancelled one and the saved one.
    ASSERT_TRUE(test_support::waitUntil([&] { return flowOpenings.size() == 3; }));
    test_support::drainEvents();
    ASSERT_NE(flowOpenings[2].flow, nullptr) << "the transaction's draft";
    EXPECT_EQ(flowOpenings[2].flow->id, flowAnswer->id);
    EXPECT_EQ(blockOffsets(), QList<qsizetype>{3});
    EXPECT_EQ(transaction->solutionFlowDrafts().size(), 1);

    // The toolbar again, the caret elsewhere: the text shows the flow already, so the flow
    // opens and nothing is inserted.
    controller()->updateSelection(rich_text::TextSelection::collapsed(1));
    flowButton->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return flowOpenings.size() == 4; }));
    test_support::drainEvents();
    ASSERT_NE(flowOpenings[3].flow, nullptr);
    EXPECT_EQ(flowOpenings[3].flow->id, flowAnswer->id);
    EXPECT_EQ(blockOffsets(), QList<qsizetype>{3});
    // With the block already in the text, the toolbar must leave the caret where the author had
    // it.
    EXPECT_EQ(controller()->selection(), rich_text::TextSelection::collapsed(1));
    EXPECT_EQ(transaction->solutionFlowDrafts().size(), 1);
}

// Only a block of this section's own flow stands for it, its id in any letter case: a block of
// another section's flow, or a problem's flow under the same reference, does not; where none is
// held, the toolbar's block goes to the caret, splitting its line.
TEST_F(SectionEditorTest, TheToolbarInsertsABlockOnlyWhereTheTextHoldsNoneOfThisFlow) {
    const auto node =
        section(QStringLiteral("脉络"), {}, QStringLiteral("[{\"insert\":\"引言\\n\"}]"));
    const QString own = node->id.toString(QUuid::WithoutBraces);
    // `blocksAfter` counts flow blocks of any scope, so a held foreign block gives 2 once this
    // section's own block has been added.
    const struct Row {
        const char *name;
        std::optional<std::pair<protocol::SolutionFlowScopeKind, QString>> held;
        int blocksAfter;
    } rows[] = {
        {"no block", std::nullopt, 1},
        {"this flow's block", std::pair(protocol::SolutionFlowScopeKind::section, own), 1},
        {"this flow's block, its id in capitals",
         std::pair(protocol::SolutionFlowScopeKind::section, own.toUpper()), 1},
        {"another section's block",
         std::pair(protocol::SolutionFlowScopeKind::section,
                   QUuid::createUuid().toString(QUuid::WithoutBraces)),
         2},
        {"a problem's block of the same reference",
         std::pair(protocol::SolutionFlowScopeKind::problem, own), 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The first row has no view yet. Later rows delete the previous one, so that two views
        // never work on the same node at once.
        if (view)
            delete view.data();
        flowOpenings.clear();
        // The transaction is the same for all rows. A draft left from the previous row would end
        // the wait below before this row's flow is saved.
        transaction->setSolutionFlowDrafts({});
        // A held block is followed by a line break of its own, because the document has to end
        // with one. It stands after the first line, behind the caret used below.
        delta::Json ops = delta::Json::array({{{"insert", "引言\n"}}});
        if (row.held) {
            ops.push_back({{"insert", solution_flow::SolutionFlowBlockEmbed::fromScope(
                                          row.held->first, row.held->second)}});
            ops.push_back({{"insert", "\n"}});
        }
        node->introBody = QString::fromStdString(ops.dump());
        mount(node);
        // Counts by the type of the embed and not by its value, so that blocks with another scope
        // or other letter case are counted too.
        const auto blocks = [&] {
            int count = 0;
            for (const delta::Op &op : controller()->document().ops())
                if (op.isEmbed() && rich_text::openEmbed(op.embed.get()).type ==
                                        solution_flow::SolutionFlowBlockEmbed::type)
                    ++count;
            return count;
        };
        ASSERT_EQ(blocks(), row.held ? 1 : 0);
        flowAnswer = std::make_shared<protocol::SolutionFlow>();
        flowAnswer->scopeKind = protocol::SolutionFlowScopeKind::section;
        flowAnswer->scopeRefId = own;
        controller()->updateSelection(rich_text::TextSelection::collapsed(1));
        auto *flowButton = qobject_cast<QAbstractButton *>(
            view->toolbar()->control(QStringLiteral("solutionFlow")));
        ASSERT_NE(flowButton, nullptr);
        flowButton->click();
        // Waits for the saved draft and not for a block, since in some rows no block is to be
        // inserted.
        ASSERT_TRUE(
            test_support::waitUntil([&] { return transaction->solutionFlowDrafts().size() == 1; }));
        test_support::drainEvents();
        EXPECT_EQ(flowOpenings.size(), 1);
        EXPECT_EQ(blocks(), row.blocksAfter);
        // The held block stands after the first line, so if one was inserted at the caret, the
        // first embed found is the new one. The caret at 1 splits "引言" into "引", a line break, the
        // block, a line break and "言": the block is at 2 and the caret after it at 3.
        if (row.blocksAfter > (row.held ? 1 : 0)) {
            qsizetype offset = 0;
            for (const delta::Op &op : controller()->document().ops()) {
                if (op.isEmbed())
                    break;
                offset += op.length();
            }
            EXPECT_EQ(offset, 2) << "at the caret, on a line of its own";
            EXPECT_EQ(controller()->selection(), rich_text::TextSelection::collapsed(3));
        }
    }
}

// The section's flow block shows the draft's warnings; a line opens the flow editor at the
// warning's place, editing the flow without inserting another block.
TEST_F(SectionEditorTest, AFlowBlocksWarningLineOpensTheFlowEditorAtItsPlace) {
    // The id is needed for the block in the introduction before the node exists, so it is chosen
    // first and given to the node afterwards.
    const QUuid nodeId = QUuid::createUuid();
    const QString scope = nodeId.toString(QUuid::WithoutBraces);
    const auto block = solution_flow::SolutionFlowBlockEmbed::fromScope(
        protocol::SolutionFlowScopeKind::section, scope);
    delta::Delta intro;
    intro.insert(QStringLiteral("引言\n"));
    intro.insertEmbed(block);
    intro.insert(QStringLiteral("\n"));
    auto node = section(QStringLiteral("脉络"), {}, QString::fromStdString(intro.toJsonText()));
    node->id = nodeId;
    auto draft = std::make_shared<protocol::SolutionFlow>();
    draft->id = QUuid::createUuid();
    draft->scopeKind = protocol::SolutionFlowScopeKind::section;
    draft->scopeRefId = scope;
    // A segment with nothing but its type and its step key is enough for the validation to give a
    // warning with a place in the flow.
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->type = protocol::SolutionSegmentType::logical;
    segment->stepKey = QStringLiteral("s1");
    draft->segments.append(segment);
    transaction->setSolutionFlowDrafts({draft});
    mount(node);
    // The card looks for the draft in the transaction of the current session, which is pushed
    // after the view is mounted. Its warnings can therefore come later than the card itself, and
    // the wait below covers both.
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = transaction;
    session->node = node;
    root->notifier(node_editing::nodeEditSessionStackProvider).push(session);

    solution_flow::SolutionFlowPreview *card = nullptr;
    // The card is looked up again at each turn, so a card that was rebuilt meanwhile is not held
    // on to.
    ASSERT_TRUE(test_support::waitUntil([&] {
        card = view->editor()->findChild<solution_flow::SolutionFlowPreview *>();
        return card && !card->warningLines().isEmpty();
    }));
    ASSERT_TRUE(card->resolved().validation);
    // A copy, so that the comparison after the click doesn't depend on the card still being there.
    // The first warning belongs to the first line, the one clicked below.
    const app::IssueLocation place = card->resolved().validation->warnings.front().location;
    ASSERT_TRUE(place.segmentId);
    const auto blocks = [&] {
        int count = 0;
        for (const delta::Op &op : controller()->document().ops())
            count += op.isEmbed() && op.embed.get() == block ? 1 : 0;
        return count;
    };
    ASSERT_EQ(blocks(), 1);
    QTest::mouseClick(card->warningLines().front(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return flowOpenings.size() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(flowOpenings[0].scopeKind, protocol::SolutionFlowScopeKind::section);
    EXPECT_EQ(flowOpenings[0].scopeRefId, scope);
    ASSERT_NE(flowOpenings[0].flow, nullptr);
    EXPECT_EQ(flowOpenings[0].flow->id, draft->id);
    // Segment, step and field are passed on separately, and each must arrive as the warning gave
    // it.
    EXPECT_EQ(flowOpenings[0].initialSegmentId, place.segmentId);
    EXPECT_EQ(flowOpenings[0].initialStepKey, place.stepKey);
    EXPECT_EQ(flowOpenings[0].initialField, place.field);
    EXPECT_EQ(blocks(), 1) << "no second block";
}

TEST_F(SectionEditorTest, PendingFocusWaitsForAnActiveEditorAndAFlowSequenceOpensOnce) {
    const auto node = section(QStringLiteral("聚焦"));
    node_editing::SolutionFlowFocusContext flowFocus;
    flowFocus.stepKey = QStringLiteral("s1");
    flowFocus.field = QStringLiteral("narrative");
    // `flowFocus` is set only on request. Without it, a pending focus is acknowledged and opens no
    // flow editor.
    const auto request = [&](int sequence, bool withFlow) {
        PendingNodeProblemAndFlowFocus pending;
        pending.sequence = sequence;
        if (withFlow)
            pending.flowFocus = flowFocus;
        return pending;
    };
    // Inactive from the first build on, so the request given along with the inputs must not be
    // taken during mounting either.
    mount(node, [&](SectionEditorInputs &inputs) {
        inputs.active = false;
        inputs.pendingFocus = request(1, false);
    });
    // Changes the two inputs the steps are about and keeps all others, as an owner that rebuilds
    // the view would.
    const auto give = [&](bool active, std::optional<PendingNodeProblemAndFlowFocus> pending) {
        SectionEditorInputs inputs = view->inputs();
        inputs.active = active;
        inputs.pendingFocus = pending;
        view->setInputs(std::move(inputs));
        test_support::drainEvents();
    };
    EXPECT_TRUE(consumed.isEmpty()) << "an inactive editor leaves it alone";

    // `consumed` and `openings` are totals since the start of the test, so a step in which nothing
    // may happen repeats the values of the step before.
    struct Step {
        const char *name;
        bool active;
        std::optional<PendingNodeProblemAndFlowFocus> pending;
        QList<int> consumed;
        int openings;
    };
    // Sequence 2 arrives while the editor is inactive and is kept until it is active, when it
    // opens the flow once. Giving it again does nothing, even after a change of `active`. What
    // counts is the sequence and not the content: 3 has the same flow focus as 2 and opens the
    // flow again.
    const Step steps[] = {
        {"active: acknowledged", true, request(1, false), {1}, 0},
        {"inactive with a flow focus", false, request(2, true), {1}, 0},
        {"active: the flow opens", true, request(2, true), {1, 2}, 1},
        {"handled sequence again", false, request(2, true), {1, 2}, 1},
        {"handled sequence, active again", true, request(2, true), {1, 2}, 1},
        {"a new sequence of the same flow", true, request(3, true), {1, 2, 3}, 2},
    };
    for (const Step &step : steps) {
        give(step.active, step.pending);
        EXPECT_EQ(consumed, step.consumed) << step.name;
        EXPECT_EQ(flowOpenings.size(), step.openings) << step.name;
    }
    EXPECT_EQ(flowOpenings.last().initialStepKey, std::optional(QStringLiteral("s1")));
    EXPECT_EQ(flowOpenings.last().initialField, std::optional(QStringLiteral("narrative")));
    // These openings end without a flow, as `flowAnswer` is null, and so leave no block in the
    // text.
    EXPECT_EQ(controller()->document().plainText(), QStringLiteral("\n"));
}

TEST_F(SectionWithChildTest, TheFlowEditorsNodePreviewShowsTheNodeWithItsEditButton) {
    mount(node);
    qobject_cast<QAbstractButton *>(view->toolbar()->control(QStringLiteral("solutionFlow")))
        ->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return flowOpenings.size() == 1; }));
    ASSERT_TRUE(flowOpenings[0].previewNode);
    // Calls the function the body handed over, as the flow editor does when the author opens a
    // node there.
    flowOpenings[0].previewNode(child);
    node_content::EmbeddedNodeEditButton *edit = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        // The preview opens outside the section editor, so the whole window is searched.
        edit = window->findChild<node_content::EmbeddedNodeEditButton *>();
        return edit != nullptr;
    }));
    bool titled = false;
    for (const QLabel *label : window->findChildren<QLabel *>())
        titled |= label->isVisible() && label->text().contains(QStringLiteral("子节点"));
    EXPECT_TRUE(titled);
}

// The section editor inside the node editor page: what the body does reaches the saved node.
class SectionPageTest : public SectionEditorTest {};

TEST_F(SectionPageTest, MediaInsertedInTheBodyAreSavedWithTheNode) {
    auto node = nodeNamed(QStringLiteral("保存"), ServerNodeKind::section);
    // An entry that is already stored, so that the saved list shows whether the new one is added
    // behind it or replaces it.
    node->introBodyCosIndexes = SectionMediaList{entry("stored")};
    open(argsFor(node));
    SectionEditorBody *body = page()->sectionBranch()->body();
    ASSERT_NE(body, nullptr);
    pick(QStringLiteral("shot.png"));
    // Gives the insertion a definite place: the page's text has not been focused yet.
    page()->sectionController()->updateSelection(rich_text::TextSelection::collapsed(0));
    body->insertSectionImage(page()->sectionController());
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return root->read(node_editing::pendingMediaProvider).size() == 1; }));
    test_support::drainEvents();
    // The id is made during the insertion, so the test takes it from the store to look for it in
    // the saved node.
    const QString embedId = root->read(node_editing::pendingMediaProvider).keys().first();
    page()->saveButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return completed; }));
    ASSERT_EQ(saves.size(), 1);
    const auto &saved = saves.first().node;
    ASSERT_TRUE(saved->introBodyCosIndexes.has_value());
    // The saved node must have both halves: the entry in the media list and the embed in the text
    // that refers to it. With one of them missing, the image could not be found when the node is
    // opened again.
    EXPECT_EQ(keysOf(*saved->introBodyCosIndexes), (QStringList{"stored", embedId}));
    EXPECT_TRUE(saved->introBody.value_or(QString()).contains(embedId));
}

// ---- Focus and overlay ---------------------------------------------------------------------

class SectionBridgeTest : public SectionEditorTest {
protected:
    void SetUp() override {
        // Added before the base SetUp, like the other overrides. The provider gets a pointer to
        // the member, so the bridge stays the fixture's; it is still there when TearDown deletes
        // the view.
        extraOverrides.push_back(node_editor::nodeEditorOverlayBridgeProvider.overrideWithValue(
            QPointer<node_editor::NodeEditorOverlayBridge>(&bridge)));
        SectionEditorTest::SetUp();
    }
    node_editor::NodeEditorOverlayBridge bridge;
};

TEST_F(SectionBridgeTest, RegistersItsBindingReportsFocusAndDocksTheChildList) {
    // The session has to exist before the view is mounted, because the view registers under the
    // session id in its inputs.
    bridge.ensureSession(false, QStringLiteral("session-1"));
    // The focus scope lives while someone watches it.
    const state::Subscription scopeWatch =
        root->listen(tools::activeScopeProvider, [](auto *, auto &) {});
    mount(section(QStringLiteral("桥")),
          [&](SectionEditorInputs &inputs) { inputs.bridge = &bridge; });
    const auto session = bridge.sessionById(QStringLiteral("session-1"));
    const auto binding = session->bindingFor(tools::AppFocusScope::sectionEditor);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->controller.data(), controller());
    EXPECT_EQ(binding->editorKey.data(), view->editor());
    ASSERT_NE(session->secondaryOverlayBuilder, nullptr);

    textEdit()->setFocus();
    test_support::drainEvents();
    EXPECT_EQ(bridge.focusedScope(), tools::AppFocusScope::sectionEditor);
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::sectionEditor);

    // `block` is the size the overlay reports for the child list, and `height` the height expected
    // of the placeholder left in its place.
    struct Case {
        std::optional<QRectF> block;
        int height;
    };
    // A height of 0 and no size at all both give 1, so the placeholder never shrinks to nothing;
    // 57 is taken as it is.
    const Case cases[] = {
        {QRectF(0, 0, 300, 0), 1}, {std::nullopt, 1}, {QRectF(0, 0, 300, 57), 57}};
    for (const Case &row : cases) {
        // The metrics and the docked flag are both set before the listeners are told, so the view
        // rebuilds from the finished state.
        bridge.applyResolvedLayoutMetrics(std::nullopt, row.block, QStringLiteral("session-1"),
                                          std::nullopt);
        bridge.updateSecondaryDocked(QStringLiteral("session-1"), true);
        bridge.notifyListeners();
        test_support::drainEvents();
        // While docked, the list is shown by the overlay, and the view must not keep a second one
        // of its own.
        EXPECT_EQ(view->childList(), nullptr);
        auto *placeholder =
            view->childArea()->findChild<QWidget *>(QStringLiteral("dockedSecondaryPlaceholder"));
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->height(), row.height);
    }
    bridge.updateSecondaryDocked(QStringLiteral("session-1"), false);
    bridge.notifyListeners();
    test_support::drainEvents();
    EXPECT_NE(view->childList(), nullptr) << "undocked: inline again";

    // Inactive: the focus goes and the scope with it.
    SectionEditorInputs inputs = view->inputs();
    inputs.active = false;
    view->setInputs(inputs);
    test_support::drainEvents();
    EXPECT_FALSE(textEdit()->hasFocus());
    EXPECT_EQ(root->read(tools::activeScopeProvider).scope, tools::AppFocusScope::none);

    // Deleting the view takes back both registrations, or the session would keep a builder that
    // refers to a deleted widget. The session itself stays, as the bridge owns it.
    delete view.data();
    test_support::drainEvents();
    const auto after = bridge.sessionById(QStringLiteral("session-1"));
    EXPECT_EQ(after->bindingFor(tools::AppFocusScope::sectionEditor), nullptr);
    EXPECT_EQ(after->secondaryOverlayBuilder, nullptr);
}

// The registrations wait for the frame; a bridge that goes before they run leaves them nothing
// to touch.
TEST_F(SectionEditorTest, RegistrationsQueuedBeforeTheBridgeWentDoNothing) {
    // Made with new because the test deletes it in the middle, ahead of the view that uses it.
    auto *bridge = new node_editor::NodeEditorOverlayBridge();
    for (const QString &id : {QStringLiteral("session-1"), QStringLiteral("session-2")})
        bridge->ensureSession(false, id);
    mount(section(QStringLiteral("桥")),
          [&](SectionEditorInputs &inputs) { inputs.bridge = bridge; });
    ASSERT_NE(bridge->sessionById(QStringLiteral("session-1"))
                  ->bindingFor(tools::AppFocusScope::sectionEditor),
              nullptr);

    // Another session queues both registrations again; the bridge goes before the frame ends.
    SectionEditorInputs inputs = view->inputs();
    // Changing the session makes the view register anew under the other id. No events are run
    // between this and the deletion of the bridge, since that would let the queued registrations
    // finish first.
    inputs.sessionId = QStringLiteral("session-2");
    view->setInputs(inputs);
    EXPECT_EQ(bridge->sessionById(QStringLiteral("session-2"))
                  ->bindingFor(tools::AppFocusScope::sectionEditor),
              nullptr)
        << "not yet registered";
    delete bridge;
    test_support::drainEvents();
    // The pointer in the inputs follows the life of the bridge and turns null by itself, which is
    // what the queued registrations have to look at when they run.
    EXPECT_EQ(view->inputs().bridge, nullptr);

    // The editor goes on without one.
    textEdit()->setFocus();
    QTest::keyClicks(textEdit(), QStringLiteral("ok"));
    test_support::drainEvents();
    EXPECT_TRUE(controller()->document().plainText().startsWith(QStringLiteral("ok")));
}

// ---- Gallery -------------------------------------------------------------------------------

class SectionEditorGallery : public SectionWithChildTest {
protected:
    // A picture the fake server hands out at the signed URL.
    static QByteArray graph() {
        // A new QImage has undefined contents, so the gradient has to cover the whole rectangle.
        QImage picture(240, 120, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient ground(0, 0, 240, 120);
        ground.setColorAt(0, QColor("#38bdf8"));
        ground.setColorAt(1, QColor("#6366f1"));
        painter.fillRect(picture.rect(), ground);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawLine(10, 110, 120, 20);
        painter.drawLine(120, 20, 230, 110);
        // Ends the painting before the picture is read for saving.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format has to be named, as a buffer has no file name to take it from.
        picture.save(&buffer, "PNG");
        return bytes;
    }

    void SetUp() override {
        SectionWithChildTest::SetUp();
        server.replyOnPath("/signed/graph.png", {.body = graph(), .contentType = "image/png"});
        // Takes the place of the base fixture's answer and points to the fake server itself, so
        // that the image can really be loaded and painted.
        server.replyAlways("cos", "getSectionContentSignedUrl",
                           {.body = "\"" + server.url().toUtf8() + "signed/graph.png?sig=1\""});
        node->title = QStringLiteral("二次函数的图像与性质");
        delta::Delta intro;
        intro.insert(QStringLiteral("二次函数 "));
        // The value of "custom" is JSON text inside a string, not a nested object, hence the raw
        // string literal.
        intro.insertEmbed({{"custom", R"({"math":"y=ax^2+bx+c"})"}});
        intro.insert(QStringLiteral(" 的图像是一条抛物线，开口方向由 a 的符号决定。"));
        intro.insertEmbed(authorTodo(QStringLiteral("g1"), QStringLiteral("补充顶点式推导")));
        intro.insert(QStringLiteral("\n"));
        intro.insertEmbed(
            {{"image",
              rich_content::buildCosReference(node->id, QStringLiteral("graph")).toStdString()}});
        intro.insert(QStringLiteral("\n"));
        intro.insertEmbed(node_content::NodesBlockEmbed::fromNode(*child));
        intro.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            protocol::SolutionFlowScopeKind::section, node->id.toString(QUuid::WithoutBraces)));
        intro.insert(QStringLiteral("\n"));
        node->introBody = QString::fromStdString(intro.toJsonText());
        // The key is the one used in the image reference of the text, so the URL signed for this
        // entry is the one the image needs.
        node->introBodyCosIndexes = SectionMediaList{entry("graph")};
    }
};

TEST_F(SectionEditorGallery, WideAndNarrowWithEveryKindOfEmbedLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        for (const int width : {820, 560}) {
            // mount() makes a window only when there is none, so the old one goes first and a new
            // one is shown with this round's size and brightness.
            window.reset();
            showWindow(brightness, {width, 1100});
            mount(node);
            // Without a signed URL the picture can't be loaded, so this comes before anything is
            // rendered.
            ASSERT_TRUE(test_support::waitUntil([&] { return urls().value("graph").has_value(); }));
            // A pending video at the end of the text.
            pick(QStringLiteral("clip.mp4"));
            // The length counts the final line break, so one less is the last place where
            // something can be inserted.
            controller()->updateSelection(
                rich_text::TextSelection::collapsed(controller()->length() - 1));
            view->insertSectionVideo(controller());
            ASSERT_TRUE(test_support::waitUntil([&] { return media->size() == 2; }));
            test_support::drainEvents();
            // 820 and 560 lie on the two sides of the switch at 600.
            EXPECT_EQ(view->isSideBySide(), width >= 600);
            EXPECT_NE(view->childList(), nullptr);
            renderGallery(QStringLiteral("section_editor_%1").arg(width >= 600 ? "wide" : "narrow"),
                          brightness);
            delete view.data();
            // The store belongs to the root and not to the view, so the upload would still be
            // there in the next round. The view is deleted first, so it doesn't take the removal
            // for a confirmed upload and start signing.
            pendingMedia().remove(root->read(node_editing::pendingMediaProvider).keys().first());
            router->go(QStringLiteral("/"));
            test_support::drainEvents();
        }
    }
}

}  // namespace
}  // namespace node_edit_page_test
