// Node references in rich text: the payload and its plain text, how a reference finds its node
// (the mind map's index, the open transactions, an upper-case id, the placeholder), the edit
// button through a faked node editor, and the write-back into an open transaction or into the
// mind map through the seam.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/layout.h"
#include "preview_fixture.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

namespace node_content_test {
namespace {

using node_content::NodeEmbedResolver;
using node_content::NodesBlockEmbed;
using node_content::NodesEmbedBuilder;
using node_editing::NodeEditTransaction;

// The id comes from the name, so two calls with one name give two objects with the same id. The
// write-back tests use this to make a saved version of a node beside the one being referenced.
std::shared_ptr<protocol::ServerNode> named(const QString &name) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = idOf(name);
    node->title = name;
    return node;
}

TEST(NodesBlockEmbed, ThePayloadCarriesIdAndTitleAndReadsBack) {
    const auto node = named("子节点");
    const delta::Json insert = NodesBlockEmbed::fromNode(*node);
    const rich_text::EmbedValue opened = rich_text::openEmbed(insert);
    EXPECT_EQ(opened.type, "nodes");
    // The payload is a JSON text inside the embed and not an object. The comparison is on the
    // whole text, so the order of its fields, id before title, is fixed too.
    EXPECT_EQ(opened.data.get<std::string>(),
              R"({"id":")" + idText("子节点").toStdString() + R"(","title":"子节点"})");
    const delta::Json data =
        NodesBlockEmbed{QString::fromStdString(opened.data.get<std::string>())}.nodeData();
    EXPECT_EQ(data["title"], "子节点");
    // An unreadable payload gives empty data instead of an exception.
    EXPECT_TRUE(NodesBlockEmbed{"not json"}.nodeData().empty());
}

TEST(NodesBlockEmbed, ThePlainTextIsTheTitleInBrackets) {
    // The builder gets no index, host, transaction or container: the plain text comes from the
    // payload alone, and the id "x" need not lead to a node.
    const NodesEmbedBuilder builder(nullptr, nullptr, previewArgsFor(nullptr), nullptr, {});
    const QString delta = R"([{"insert":"A\n"}])";
    // The title is trimmed, so " A " gives "[A]", but a title stored as a delta is put in the
    // brackets as it stands. A title that is blank, missing or not a string falls back to the
    // general word, as does a payload that is not JSON.
    const struct {
        const char *name;
        delta::Json data;
        QString expected;
    } cases[] = {
        {"a title", R"({"id":"x","title":" A "})", "[A]"},
        {"a title delta, unchanged",
         delta::Json{{"id", "x"}, {"title", delta.toStdString()}}.dump(), "[" + delta + "]"},
        {"a blank title", R"({"id":"x","title":"  "})", "[节点]"},
        {"a title that is no text", R"({"id":"x","title":3})", "[节点]"},
        {"no title", R"({"id":"x"})", "[节点]"},
        {"no JSON", "{oops", "[节点]"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(builder.toPlainText({"nodes", row.data}), row.expected);
    }
}

class NodeResolution : public PreviewFixture {};

TEST_F(NodeResolution, AReferenceFindsItsNodeInTheIndexThenAlongTheTransactions) {
    auto host = named("host");
    auto inMap = named("inMap");
    // The host lists the node as its child and the index holds both, so this one can be found
    // without a transaction.
    host->childrenIds = {inMap->id};
    const auto index = std::make_shared<const mindmap::MindmapIndex>(
        mindmap::MindmapIndex::Args{.nodes = mindmap::NodeList{host, inMap}});
    auto outer =
        std::make_shared<NodeEditTransaction>(QList<node_editing::ConstNodePtr>{named("initial")});
    outer->addChildLink(host, named("linkedOuter"), 1);
    // The inner transaction, the one handed to the resolver, is empty itself. Whatever is found in
    // `outer` was reached by going up from child to parent.
    auto inner = std::make_shared<NodeEditTransaction>(QList<node_editing::ConstNodePtr>{}, outer);
    // This transaction has no parent, so with the session in use nothing linked in `outer` can be
    // reached.
    auto sessionTransaction = std::make_shared<NodeEditTransaction>();
    sessionTransaction->addChildLink(host, named("linkedInSession"), 1);
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = sessionTransaction;
    session->node = host;

    const NodeEmbedResolver resolver;
    // The id is compared as a UUID and not as text, hence the upper-case row. The row for
    // "linkedOuter" with the session expects the placeholder, because the session's transaction
    // takes the place of the given one and is not searched in addition to it.
    const struct {
        const char *name;
        QString id;
        bool withSession;
        QString expected;  // empty: the placeholder
    } cases[] = {
        {"the index's child of the host", idText("inMap"), false, "inMap"},
        {"an id in upper case", idText("inMap").toUpper(), false, "inMap"},
        {"a parent transaction's link", idText("linkedOuter"), false, "linkedOuter"},
        {"a parent transaction's initial child", idText("initial"), false, "initial"},
        {"the session's transaction first", idText("linkedInSession"), true, "linkedInSession"},
        {"the session replaces the given transaction", idText("linkedOuter"), true, ""},
        {"nowhere", idText("nowhere"), false, ""},
        {"no UUID", "not-an-id", false, ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const auto found =
            resolver.resolve(row.id, inner, index, row.withSession ? session : nullptr, host);
        // A reference that leads nowhere still gives a node, so the failing rows check the
        // placeholder's fields and not a null pointer.
        ASSERT_TRUE(found);
        if (row.expected.isEmpty()) {
            EXPECT_EQ(found->title, "节点不存在或已被删除");
            EXPECT_EQ(found->kind, protocol::ServerNodeKind::problem);
            EXPECT_TRUE(found->problems.isEmpty());
            EXPECT_TRUE(found->childrenIds.isEmpty());
            // The placeholder gets a fresh random id, as the text asked for need not be a UUID at
            // all ("not-an-id").
            EXPECT_EQ(found->id.version(), QUuid::Random);
        } else {
            EXPECT_EQ(found->title, row.expected);
        }
    }
}

// The edit button with a node editor that saves at once and records how it was opened.
class EditButtonTest : public PreviewFixture {
protected:
    struct Opened {
        node_editing::ContentInitArgsPtr args;
        std::optional<node_content::NodeEditRequest> request;
    };

    // Has to run before press(), which attaches whatever `root` is at that moment. Without an
    // edited transaction the faked editor hands back the one from the request, which is null when
    // the button was made without a session.
    void useEditor(node_editing::ConstNodePtr saved,
                   std::shared_ptr<NodeEditTransaction> editedTransaction = nullptr) {
        // The override lives in a child container that takes the place of `root`, so the container
        // from before stays unchanged.
        root = root->child({node_content::openNodeEditorProvider.overrideWithValue(
            [this, saved, editedTransaction](
                node_editing::ContentInitArgsPtr args, QWidget *,
                node_content::NodeSaveCallback onSave,
                std::optional<node_content::NodeEditRequest> request) -> QCoro::Task<void> {
                // The opening is recorded before the save, and the save's own task is returned, so
                // awaiting the editor also waits for the write-back.
                opened.push_back({args, request});
                auto transaction = editedTransaction ? editedTransaction : request->transaction;
                return onSave(std::const_pointer_cast<protocol::ServerNode>(saved), transaction);
            })});
    }

    // Awaits edit() directly instead of sending a click, so the write-back is complete when this
    // returns. The button sits in a window with the container attached, since it has no parent of
    // its own.
    void press(node_content::EmbeddedNodeEditButton &button) {
        QWidget window;
        state::Container::attach(&window, root);
        button.setParent(&window);
        test_support::awaitTask(button.edit());
        // The callers keep the button on their stack. A QWidget deletes its children, so the
        // button must leave the window before the window is destroyed here.
        button.setParent(nullptr);
    }

    QList<Opened> opened;
};

TEST_F(EditButtonTest, ANodeLinkedInTheOpenEditingIsWrittenIntoItsTransactionOnly) {
    auto host = named("host");
    auto linked = named("linked");
    auto parentTransaction = std::make_shared<NodeEditTransaction>();
    // The link has index 2, so the later checks can tell a replaced child from one that was
    // removed and added at another place.
    parentTransaction->addChildLink(host, linked, 2);
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = parentTransaction;
    session->node = host;
    // Pushed before the listener is added, so that `stackChanges` counts only what the button
    // causes.
    root->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    int stackChanges = 0;
    auto stackWatch = root->listen(node_editing::nodeEditSessionStackProvider,
                                   [&](auto, auto &) { ++stackChanges; });

    // The same id as `linked` but another object with a new title: what the editor would give back
    // after a save.
    auto saved = named("linked");
    saved->title = "改过的子节点";
    auto edited = std::make_shared<NodeEditTransaction>();
    edited->addChildLink(saved, named("grandchild"), 1);
    useEditor(saved, edited);
    const auto args = previewArgsFor(linked);
    node_content::EmbeddedNodeEditButton button(args, session, nullptr, linked);
    press(button);

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].args->node, linked);
    EXPECT_NE(opened[0].args, args) << "a copy for the editor";
    ASSERT_TRUE(opened[0].request);
    ASSERT_TRUE(opened[0].request->transaction);
    // The editor works in a transaction of its own below the session's one, so its links reach the
    // session only through the write-back.
    EXPECT_EQ(opened[0].request->transaction->parentTransaction(), parentTransaction);
    EXPECT_FALSE(opened[0].request->parentNode);
    EXPECT_FALSE(opened[0].request->initialChildNodes.has_value());

    const auto links = parentTransaction->childLinks();
    ASSERT_EQ(links.size(), 2) << "the child's link merged in";
    // The saved object has replaced the old child in its link, with index and parent as before.
    // The grandchild's link from the editor's transaction follows it.
    EXPECT_EQ(links[0].child, saved);
    EXPECT_EQ(links[0].index, 2);
    EXPECT_EQ(links[0].parent, host);
    EXPECT_EQ(links[1].child->title, "grandchild");
    EXPECT_TRUE(writing->writes.isEmpty()) << "nothing reaches the mind map yet";
    EXPECT_EQ(stackChanges, 1) << "the stack republished, so the references resolve again";
}

TEST_F(EditButtonTest, ANodeOfTheMindMapIsWrittenIntoItThroughTheSeam) {
    // The expected writes are the same in both rows: a session whose transaction does not link the
    // node does not take the write.
    const struct {
        const char *name;
        bool withSession;
        QStringList expected;
    } cases[] = {
        {"no session, no transaction",
         false,
         {"editContent:改过", "applyChildLinks:1",
          "upsertSolutionFlowsForNode:1:" + idText("inMap")}},
        {"a session that does not link it",
         true,
         {"editContent:改过", "applyChildLinks:1",
          "upsertSolutionFlowsForNode:1:" + idText("inMap")}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so the records of the row before must go first.
        writing->writes.clear();
        opened.clear();
        auto referenced = named("inMap");
        auto saved = named("inMap");
        saved->title = "改过";
        auto edited = std::make_shared<NodeEditTransaction>();
        edited->addChildLink(saved, named("new child"), 1);
        auto flow = std::make_shared<protocol::SolutionFlow>();
        flow->scopeKind = protocol::SolutionFlowScopeKind::section;
        // The draft is scoped to the edited node itself, and the id at the end of the expected
        // upsert entry is that node's.
        flow->scopeRefId = idText("inMap");
        edited->setSolutionFlowDrafts({flow});
        node_editing::SessionPtr session;
        if (row.withSession) {
            auto context = std::make_shared<node_editing::NodeEditSessionContext>();
            // An empty transaction: the session is there, but it has no link to the referenced
            // node.
            context->transaction = std::make_shared<NodeEditTransaction>();
            context->node = named("host");
            session = context;
        }
        // useEditor nests a new container inside `root`. Restoring the old one after the press
        // lets each row override the original container and not the one from the row before.
        const auto before = root;
        useEditor(saved, edited);
        node_content::EmbeddedNodeEditButton button(previewArgsFor(referenced), session, nullptr,
                                                    referenced);
        press(button);
        root = before;
        ASSERT_EQ(opened.size(), 1);
        // The request carries a transaction only when a session is open.
        EXPECT_EQ(bool(opened[0].request->transaction), row.withSession);
        // The list is compared in order: first the node's content, then the child links, then the
        // flows.
        EXPECT_EQ(writing->writes, row.expected);
    }
}

// useEditor is not called, so the provider has no override. The press must still finish without an
// exception, and the log has to name the provider.
TEST_F(EditButtonTest, WithoutANodeEditorThePressIsLoggedAndNothingWritten) {
    auto referenced = named("inMap");
    node_content::EmbeddedNodeEditButton button(previewArgsFor(referenced), nullptr, nullptr,
                                                referenced);
    press(button);
    EXPECT_TRUE(writing->writes.isEmpty());
    ASSERT_FALSE(logLines.isEmpty());
    EXPECT_TRUE(logLines.front().contains("openNodeEditorProvider"))
        << logLines.front().toStdString();
}

TEST_F(EditButtonTest, TheSavedNodeShowsInTheOpenPreview) {
    auto referenced = named("inMap");
    const auto args = previewArgsFor(referenced);
    // The preview is opened first, in the original container. useEditor then puts a child
    // container in place of `root`, and the last read goes through that child and finds the new
    // title.
    const auto &preview = openPreview(args);
    ASSERT_TRUE(preview.hasData());
    auto saved = named("inMap");
    saved->title = "预览里的新标题";
    useEditor(saved);
    node_content::EmbeddedNodeEditButton button(args, nullptr, nullptr, referenced);
    press(button);
    EXPECT_EQ(root->read(node_content::previewContentProvider(args)).value()->title,
              "预览里的新标题");
}

// The chip in a section's body follows the host's session: a write-back into the open
// transaction shows the new title once the stack is republished.
TEST_F(NodeResolution, TheChipResolvesAgainWhenTheSessionStackChanges) {
    auto host = named("host");
    auto linked = named("linked");
    auto transaction = std::make_shared<NodeEditTransaction>();
    transaction->addChildLink(host, linked, 1);
    auto session = std::make_shared<node_editing::NodeEditSessionContext>();
    session->transaction = transaction;
    session->node = host;
    root->notifier(node_editing::nodeEditSessionStackProvider).push(session);

    QWidget window;
    state::Container::attach(&window, root);
    auto *layout = new QVBoxLayout(&window);
    rich_text::Controller controller(
        delta::Delta().insertEmbed(NodesBlockEmbed::fromNode(*linked)).insert("\n"));
    controller.setReadOnly(true);
    // Neither an index nor a transaction is given, so the linked node can only be found through
    // the session on the stack.
    auto builder =
        std::make_shared<NodesEmbedBuilder>(nullptr, host, previewArgsFor(host), nullptr, root);
    auto *editor = node_content::makePreviewEditor(&controller, {builder}, &window);
    layout->addWidget(editor);
    window.resize(500, 200);
    window.show();
    // The chip is looked for only after the pending events have run, and this is repeated after
    // each step that changes the stack or opens a page.
    test_support::drainEvents();
    // Anything but exactly one chip gives "-", so an old chip left beside its replacement fails
    // the title checks as well.
    const auto chipTitle = [&] {
        const auto chips = window.findChildren<node_content::NodePreviewChip *>();
        return chips.size() == 1 ? chips.front()->args()->node->title : QString("-");
    };
    EXPECT_EQ(chipTitle(), "linked");

    auto saved = named("linked");
    saved->title = "新标题";
    // Changes the transaction inside the session that was already pushed. refreshTop then
    // republishes the stack, which makes the chip look the node up again.
    transaction->updateChild(*linked, saved);
    root->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    test_support::drainEvents();
    EXPECT_EQ(chipTitle(), "新标题");

    // Pressed, the chip opens the node's preview with the edit button in its header.
    const auto editButtons = [&] {
        // Without an open page the result is -1, which keeps "no preview opened" apart from 0, a
        // preview without the edit button.
        const auto pages = window.findChildren<node_content::PreviewNodePage *>();
        return pages.isEmpty() ? -1
                               : int(pages.back()
                                         ->findChildren<node_content::EmbeddedNodeEditButton *>()
                                         .size());
    };
    QTest::mouseClick(window.findChild<node_content::NodePreviewChip *>()->button(),
                      Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(editButtons(), 1);
    // Closes this preview before the next press, so that the later count is about the page opened
    // from the placeholder.
    window.findChild<node_content::PreviewNodePage *>()->done();
    test_support::drainEvents();

    // Gone from the transactions, the reference shows the placeholder, which has nothing to edit.
    root->notifier(node_editing::nodeEditSessionStackProvider).popByNodeId(host->id);
    test_support::drainEvents();
    EXPECT_EQ(chipTitle(), "节点不存在或已被删除");
    QTest::mouseClick(window.findChild<node_content::NodePreviewChip *>()->button(),
                      Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(editButtons(), 0);
}

TEST(NodesEmbedBuilder, APayloadWithoutATextIdShowsThePlaceholder) {
    auto host = named("host");
    auto child = named("child");
    // The child is reachable through the index only, and only by its id.
    host->childrenIds = {child->id};
    auto args = std::const_pointer_cast<node_editing::ContentInitArgs>(previewArgsFor(host));
    args->index = std::make_shared<const mindmap::MindmapIndex>(
        mindmap::MindmapIndex::Args{.nodes = mindmap::NodeList{host, child}});
    const NodesEmbedBuilder builder(args->index, host, args, nullptr, {});
    const QString id = idText("child");
    // The payload may be JSON text or already an object. A title alone is not enough:
    // {"title":"child"} names an existing node and still gives the placeholder, because the lookup
    // does not go by title.
    const struct {
        const char *name;
        delta::Json data;
        bool found;
    } cases[] = {
        {"a text id", delta::Json{{"id", id.toStdString()}}.dump(), true},
        {"an object payload", delta::Json{{"id", id.toStdString()}}, true},
        {"an id that is no text", R"({"id":5,"title":"child"})", false},
        {"no id", R"({"title":"child"})", false},
        {"no JSON", "][", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const auto resolved = builder.resolveFor({"nodes", row.data}, nullptr);
        EXPECT_EQ(resolved.found, row.found);
        EXPECT_EQ(resolved.args->node->title, row.found ? "child" : "节点不存在或已被删除");
        EXPECT_EQ(resolved.args->spectrumId, 7) << "the host's arguments, copied";
        // The host's own arguments must stay as they are, so the resolved node is put into a new
        // object.
        EXPECT_NE(resolved.args, args);
    }
}

TEST(NodePreviewChip, APressPreviewsFreshArgumentsWhenTheResolverGivesThem) {
    const auto stored = previewArgsFor(named("stored"));
    const auto fresh = previewArgsFor(named("fresh"));
    // The stored arguments are the fallback in three of the four rows: no resolver, a resolver
    // that returns null, and one that throws. The comparison is by pointer, so equal content in
    // another object would not pass.
    const struct {
        const char *name;
        node_content::FreshArgsResolver resolver;
        node_editing::ContentInitArgsPtr expected;
    } cases[] = {
        {"no resolver", {}, stored},
        {"fresh arguments", [&] { return fresh; }, fresh},
        {"nothing", [] { return node_editing::ContentInitArgsPtr(); }, stored},
        {"a failure",
         []() -> node_editing::ContentInitArgsPtr { throw std::runtime_error("gone"); }, stored},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        node_content::NodePreviewChip chip(stored, {}, row.resolver);
        EXPECT_EQ(chip.pressArgs(), row.expected);
    }
}

class NodePreviewChipPress : public PreviewFixture {};

TEST_F(NodePreviewChipPress, AThrowingResolverStillOpensThePreviewWithTheChipsOwnArguments) {
    const auto stored = previewArgsFor(named("stored"));
    QWidget window;
    state::Container::attach(&window, root);
    auto *column = new QVBoxLayout(&window);
    int suffixesBuilt = 0;
    auto *chip = new node_content::NodePreviewChip(
        stored,
        [&] {
            // Counts how often the suffix is built. After one press the count must be 1, so the
            // widgets are made for the preview that opens and not in advance for the chip.
            ++suffixesBuilt;
            return QList<QWidget *>{new QLabel("后缀")};
        },
        []() -> node_editing::ContentInitArgsPtr { throw std::runtime_error("gone"); });
    // Adding the chip to the layout makes the window its parent, and the window deletes it at the
    // end.
    column->addWidget(chip);
    window.resize(400, 300);
    window.show();
    test_support::drainEvents();

    QTest::mouseClick(chip->button(), Qt::LeftButton);
    test_support::drainEvents();
    const auto pages = window.findChildren<node_content::PreviewNodePage *>();
    ASSERT_EQ(pages.size(), 1);
    // The very same arguments object, though the resolver threw during the press: the exception
    // does not reach the event loop, and the page still opens.
    EXPECT_EQ(pages.front()->contentView()->args(), stored);
    EXPECT_EQ(suffixesBuilt, 1);
    EXPECT_NE(pages.front()->header()->findChild<QLabel *>(), nullptr)
        << "the header suffix reaches the preview's header";
}

TEST(NodePreviewChip, ALongTitleStaysOnOneLineAndEndsInAnEllipsis) {
    // The long titles repeat a phrase of five characters 20 times, so about 100 characters meet a
    // window 240 pixels wide. The delta row also puts an embed behind the text.
    const struct {
        const char *name;
        QString title;
        bool cut;
    } cases[] = {
        {"a short title", "短标题", false},
        {"a long title", QString("很长的标题").repeated(20), true},
        {"a long title delta with an embed",
         R"([{"insert":")" + QString("公式与文字").repeated(20) +
             R"("},{"insert":{"formula":"x^2"}},{"insert":"\n"}])",
         true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        auto node = named("n");
        node->title = row.title;
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *chip = new node_content::NodePreviewChip(previewArgsFor(node));
        column->addWidget(chip);
        // The stretch takes up the spare height, so a button taller than its size hint would come
        // from the title and not from the layout.
        column->addStretch(1);
        window.resize(240, 120);
        window.show();
        test_support::drainEvents();

        EXPECT_LE(chip->width(), 240);
        EXPECT_EQ(chip->button()->height(), chip->button()->sizeHint().height());
        const mindmap::TitleLayout line = chip->titleLayout();
        ASSERT_EQ(line.lines.size(), 1u);
        EXPECT_EQ(line.cut(), row.cut);
        ASSERT_FALSE(line.lines.front().pieces.empty());
        // The ellipsis must be the last piece exactly when the title was cut, so a short title
        // that ends in one fails too.
        EXPECT_EQ(line.lines.front().pieces.back().text == QStringLiteral("\u2026"), row.cut);
        // The ellipsis counts towards the width. Half a pixel is allowed because the widths are
        // fractional.
        EXPECT_LE(line.lines.front().width, line.width + 0.5);
    }
}

}  // namespace
}  // namespace node_content_test
