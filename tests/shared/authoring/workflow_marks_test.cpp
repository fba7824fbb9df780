/*
 * Drives workflow flags and remarks from a settings file up through providers to the widgets that
 * show them. The fixture builds both storages over one ini file in the test's temporary directory,
 * and tests seed or inspect that file's raw text with store() and stored(). makeRoot() hands the
 * same storages to a container, so a write from a notifier or a widget lands in the file the test
 * reads. Storage and notifier calls are tasks run to completion with awaitTask, while changes that
 * reach a widget or provider later are polled with waitUntil. The control tests add a themed
 * window attached to the container, and it has to go before the container does.
 */
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "services/core/app_log.h"
#include "shared/authoring/workflow/remark_input_field.h"
#include "shared/authoring/workflow/workflow_flag_storage.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"
#include "shared/authoring/workflow/workflow_marks.h"
#include "shared/authoring/workflow/workflow_remark_storage.h"
#include "support/await_task.h"
#include "support/temp_dir_fixture.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace edit_mindmap_test {
namespace {

using authoring::WorkflowFlagSet;
using authoring::WorkflowFlagStorage;
using authoring::WorkflowRemarkMap;
using authoring::WorkflowRemarkStorage;
using test_support::awaitTask;
using test_support::waitUntil;

// Each node exists in two forms that must stay in step: the QUuid passed to the calls, and the
// text without braces that the stored JSON is expected to hold.
const QUuid nodeA = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid nodeB = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"));
const QString idA = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString idB = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");

// Collects the log lines written while it lives.
class LogLines {
public:
    // The sink captures this object, so it has to stay where it was built. Setting a sink hands
    // back the earlier one, which the destructor puts back; nested collectors therefore have to
    // end in reverse order.
    LogLines()
        : previous_(app::setLogSink([this](const QString &line) { lines.append(line); })) {}
    ~LogLines() { app::setLogSink(previous_); }
    bool anyStartsWith(const QString &prefix) const {
        for (const QString &line : lines)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    // Declared before previous_, so the list already exists when the sink that appends to it is
    // installed.
    QStringList lines;

private:
    app::LogSink previous_;
};

class WorkflowMarksTest : public test_support::TempDirTest {
protected:
    QString iniPath() const { return path(QStringLiteral("prefs.ini")); }
    // The path is copied into the lambda, so an opener does not depend on the fixture. Each call
    // yields a separate QSettings over the same file, owned by the caller.
    app::PreferencesOpener opener() const {
        const QString file = iniPath();
        return [file] { return std::make_unique<QSettings>(file, QSettings::IniFormat); };
    }
    // The local QSettings writes its pending changes when it is destroyed on return, so the value
    // is in place before the code under test opens the file.
    void store(const QString &key, const QVariant &value) const {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue(key, value);
    }
    // Returning nothing for a missing key keeps it apart from a key that holds "[]" or "{}", a
    // difference several tests rely on.
    std::optional<QString> stored(const QString &key) const {
        QSettings settings(iniPath(), QSettings::IniFormat);
        if (!settings.contains(key))
            return std::nullopt;
        return settings.value(key).toString();
    }
    // Call this after SetUp has filled flags and remarks, because the overrides take the pointers
    // as they are at that moment.
    std::shared_ptr<state::Container> makeRoot() const {
        return state::Container::root(
            {authoring::workflowFlagStorageProvider.overrideWithValue(flags),
             authoring::workflowRemarkStorageProvider.overrideWithValue(remarks)});
    }

    // The base goes first because opener() works out the file path at once, not when the settings
    // are opened.
    void SetUp() override {
        test_support::TempDirTest::SetUp();
        flags = std::make_shared<const WorkflowFlagStorage>(opener());
        remarks = std::make_shared<const WorkflowRemarkStorage>(opener());
    }

