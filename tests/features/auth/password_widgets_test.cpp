/*
 * Drives the password field, the rule list, the submit button and the views built from them in a
 * real shown window, with simulated keys, clicks, pastes and input-method events. The fixture
 * attaches a provider container to the window; edits in the field reach passwordValidationProvider
 * through it, and the list and the button follow that provider. Text and provider state can be
 * read right after an edit, but the watching widgets re-render from queued events, so tests call
 * settle() before they look at ticks or enabled states. The last part saves pictures of the
 * widgets in light and dark.
 */
#include "auth_replies.h"
#include "features/auth/password/password_validation_provider.h"
#include "features/auth/widgets/password_rules.h"
#include "features/auth/widgets/password_submit_button.h"
#include "features/auth/widgets/password_text_field.h"
#include "features/auth/widgets/register_password_view.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/client/client.h"
#include "services/core/core_providers.h"
#include "services/core/secure_store/file_secure_store.h"
#include "services/session/auth_session_manager.h"
#include "services/session/email_sign_in_controller.h"
#include "services/session/providers/auth_controller_provider.h"
#include "services/session/sign_in_record_storage.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "support/qt_printers.h"
#include "support/temp_dir_fixture.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using auth::CollapsiblePasswordRules;
using auth::PasswordRulesList;
using auth::PasswordState;
using auth::PasswordSubmitButton;
using auth::PasswordTextField;
using auth::RegisterPasswordView;
using test_support::renderWidget;
using test_support::waitUntil;

using auth_test::strongPassword;

namespace {

using Ticks = std::array<bool, 6>;

// Types each character as a key press, as a keyboard layout producing it would (QTest's
// keyClicks takes Latin-1 only).
void typeText(QWidget *widget, const QString &text) {
    // The loop runs over UTF-16 units, which suits the full-width letters used here; an emoji
    // would arrive as two separate halves. The key code is unknown on purpose, so the event's text
    // alone carries the input.
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        // sendEvent delivers before it returns, which is why the event can live on the stack and
        // the field can be checked right after typeText().
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &release);
    }
}

// A shown window in its own provider scope, holding whatever a test puts in its column.
class PasswordWidgets : public test_support::TempDirTest {
protected:
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    // Belongs to the window through Qt's parent link, and open() sets it anew for each window.
    QVBoxLayout *column = nullptr;
    // Widgets are given the address of this value. It is declared after the window and so would be
    // destroyed before it, which is why TearDown closes the window first.
    app::TextValue password;

    void SetUp() override {
        TempDirTest::SetUp();
        root = state::Container::root();
    }
    void TearDown() override {
        close();
        TempDirTest::TearDown();
    }

    // Takes widgets without a parent; adding them to the layout makes them children of the window,
    // so close() deletes them too. The helper returns void because GoogleTest's fatal assertions
    // require it.
    void open(std::initializer_list<QWidget *> widgets,
              ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        window->resize(420, 560);
        // The container and the theme are in place before the widgets join the window, so a widget
        // that looks them up through its window finds them from the start.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(24, 24, 24, 24);
        for (QWidget *widget : widgets)
            column->addWidget(widget);
        // The stretch takes the spare height and keeps the widgets at the top at their natural
        // size. The gallery crops its pictures on that assumption.
        column->addStretch(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::processEvents();
    }
    // The window goes first, so the widgets that watch providers are gone before the container is
    // disposed. A second call finds both pointers empty and does nothing.
    void close() {
        window.reset();
        if (root)
            root->dispose();
        root.reset();
    }

    PasswordState state() { return root->read(auth::passwordValidationProvider); }
    // Runs the queued re-renders of the watching views.
    static void settle() { QApplication::processEvents(); }

    // Reads the checked state, which is the target of a tick, not how far its animation has come.
    // The indexes are those of the rule list.
    static Ticks ticksOf(const PasswordRulesList &list) {
        Ticks ticks{};
        for (std::size_t i = 0; i < ticks.size(); ++i)
            ticks[i] = list.items()[i]->isChecked();
        return ticks;
    }
};

// ---- The field -------------------------------------------------------------------------------

TEST_F(PasswordWidgets, TypingFullWidthCharactersEntersTheirAsciiForms) {
    auto *field =
        new PasswordTextField(&password, QStringLiteral("密码"), QStringLiteral("请输入"));
    open({field});
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    // Six full-width characters become six ASCII ones, so the caret ends at 6, the same place as
    // without folding.
    typeText(edit, QStringLiteral("Ｐａｓｓ１！"));
    EXPECT_EQ(edit->text(), QStringLiteral("Pass1!"));
    EXPECT_EQ(edit->cursorPosition(), 6);
    EXPECT_EQ(password.text(), QStringLiteral("Pass1!"));

    // In the middle of the text the caret stays behind the folded character.
    edit->setCursorPosition(2);
    // The caret stands between "Pa" and "ss". The folded X goes in there and the caret moves from
    // 2 to 3 instead of jumping to the end.
    typeText(edit, QStringLiteral("Ｘ"));
    EXPECT_EQ(edit->text(), QStringLiteral("PaXss1!"));
    EXPECT_EQ(edit->cursorPosition(), 3);
}

TEST_F(PasswordWidgets, APasteDropsChineseAndLeavesTheCaretAfterTheLastKeptCharacter) {
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    open({field});
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xy"));
    edit->setCursorPosition(1);

    // Of the pasted text only a and the folded B survive; the Chinese characters and the
    // ideographic space are dropped. Inserted at position 1 they give "xaBy", with the caret at 1
    // + 2 = 3.
    QApplication::clipboard()->setText(QStringLiteral("中a文　Ｂ密码"));
    QTest::keySequence(edit, QKeySequence::Paste);
    EXPECT_EQ(edit->text(), QStringLiteral("xaBy"));
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_EQ(password.text(), QStringLiteral("xaBy"));
}

TEST_F(PasswordWidgets, AnInputMethodCommitFoldsLikeTyping) {
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    open({field});
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("ab"));