    std::shared_ptr<const WorkflowFlagStorage> flags;
    std::shared_ptr<const WorkflowRemarkStorage> remarks;
};

// ---- Stores ------------------------------------------------------------------------------

TEST_F(WorkflowMarksTest, StoredFlagsReadAsTheirIdsOrAsEmpty) {
    // A row without a stored value leaves the key absent. The logged field tells a quiet empty
    // result from one that must be reported.
    struct Case {
        const char *name;
        std::optional<QVariant> stored;
        WorkflowFlagSet expected;
        bool logged;
    };
    // Absent, null and an empty array are ordinary ways of having no flags and stay quiet. A value
    // of the wrong shape reads as empty too, but with a log line. One bad element spoils the whole
    // list: a valid id followed by 7 gives no flags, not the one valid id.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}, false},
        {"null", QStringLiteral("null"), {}, false},
        {"empty array", QStringLiteral("[]"), {}, false},
        {"ids in order", QStringLiteral("[\"%1\",\"%2\"]").arg(idB, idA), {idB, idA}, false},
        {"not JSON", QStringLiteral("[oops"), {}, true},
        {"an object", QStringLiteral("{\"a\":1}"), {}, true},
        {"a number element", QStringLiteral("[\"%1\",7]").arg(idA), {}, true},
        {"not text", QVariant(QStringList{idA, idB}), {}, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The file is emptied for each row, otherwise the value of the row before would still be
        // found by a row that stores nothing.
        QSettings(iniPath(), QSettings::IniFormat).clear();
        if (row.stored)
            store(authoring::workflowFlagsKey(5), *row.stored);
        // Made anew for each row, so a line logged for one damaged value cannot satisfy the check
        // of the next.
        LogLines log;
        EXPECT_EQ(awaitTask(flags->getFlaggedNodeIds(5)), row.expected);
        // Matching by prefix pins the method that reports and leaves the wording of the error
        // free.
        EXPECT_EQ(log.anyStartsWith(QStringLiteral("WorkflowFlagStorage.getFlaggedNodeIds: ")),
                  row.logged)
            << log.lines.join(u'|').toStdString();
    }
}

TEST_F(WorkflowMarksTest, StoredRemarksReadAsTextsWithoutEmptyOnes) {
    struct Case {
        const char *name;
        std::optional<QVariant> stored;
        WorkflowRemarkMap expected;
        bool logged;
    };
    // The rules are looser than for flags. JSON of another shape, such as an array, reads as empty
    // without a log line, and a bad entry is dropped or converted by itself: the number 2.5
    // becomes the text "2.5", while null and "" vanish. Text that does not parse, or a value that
    // is not text, is still logged.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, {}, false},
        {"an array", QStringLiteral("[\"x\"]"), {}, false},
        {"null", QStringLiteral("null"), {}, false},
        {"texts, empty and null dropped",
         QStringLiteral("{\"%1\":\"再看一遍\",\"%2\":\"\",\"c\":null}").arg(idA, idB),
         {{idA, QStringLiteral("再看一遍")}},
         false},
        {"numbers and booleans as text",
         QStringLiteral("{\"%1\":3,\"%2\":2.5,\"c\":true}").arg(idA, idB),
         {{idA, "3"}, {idB, "2.5"}, {"c", "true"}},
         false},
        {"not JSON", QStringLiteral("{\"a\":"), {}, true},
        {"not text", QVariant(QStringList{"a", "b"}), {}, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // As with the flags, a leftover value would hide what an absent key reads as.
        QSettings(iniPath(), QSettings::IniFormat).clear();
        if (row.stored)
            store(authoring::workflowRemarksKey(5), *row.stored);
        LogLines log;
        EXPECT_EQ(awaitTask(remarks->getRemarks(5)), row.expected);
        EXPECT_EQ(log.anyStartsWith(QStringLiteral("WorkflowRemarkStorage.getRemarks: ")),
                  row.logged)
            << log.lines.join(u'|').toStdString();
    }
}

TEST_F(WorkflowMarksTest, TogglingAddsAtTheEndRemovesAndKeepsAnEmptyArray) {
    // The stored list goes from A, to A and B, to B, to nothing. Comparing the raw text also pins
    // the order and the compact JSON without spaces.
    awaitTask(flags->toggleFlag(3, nodeA));
    awaitTask(flags->toggleFlag(3, nodeB));
    EXPECT_EQ(stored("workflow_flags_3"), QStringLiteral("[\"%1\",\"%2\"]").arg(idA, idB));
    awaitTask(flags->toggleFlag(3, nodeA));
    EXPECT_EQ(stored("workflow_flags_3"), QStringLiteral("[\"%1\"]").arg(idB));
    awaitTask(flags->toggleFlag(3, nodeB));
    // Removing the last flag leaves the key behind with an empty array; the key itself is not
    // removed.
    EXPECT_EQ(stored("workflow_flags_3"), QStringLiteral("[]"));
    // Every key carries its spectrum.
    EXPECT_EQ(stored("workflow_flags_4"), std::nullopt);
    // Both spectrums are read back after the write to 4, to show that the same node flagged there
    // does not return in 3.
    awaitTask(flags->toggleFlag(4, nodeA));
    EXPECT_EQ(awaitTask(flags->getFlaggedNodeIds(4)), WorkflowFlagSet{idA});
    EXPECT_EQ(awaitTask(flags->getFlaggedNodeIds(3)), WorkflowFlagSet{});
}

// A toggle starts from what can be read. Damaged text counts as no flags, so toggling B stores a
// list of B alone and the old text is lost. The log line bears the reader's name, since the
// reading is the part that failed.
TEST_F(WorkflowMarksTest, ADamagedFlagValueIsReplacedByTheNextToggle) {
    store("workflow_flags_3", QStringLiteral("not json at all"));
    LogLines log;
    awaitTask(flags->toggleFlag(3, nodeB));
    EXPECT_EQ(stored("workflow_flags_3"), QStringLiteral("[\"%1\"]").arg(idB));
    EXPECT_TRUE(log.anyStartsWith(QStringLiteral("WorkflowFlagStorage.getFlaggedNodeIds: ")));
}

TEST_F(WorkflowMarksTest, RemarksAreSetReplacedAndClearedWithoutEmptyValues) {
    awaitTask(remarks->setRemark(3, nodeA, QStringLiteral("先做这个")));
    awaitTask(remarks->setRemark(3, nodeB, QStringLiteral("b")));
    // A second remark for the same node replaces the first instead of joining it.
    awaitTask(remarks->setRemark(3, nodeB, QStringLiteral("换掉")));
    EXPECT_EQ(
        awaitTask(remarks->getRemarks(3)),
        (WorkflowRemarkMap{{idA, QStringLiteral("先做这个")}, {idB, QStringLiteral("换掉")}}));
    // An empty string and no value are two ways to clear a remark. Both take the entry out, so the
    // object ends up as "{}" and not as an id with an empty text.
    awaitTask(remarks->setRemark(3, nodeB, QString()));
    awaitTask(remarks->setRemark(3, nodeA, std::nullopt));
    EXPECT_EQ(stored("workflow_remarks_3"), QStringLiteral("{}"));
    EXPECT_EQ(stored("workflow_remarks_4"), std::nullopt);
}

// The counterpart of the damaged flag value: the unreadable object counts as empty, and the new
// remark is the sole entry written.
TEST_F(WorkflowMarksTest, ADamagedRemarkValueIsReplacedByTheNextChange) {
    store("workflow_remarks_3", QStringLiteral("{broken"));
    LogLines log;
    awaitTask(remarks->setRemark(3, nodeA, QStringLiteral("新")));
    EXPECT_EQ(stored("workflow_remarks_3"), QStringLiteral("{\"%1\":\"新\"}").arg(idA));
    EXPECT_TRUE(log.anyStartsWith(QStringLiteral("WorkflowRemarkStorage.getRemarks: ")));
}

TEST_F(WorkflowMarksTest, WritesThatCannotReachTheStoreAreLoggedAndDropped) {
    // Fails at the moment the settings are opened, so reads and writes alike meet the exception
    // before they have a QSettings to work with.
    const app::PreferencesOpener failing = []() -> std::unique_ptr<QSettings> {
        throw std::runtime_error("disk gone");
    };
    const WorkflowFlagStorage brokenFlags(failing);
    const WorkflowRemarkStorage brokenRemarks(failing);
    LogLines log;
    // Awaited like successful writes: the failure has to end in the log and must not come out of
    // the task. The reads that follow fall back to empty results.
    awaitTask(brokenFlags.toggleFlag(1, nodeA));
    awaitTask(brokenRemarks.setRemark(1, nodeA, QStringLiteral("x")));
    EXPECT_TRUE(awaitTask(brokenFlags.getFlaggedNodeIds(1)).isEmpty());
    EXPECT_TRUE(awaitTask(brokenRemarks.getRemarks(1)).isEmpty());
    // One collector serves the four calls, so a prefix shows that its method reported, but not
    // which call led to it.
    for (const char *prefix :
         {"WorkflowFlagStorage.toggleFlag: ", "WorkflowRemarkStorage.setRemark: ",
          "WorkflowFlagStorage.getFlaggedNodeIds: ", "WorkflowRemarkStorage.getRemarks: "})
        EXPECT_TRUE(log.anyStartsWith(QString::fromUtf8(prefix)))
            << prefix << " in " << log.lines.join(u'|').toStdString();
}

// ---- Providers ---------------------------------------------------------------------------

TEST_F(WorkflowMarksTest, FamiliesAreKeyedBySpectrumAndNamedByIt) {
    // Addresses are compared, not contents. Two callers asking for the same spectrum must get the
    // very same provider object, and another spectrum a different one.
    EXPECT_EQ(&authoring::workflowFlagsProvider(3), &authoring::workflowFlagsProvider(3));
    EXPECT_NE(&authoring::workflowFlagsProvider(3), &authoring::workflowFlagsProvider(4));
    EXPECT_EQ(&authoring::workflowRemarksProvider(9), &authoring::workflowRemarksProvider(9));
    EXPECT_EQ(authoring::workflowFlagsProvider(3).name(), "workflowFlagsProvider(3)");
    EXPECT_EQ(authoring::workflowRemarksProvider(12).name(), "workflowRemarksProvider(12)");
    // With autoDispose the state goes once nobody listens, which is what makes a later listener
    // read the store again.
    EXPECT_EQ(authoring::workflowFlagsProvider(3).lifetime(), state::Lifetime::autoDispose);
    EXPECT_EQ(authoring::workflowRemarksProvider(3).lifetime(), state::Lifetime::autoDispose);
}

TEST_F(WorkflowMarksTest, NotifiersShowTheirOwnWritesAndReloadOnlyWhenRebuilt) {
    auto root = makeRoot();
    const auto &provider = authoring::workflowFlagsProvider(3);
    {
        // The handle keeps the provider alive. It ends with this block, and that is the point
        // where the notifier loses its last listener.
        auto watching = root->listen(provider, [](const auto *, const auto &) {});
        ASSERT_TRUE(waitUntil([&] { return root->read(provider).hasValue(); }));
        EXPECT_TRUE(root->read(provider).value()->isEmpty());
        // The notifier's own write must be visible as soon as its task is done, so the next check
        // does not poll.
        awaitTask(root->notifier(provider).toggle(nodeA));
        EXPECT_EQ(*root->read(provider).value(), WorkflowFlagSet{idA});
        // A write made elsewhere is not noticed while the notifier lives.
        awaitTask(flags->toggleFlag(3, nodeB));
        EXPECT_EQ(*root->read(provider).value(), WorkflowFlagSet{idA});
    }
    // Disposal needs a turn of the event loop. Listening again before that could find the old
    // notifier still holding A alone.
    QApplication::processEvents();
    // Unwatched, it was disposed; watched again, it reads the store anew.
    auto watching = root->listen(provider, [](const auto *, const auto &) {});
    // Waiting for a value is not enough here; the size of 2 shows that B, written past the
    // notifier, was picked up from the store.
    ASSERT_TRUE(waitUntil([&] {
        return root->read(provider).hasValue() && root->read(provider).value()->size() == 2;
    }));
    EXPECT_EQ(*root->read(provider).value(), (WorkflowFlagSet{idA, idB}));
    root->dispose();
}

TEST_F(WorkflowMarksTest, RemarkWritesLandInTheOrderStarted) {
    auto root = makeRoot();
    const auto &provider = authoring::workflowRemarksProvider(3);
    auto watching = root->listen(provider, [](const auto *, const auto &) {});
    ASSERT_TRUE(waitUntil([&] { return root->read(provider).hasValue(); }));
    // The reference stays usable because the listener above keeps the provider from being
    // disposed.
    auto &notifier = root->notifier(provider);
    // One write per keystroke, none awaited before the next starts.
    std::vector<QCoro::Task<>> writes;
    // A task of this kind starts running when it is called, so five writes are under way before
    // the first is awaited. The removal in the middle makes a wrong order visible: if it or an
    // older text landed last, the store would not end with "abcd".
    for (const QString &text : {QStringLiteral("a"), QStringLiteral("ab"), QString(),
                                QStringLiteral("abc"), QStringLiteral("abcd")})
        writes.push_back(notifier.setRemark(nodeA, text.isEmpty() ? std::nullopt
                                                                  : std::optional<QString>(text)));
    // Tasks can be moved but not copied. They are all finished before the store is read, so the
    // check sees the final state.
    for (auto &write : writes)
        awaitTask(std::move(write));
    EXPECT_EQ(stored("workflow_remarks_3"), QStringLiteral("{\"%1\":\"abcd\"}").arg(idA));
    EXPECT_EQ(*root->read(provider).value(), (WorkflowRemarkMap{{idA, QStringLiteral("abcd")}}));
    // An empty remark counts as none.
    awaitTask(notifier.setRemark(nodeA, QString()));
    EXPECT_TRUE(root->read(provider).value()->isEmpty());
    EXPECT_EQ(stored("workflow_remarks_3"), QStringLiteral("{}"));
    root->dispose();
}

// ---- Controls ----------------------------------------------------------------------------

class WorkflowControlsTest : public WorkflowMarksTest {
protected:
    // The theme and the container are attached to the window before a control is added, because
    // the controls take neither as a constructor argument.
    void SetUp() override {
        WorkflowMarksTest::SetUp();
        root = makeRoot();
        window = std::make_unique<QWidget>();
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        state::Container::attach(window.get(), root);
        layout = new QVBoxLayout(window.get());
    }
    // The widgets go first, while the container they were attached to is still alive. Events are
    // then run so that pending clean-up happens before the container is disposed.
    void TearDown() override {
        window.reset();
        QApplication::processEvents();
        root->dispose();
        WorkflowMarksTest::TearDown();
    }
    const ui::Theme &theme() const { return ui::themeOf(window.get()); }

    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // Owned by the window, so the pointer is dead once TearDown has reset the window.
    QVBoxLayout *layout = nullptr;
};

TEST_F(WorkflowControlsTest, FlagButtonShowsAndTogglesTheFlag) {
    // Seeded before the buttons exist, so the flag they show has come from loading.
    store("workflow_flags_8", QStringLiteral("[\"%1\"]").arg(idB));
    auto *button = new authoring::WorkflowFlagButton(8, nodeA);
    auto *flagged = new authoring::WorkflowFlagButton(8, nodeB);
    // The same node as the flagged button but under another spectrum: it must stay unflagged,
    // which shows that the node id alone does not decide.
    auto *elsewhere = new authoring::WorkflowFlagButton(9, nodeB);
    for (auto *widget : {button, flagged, elsewhere})
        layout->addWidget(widget);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // An unflagged button looks the same before and after loading, so the flagged one serves as
    // the sign that spectrum 8 has been read.
    ASSERT_TRUE(waitUntil([&] { return flagged->isFlagged(); }));
    EXPECT_EQ(button->variant(), ui::ButtonVariant::outline);

    // Checks state, colour and tooltip together, so that none of them can lag behind the others
    // after a press.
    const auto expectLook = [&](const authoring::WorkflowFlagButton *control, bool on) {
        EXPECT_EQ(control->isFlagged(), on);
        EXPECT_EQ(control->iconColor(), on ? theme().destructive : theme().mutedForeground);
        EXPECT_EQ(control->tooltip()->text(), on ? QStringLiteral("取消标记（仅你可见）")
                                                 : QStringLiteral("标记此节点（仅你可见）"));
    };
    expectLook(button, false);
    expectLook(flagged, true);
    expectLook(elsewhere, false);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button->isFlagged(); }));
    expectLook(button, true);
    expectLook(flagged, true);
    // B was stored first and A was added by the press, so A stands at the end.
    EXPECT_EQ(stored("workflow_flags_8"), QStringLiteral("[\"%1\",\"%2\"]").arg(idB, idA));
    // The flag is drawn in its colour.
    const QImage drawn = button->grab().toImage();
    bool red = false;
    for (int y = 0; y < drawn.height() && !red; ++y)
        for (int x = 0; x < drawn.width() && !red; ++x)
            red = drawn.pixelColor(x, y) == theme().destructive;
    EXPECT_TRUE(red);

    QTest::mouseClick(flagged, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !flagged->isFlagged(); }));
    expectLook(flagged, false);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !button->isFlagged(); }));
    EXPECT_EQ(stored("workflow_flags_8"), QStringLiteral("[]"));
    // Showing a button for spectrum 9 must not create a key for it.
    EXPECT_EQ(stored("workflow_flags_9"), std::nullopt);
}

TEST_F(WorkflowControlsTest, ADamagedFlagValueShowsUnflaggedAndTheNextPressRepairsIt) {
    store("workflow_flags_8", QStringLiteral("{not json"));
    LogLines log;
    auto *button = new authoring::WorkflowFlagButton(8, nodeA);
    layout->addWidget(button);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Polls the provider and not the button, which looks unflagged while loading as well. The
    // damaged text has to end as a value, not as an error.
    ASSERT_TRUE(
        waitUntil([&] { return root->read(authoring::workflowFlagsProvider(8)).hasValue(); }));
    EXPECT_FALSE(button->isFlagged());
    EXPECT_EQ(button->iconColor(), theme().mutedForeground);
    EXPECT_TRUE(log.anyStartsWith(QStringLiteral("WorkflowFlagStorage.getFlaggedNodeIds: ")));
    // The press writes a list with this node alone over the damaged text, as the storage does when
    // called directly.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button->isFlagged(); }));
    EXPECT_EQ(stored("workflow_flags_8"), QStringLiteral("[\"%1\"]").arg(idA));
}

TEST_F(WorkflowControlsTest, RemarkFieldStoresEachEditAndTakesOverOutsideChanges) {
    store("workflow_remarks_8", QStringLiteral("{\"%1\":\"旧的\"}").arg(idB));
    auto *field = new authoring::WorkflowRemarkField(8, nodeA);
    auto *other = new authoring::WorkflowRemarkField(8, nodeB);
    layout->addWidget(field);
    layout->addWidget(other);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The other field has a stored remark, so its text shows that loading is over. The first field
    // is empty both before and after.
    ASSERT_TRUE(waitUntil([&] { return other->input()->text() == QStringLiteral("旧的"); }));
    QLineEdit *edit = field->input()->field()->lineEdit();
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("备注（可选，仅你可见）"));

    edit->setFocus();
    const QString typed = QStringLiteral("abc");
    // The store has to hold "a", then "ab", then "abc" right after the matching key. There is no
    // polling, so a field that saved late or only on losing focus would fail.
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(edit, typed.at(i).toLatin1());
        EXPECT_EQ(awaitTask(remarks->getRemarks(8)).value(idA), typed.left(i + 1));
    }
    EXPECT_EQ(awaitTask(remarks->getRemarks(8)).value(idB), QStringLiteral("旧的"));
    // Emptying the field removes the remark.
    for (int i = 0; i < typed.size(); ++i)
        QTest::keyClick(edit, Qt::Key_Backspace);
    // Asks for the key itself, since value() would give an empty text for a missing entry and for
    // an empty one alike.
    EXPECT_FALSE(awaitTask(remarks->getRemarks(8)).contains(idA));
    EXPECT_EQ(stored("workflow_remarks_8"), QStringLiteral("{\"%1\":\"旧的\"}").arg(idB));

    // The change goes through the notifier because a write made straight to the storage is not
    // noticed while the notifier lives.
    auto &notifier = root->notifier(authoring::workflowRemarksProvider(8));
    // A remark changed from outside replaces the text.
    awaitTask(notifier.setRemark(nodeA, QStringLiteral("外面改的")));
    ASSERT_TRUE(waitUntil([&] { return edit->text() == QStringLiteral("外面改的"); }));
    EXPECT_FALSE(edit->hasSelectedText());
    // The same remark again leaves the caret where the author put it.
    edit->setCursorPosition(1);
    // Changes the shared map of spectrum 8 without touching this node's remark. Waiting for the
    // other field first makes sure the update has arrived before the caret is checked.
    awaitTask(notifier.setRemark(nodeB, QStringLiteral("另一个")));
    ASSERT_TRUE(waitUntil([&] { return other->input()->text() == QStringLiteral("另一个"); }));
    EXPECT_EQ(edit->text(), QStringLiteral("外面改的"));
    EXPECT_EQ(edit->cursorPosition(), 1);
    awaitTask(notifier.setRemark(nodeA, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return edit->text().isEmpty(); }));
}