    // Composing text is only a preview and not part of the field's text. The commit replaces it,
    // so nothing of the preview remains: 密 is dropped, "ma1" follows "ab" and the caret ends at 5.
    QInputMethodEvent composing(QStringLiteral("ｍｉｍａ"), {});
    QApplication::sendEvent(edit, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("密ｍａ１"));
    QApplication::sendEvent(edit, &commit);
    EXPECT_EQ(edit->text(), QStringLiteral("abma1"));
    EXPECT_EQ(edit->cursorPosition(), 5);
}

TEST_F(PasswordWidgets, TheEyeButtonSwitchesTheEchoModeAndItsIcon) {
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    open({field});
    EXPECT_TRUE(field->isObscured());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    // The icon shows the present state, not what a press would do: a crossed-out eye while the
    // text is hidden.
    EXPECT_EQ(field->visibilityButton()->iconKind(), ui::IconKind::eyeOff);
    EXPECT_EQ(field->textField()->supportWidget()->text(), QStringLiteral("仅支持英文半角字符"));
    EXPECT_TRUE(field->lineEdit()->isClearButtonEnabled());

    QTest::mouseClick(field->visibilityButton(), Qt::LeftButton);
    EXPECT_FALSE(field->isObscured());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->visibilityButton()->iconKind(), ui::IconKind::eye);

    QTest::mouseClick(field->visibilityButton(), Qt::LeftButton);
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->visibilityButton()->iconKind(), ui::IconKind::eyeOff);
}

TEST_F(PasswordWidgets, OnlyChangesValidateNotTheInitialText) {
    password.setText(strongPassword);
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    auto *list = new PasswordRulesList();
    open({field, list});
    settle();
    EXPECT_EQ(field->text(), strongPassword);
    // The field shows the controller's text without checking it, so the state is still the initial
    // one with only the ASCII rule ticked, although this password would pass.
    EXPECT_EQ(state(), PasswordState{});
    EXPECT_EQ(ticksOf(*list), (Ticks{false, false, false, false, false, true}));

    // A move of the caret is a change too.
    field->lineEdit()->setFocus();
    // The key moves the caret and leaves the text alone, yet it triggers the check.
    QTest::keyClick(field->lineEdit(), Qt::Key_Left);
    settle();
    EXPECT_TRUE(state().allRulesMet());
    EXPECT_EQ(ticksOf(*list), (Ticks{true, true, true, true, true, true}));

    // The controller's text reaches the field, and is checked.
    password.setText(QStringLiteral("abc"));
    // No settle() here: the text and the provider state follow a change of the controller at once.
    // Only the widgets that watch the provider would need it.
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    EXPECT_FALSE(state().hasMinLength);
    EXPECT_TRUE(state().hasLowercase);
}

TEST_F(PasswordWidgets, TheClearButtonEmptiesTheFieldAndItsController) {
    password.setText(strongPassword);
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    open({field});
    // QLineEdit builds its clear button as a QToolButton child of its own, so the test has to
    // search for it. It takes clicks only once it is shown and enabled, hence the wait.
    auto *clear = field->lineEdit()->findChild<QToolButton *>();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(waitUntil([&] { return clear->isVisible() && clear->isEnabled(); }));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(password.text(), QString());
    // With every flag false, isAllAscii included, this differs from the initial state. It shows
    // that the clearing was validated and not merely that the state was reset.
    EXPECT_EQ(state(), PasswordState::fromEvaluation({}));
}

// ---- The rules -------------------------------------------------------------------------------

struct TickRow {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    QString text;
    bool typed;  // through the field; otherwise straight to the check
    Ticks ticks;
};

class PasswordTicks : public PasswordWidgets, public ::testing::WithParamInterface<TickRow> {};

TEST_P(PasswordTicks, FollowTheText) {
    const TickRow &row = GetParam();
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    auto *list = new PasswordRulesList();
    open({field, list});
    if (row.typed) {
        field->lineEdit()->setFocus();
        // Something first, so that an empty row is an edit back to nothing.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("z"));
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), row.text);
        // Confirms that the field took the text unchanged, so the ticks below really belong to the
        // row's text.
        ASSERT_EQ(field->text(), row.text);
    } else {
        // The accented row comes this way, because the formatter would drop the É and the text
        // under test would never reach the check.
        root->notifier(auth::passwordValidationProvider).validate(row.text);
    }
    settle();
    EXPECT_EQ(ticksOf(*list), row.ticks);
    // The ticks arrive at their end after the animation.
    ASSERT_TRUE(waitUntil([&] {
        // The checked state has already switched by now, while the drawn tick runs after it. The
        // exact comparison works because the progress ends on 0.0 or 1.0.
        for (std::size_t i = 0; i < row.ticks.size(); ++i)
            if (list->items()[i]->tickProgress() != (row.ticks[i] ? 1.0 : 0.0))
                return false;
        return true;
    }));
}

// The counts are chosen at the limit: "Abcdefg123!" has 7 + 3 + 1 = 11 characters, while "Abcdefgh
// 123" and "Ébcdefgh123!" have 12 each. The É counts towards the length but not as a capital, and
// it breaks the ASCII rule.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordTicks,
    ::testing::Values(
        TickRow{"Empty", QString(), true, {false, false, false, false, false, false}},
        TickRow{"ElevenCharacters",
                QStringLiteral("Abcdefg123!"),
                true,
                {false, true, true, true, true, true}},
        TickRow{"TwelveWithEveryClass", strongPassword, true, {true, true, true, true, true, true}},
        TickRow{"SpaceIsNoSpecialCharacter",
                QStringLiteral("Abcdefgh 123"),
                true,
                {true, true, true, true, false, true}},
        TickRow{"AccentIsNoLetterAndNotAscii",
                QStringLiteral("\u00c9bcdefgh123!"),
                false,
                {true, false, true, true, true, false}}),
    [](const ::testing::TestParamInfo<TickRow> &rowInfo) {
        return std::string(rowInfo.param.name);
    });

TEST_F(PasswordWidgets, TheListShowsTheRulesInOrderWithOnlyAsciiTickedAtFirst) {
    auto *list = new PasswordRulesList();
    open({list});
    // This order is also that of Ticks, so index 4 in a tick row means the special character and
    // index 5 the ASCII rule.
    const QStringList expected{QStringLiteral("至少 12 个字符"),
                               QStringLiteral("包含大写字母 (A-Z)"),
                               QStringLiteral("包含小写字母 (a-z)"),
                               QStringLiteral("包含数字 (0-9)"),
                               QStringLiteral("包含半角特殊符号 (例如 !@#$)"),
                               QStringLiteral("仅使用英文半角字符")};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list->items()[std::size_t(i)]->text(), expected[i]);
    EXPECT_EQ(ticksOf(*list), (Ticks{false, false, false, false, false, true}));
}

// ---- The submit button -----------------------------------------------------------------------

TEST_F(PasswordWidgets, TheSubmitButtonActsOnlyWhileEveryRuleHolds) {
    int submits = 0;
    auto *field = new PasswordTextField(&password, QStringLiteral("密码"), {});
    auto *button = new PasswordSubmitButton([&] { ++submits; }, QStringLiteral("完成"));
    open({field, button});
    EXPECT_EQ(button->text(), QStringLiteral("完成"));
    EXPECT_FALSE(button->isEnabled());

    // Apart from the empty text, each rejected row breaks exactly one rule, so a rule that the
    // button failed to respect would show up by itself.
    const std::vector<std::pair<QString, bool>> rows{
        {QString(), false},
        {QStringLiteral("Abcdefg123!"), false},   // eleven
        {QStringLiteral("abcdefgh123!"), false},  // no capital
        {QStringLiteral("ABCDEFGH123!"), false},  // no small letter
        {QStringLiteral("Abcdefghijk!"), false},  // no digit
        {QStringLiteral("Abcdefgh1234"), false},  // no special character
        {strongPassword, true},
    };
    for (const auto &[text, enabled] : rows) {
        password.setText(text);
        settle();
        EXPECT_EQ(button->isEnabled(), enabled) << text.toStdString();
        // The click is sent to the disabled button too. It must not reach the callback, so the
        // count has to stay 0 for the rejected rows.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(submits, enabled ? 1 : 0) << text.toStdString();
        submits = 0;
    }
}