// Works on the bare field without a container or a store, so what is reported comes from the
// callback alone.
TEST(RemarkInputFieldTest, ReportsEditsOnlyAndReplacesADifferentRemark) {
    QStringList reported;
    authoring::RemarkInputField field(QStringLiteral("起初"),
                                      [&](const QString &text) { reported.append(text); });
    EXPECT_EQ(field.text(), QStringLiteral("起初"));
    // Setting a remark from code must not call back. If it did, a stored remark shown in the field
    // would be written again as though it had been typed.
    field.setRemark(QStringLiteral("从外面"));
    EXPECT_EQ(field.text(), QStringLiteral("从外面"));
    field.setRemark(std::nullopt);
    EXPECT_EQ(field.text(), QString());
    EXPECT_TRUE(reported.isEmpty());
    // Each key reports the whole text so far, not the added letter.
    QTest::keyClicks(field.field()->lineEdit(), "xy");
    EXPECT_EQ(reported, (QStringList{"x", "xy"}));
    // The selection is a probe: writing text into the line edit would clear it, so its survival
    // shows that an equal remark leaves the editor alone.
    field.field()->lineEdit()->selectAll();
    field.setRemark(QStringLiteral("xy"));
    EXPECT_TRUE(field.field()->lineEdit()->hasSelectedText());

    // A remark of any length: the field holds a bounded start and stands for it whole.
    const QString longRemark = QString(100'000, QChar(u'注'));
    field.setRemark(longRemark);
    // The editor is bounded, yet text() still gives the full 100,000 characters. Reading the
    // remark from the line edit would cut it short without an edit by the user.
    EXPECT_LE(field.field()->lineEdit()->text().size(), ui::labelTextLength + 1);
    EXPECT_EQ(field.text(), longRemark);
    reported.clear();
    QTest::keyClick(field.field()->lineEdit(), Qt::Key_Backspace);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_LT(reported[0].size(), ui::labelTextLength + 1);
}

// ---- Gallery -----------------------------------------------------------------------------

TEST_F(WorkflowControlsTest, GalleryOfTheFlagButtonAndRemarkFieldLightAndDark) {
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    store("workflow_flags_8", QStringLiteral("[\"%1\"]").arg(idB));
    store("workflow_remarks_8", QStringLiteral("{\"%1\":\"第二题的解析要再核对\"}").arg(idB));
    window->setAutoFillBackground(true);
    // The two nodes give the two states side by side: A unflagged with an empty field, B flagged
    // with a stored remark.
    for (const QUuid &node : {nodeA, nodeB}) {
        auto *row = new QHBoxLayout();
        row->addWidget(new authoring::WorkflowFlagButton(8, node));
        row->addWidget(new authoring::WorkflowRemarkField(8, node), 1);
        layout->addLayout(row);
    }
    // The height is taken from the size hint after both rows are in the layout; earlier it would
    // not count them.
    window->resize(420, window->sizeHint().height());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Flags and remarks load separately, and both have to be there before drawing or a picture
    // could show a row half filled.
    ASSERT_TRUE(waitUntil([&] {
        const auto &flagsValue = root->read(authoring::workflowFlagsProvider(8));
        const auto &remarksValue = root->read(authoring::workflowRemarksProvider(8));
        return flagsValue.hasValue() && remarksValue.hasValue();
    }));
    // Drawn at rest, without a focus ring.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        ui::ThemeHost::of(window.get())
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        // Lets the controls take up the new theme before they are drawn.
        QApplication::processEvents();
        // Twice the size with a pixel ratio of 2 keeps the layout and doubles the detail: a window
        // 420 wide becomes an image of 840 pixels.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window->render(&image);
        const QString file =
            QStringLiteral("%1/zinc-%2-workflow-marks.png")
                .arg(folder, brightness == ui::Brightness::dark ? "dark" : "light");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
}  // namespace edit_mindmap_test