// ---- The collapsible rules -------------------------------------------------------------------

TEST_F(PasswordWidgets, TheCollapsibleRulesStartClosedAndOpenAndCloseWithTheButton) {
    auto *rules = new CollapsiblePasswordRules();
    open({rules});
    EXPECT_EQ(rules->toggleButton()->text(), QStringLiteral("查看密码规则"));
    EXPECT_FALSE(rules->isOpen());
    EXPECT_EQ(rules->progress(), 0.0);
    // The closed area is hidden altogether, not only folded to zero height, and it has to be
    // hidden again after closing.
    EXPECT_FALSE(rules->area()->isVisible());

    QTest::mouseClick(rules->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(rules->isOpen());
    // isOpen() switches with the click, while progress() follows during the animation. The final
    // height can be compared only after it has come to rest.
    ASSERT_TRUE(waitUntil([&] { return !rules->isAnimating(); }));
    EXPECT_EQ(rules->progress(), 1.0);
    EXPECT_TRUE(rules->rulesList()->isVisible());
    // Fully open, the area is exactly as tall as the list wants to be, so no rule is cut off and
    // no gap remains.
    EXPECT_EQ(rules->area()->height(), rules->rulesList()->sizeHint().height());

    QTest::mouseClick(rules->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(rules->isOpen());
    ASSERT_TRUE(waitUntil([&] { return !rules->isAnimating(); }));
    EXPECT_EQ(rules->progress(), 0.0);
    EXPECT_FALSE(rules->area()->isVisible());
}

// ---- The registration view -------------------------------------------------------------------

TEST_F(PasswordWidgets, TheRegistrationViewChecksAPresentTextOnceShown) {
    password.setText(strongPassword);
    int submits = 0;
    auto *view =
        new RegisterPasswordView([&] { ++submits; }, &password, QStringLiteral("新密码"),
                                 QStringLiteral("请输入新密码"), QStringLiteral("完成注册"));
    open({view});
    // Unlike the bare field, this view checks the text it finds. That happens after it is shown,
    // so the result is awaited instead of read directly.
    ASSERT_TRUE(waitUntil([&] { return view->submitButton()->isEnabled(); }));
    EXPECT_EQ(ticksOf(*view->rulesList()), (Ticks{true, true, true, true, true, true}));
    QTest::mouseClick(view->submitButton(), Qt::LeftButton);
    EXPECT_EQ(submits, 1);
}

// Without a controller the view edits the e-mail sign-in controller's password.
class RegisterPasswordViewOnTheEmailController : public PasswordWidgets {
protected:
    // The base class has already made a plain container and the temporary folder. The session file
    // needs that folder, and the container is then exchanged for one with this test's client and
    // controller.
    void SetUp() override {
        PasswordWidgets::SetUp();
        session =
            app_test::wireSessionOnFile(path(QStringLiteral("secure.json")), client.get(), clock);
        root->dispose();
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::authControllerProvider.overrideWith([this] {
                                           return std::make_shared<app::AuthController>(clock);
                                       })});
    }

    // The order of these members matters: the client takes its address from the server while it is
    // being constructed. On destruction the session goes first and the server last.
    test_support::FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client = std::make_shared<protocol::Client>(server.url());
    app::AuthSession session;
};

TEST_F(RegisterPasswordViewOnTheEmailController, ShowsAndEditsItsPassword) {
    const auto controller = root->read(app::authControllerProvider);
    controller->password().setText(QStringLiteral("Short1!"));
    // The null controller makes the view fall back to the e-mail sign-in controller's password.
    auto *view =
        new RegisterPasswordView({}, nullptr, QStringLiteral("新密码"), {}, QStringLiteral("完成"));
    open({view});
    // A digit is in the text but not in the initial state, so this flag turning true shows that
    // the view's first check has run.
    ASSERT_TRUE(waitUntil([&] { return state().hasDigits; }));
    EXPECT_EQ(view->field()->text(), QStringLiteral("Short1!"));
    EXPECT_EQ(ticksOf(*view->rulesList()), (Ticks{false, true, true, true, true, true}));
    EXPECT_FALSE(view->submitButton()->isEnabled());

    view->field()->lineEdit()->setFocus();
    // Moves the caret to the end without selecting anything, so typing appends. "Short1!" has 7
    // characters and the five letters bring it to exactly 12, which meets the one open rule.
    view->field()->lineEdit()->end(false);
    typeText(view->field()->lineEdit(), QStringLiteral("ｘｙｚｗｖ"));
    EXPECT_EQ(controller->password().text(), QStringLiteral("Short1!xyzwv"));
    settle();
    EXPECT_TRUE(view->submitButton()->isEnabled());
}

// ---- Gallery ---------------------------------------------------------------------------------

class PasswordGallery : public PasswordWidgets {
protected:
    // Renders the window and keeps the part down to the lowest widget. The file name carries the
    // mode and the name, so light and dark pictures do not overwrite each other.
    void save(const QString &name, ui::Brightness brightness) {
        const QString folder = QStringLiteral(GALLERY_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        const QString file = QStringLiteral("%1/zinc-%2-%3.png").arg(folder, mode, name);
        // Everything up to the stretch at the bottom.
        int bottom = 0;
        // The stretch is a layout item without a widget and is skipped here, so the empty space
        // below the last widget does not count.
        for (int i = 0; i < column->count(); ++i)
            if (QWidget *widget = column->itemAt(i)->widget())
                bottom = std::max(bottom, widget->geometry().bottom());
        // The picture has two pixels per layout unit and copy() works in pixels, so the sizes are
        // doubled. With a lowest edge of 200, the crop is (200 + 24) * 2 = 448 pixels high, where
        // 24 repeats the layout's margin.
        const QImage image =
            renderWidget(window.get()).copy(QRect(0, 0, window->width() * 2, (bottom + 24) * 2));
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
    // Gives the next picture a new container, so no validation result carries over. It opens no
    // window; the next open() does that. The password text belongs to the fixture and stays.
    void reopen() {
        close();
        root = state::Container::root();
    }
};

TEST_F(PasswordGallery, ControlsInLightAndDark) {
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        password.setText(QStringLiteral("Abcdefg123"));
        auto *field =
            new PasswordTextField(&password, QStringLiteral("密码"), QStringLiteral("请输入密码"));
        open({field}, brightness);
        // The clear button fades in.
        auto *clear = field->lineEdit()->findChild<QToolButton *>();
        // A picture taken earlier would catch the button half transparent.
        ASSERT_TRUE(waitUntil([&] { return clear->property("opacity").toReal() == 1.0; }));
        save(QStringLiteral("password-field-hidden"), brightness);
        QTest::mouseClick(field->visibilityButton(), Qt::LeftButton);
        save(QStringLiteral("password-field-shown"), brightness);
        reopen();

        auto *list = new PasswordRulesList();
        open({list}, brightness);
        // There is no field in this window, so the text goes straight to the provider. With 10
        // characters it leaves the length rule open while the capital ticks, and the picture shows
        // both looks.
        root->notifier(auth::passwordValidationProvider).validate(QStringLiteral("Abcdefg123"));
        ASSERT_TRUE(waitUntil([&] {
            return list->items()[0]->tickProgress() == 0.0 &&
                   list->items()[1]->tickProgress() == 1.0;
        }));
        save(QStringLiteral("password-rules"), brightness);
        reopen();

        auto *rules = new CollapsiblePasswordRules();
        open({rules}, brightness);
        // The gallery shows the resting look, not the focus ring the first control gets.
        rules->toggleButton()->clearFocus();
        save(QStringLiteral("password-rules-collapsed"), brightness);
        rules->setOpen(true);
        ASSERT_TRUE(waitUntil([&] { return !rules->isAnimating(); }));
        save(QStringLiteral("password-rules-expanded"), brightness);
        reopen();

        // Twelve characters with each kind present, so the view is pictured with its button
        // enabled.
        password.setText(QStringLiteral("Abcdefgh123!"));
        auto *view =
            new RegisterPasswordView({}, &password, QStringLiteral("新密码"),
                                     QStringLiteral("请输入新密码"), QStringLiteral("完成注册"));
        open({view}, brightness);
        ASSERT_TRUE(waitUntil([&] {
            return view->submitButton()->isEnabled() &&
                   view->rulesList()->items()[0]->tickProgress() == 1.0;
        }));
        save(QStringLiteral("register-password-view"), brightness);
        reopen();
    }
}

}  // namespace
