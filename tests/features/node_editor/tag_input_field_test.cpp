// The tag field: entries by Enter and by comma, what is refused and why, badges that remove
// their tag, and tags changed from outside.

#include "features/node_editor/tag_input_field.h"
#include "lib/ui/buttons.h"
#include "lib/ui/text_field.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using node_editor::TagInputField;

struct Fixture {
    explicit Fixture(QStringList tags = {}) {
        field = new TagInputField(std::move(tags),
                                  [this](const QStringList &next) { reported.push_back(next); });
        field->resize(480, 200);
        field->show();
        test_support::drainEvents();
    }
    ~Fixture() { delete field; }
    QLineEdit *edit() const { return field->field()->lineEdit(); }
    void type(const QString &text) {
        edit()->setFocus();
        // Key by key, as typed; QTest's own helper knows only ASCII keys.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit(), &press);
        }
        test_support::drainEvents();
    }
    void enter() {
        QTest::keyClick(edit(), Qt::Key_Return);
        test_support::drainEvents();
    }

    TagInputField *field = nullptr;
    std::vector<QStringList> reported;
};

QString formatError(const QString &tag) {
    return QStringLiteral("标签“") + tag + QStringLiteral("”格式错误，请使用“维度:值”");
}

TEST(TagInputField, EnterAddsTheNormalisedTagOrShowsWhyItWasRefused) {
    struct Row {
        QString typed;
        std::optional<QString> added;  // none: refused
        QString error;
    };
    const Row rows[] = {
        {QStringLiteral("模块：函数"), QStringLiteral("模块:函数"), {}},
        {QStringLiteral(" 难度 : 高 "), QStringLiteral("难度:高"), {}},
        // Outside the recommended dimensions: accepted without a word.
        {QStringLiteral("来源:课本"), QStringLiteral("来源:课本"), {}},
        {QStringLiteral("a:b:c"), std::nullopt, formatError(QStringLiteral("a:b:c"))},
        {QStringLiteral(":x"), std::nullopt, formatError(QStringLiteral(":x"))},
        {QStringLiteral("x:"), std::nullopt, formatError(QStringLiteral("x:"))},
    };
    for (const Row &row : rows) {
        Fixture f;
        f.type(row.typed);
        f.enter();
        if (row.added) {
            ASSERT_EQ(f.reported.size(), 1u) << row.typed.toStdString();
            EXPECT_EQ(f.reported[0], QStringList{*row.added});
            EXPECT_EQ(f.field->tags(), QStringList{*row.added});
            EXPECT_EQ(f.edit()->text(), QString());
            EXPECT_TRUE(f.field->errorRow()->isHidden());
        } else {
            EXPECT_TRUE(f.reported.empty()) << row.typed.toStdString();
            EXPECT_EQ(f.edit()->text(), row.typed);  // stays for correction
            EXPECT_EQ(f.field->error(), row.error);
            EXPECT_EQ(f.field->errorLabel()->text(), row.error);
            EXPECT_EQ(f.field->errorLabel()->textFormat(), Qt::PlainText);
            EXPECT_TRUE(f.field->errorRow()->isVisible());
        }
    }
}

TEST(TagInputField, CommasAddTheFirstPartAndPutTheRestBackAfterTheFrame) {
    Fixture f;
    f.type(QStringLiteral("模块:函数,"));
    EXPECT_EQ(f.reported, (std::vector<QStringList>{{QStringLiteral("模块:函数")}}));
    EXPECT_EQ(f.edit()->text(), QString());

    // A malformed entry with its comma stays, with the message.
    f.type(QStringLiteral("坏标签,"));
    EXPECT_EQ(f.reported.size(), 1u);
    EXPECT_EQ(f.edit()->text(), QStringLiteral("坏标签,"));
    EXPECT_EQ(f.field->error(), formatError(QStringLiteral("坏标签")));

    // Pasting two tags joined by a full-width comma: the first goes in, the second waits.
    f.edit()->selectAll();
    f.edit()->insert(QStringLiteral("难度:高，  能力:推理"));
    EXPECT_EQ(f.reported.size(), 2u);
    EXPECT_EQ(f.reported.back(),
              (QStringList{QStringLiteral("模块:函数"), QStringLiteral("难度:高")}));
    EXPECT_TRUE(f.field->error().isEmpty());
    test_support::drainEvents();
    EXPECT_EQ(f.edit()->text(), QStringLiteral("能力:推理"));
    EXPECT_EQ(f.edit()->cursorPosition(), 5);

    // A repeat reports nothing and clears the field.
    f.edit()->clear();
    f.type(QStringLiteral("难度 ： 高"));
    f.enter();
    EXPECT_EQ(f.reported.size(), 2u);
    EXPECT_EQ(f.edit()->text(), QString());
}

TEST(TagInputField, BadgesRemoveTheirTagAndOutsideChangesResetListAndError) {
    Fixture f({QStringLiteral("模块:函数"), QStringLiteral("难度:高")});
    const auto closes = f.field->badges()->findChildren<ui::IconButton *>();
    ASSERT_EQ(closes.size(), 2);
    QTest::mouseClick(closes[0], Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(f.reported, (std::vector<QStringList>{{QStringLiteral("难度:高")}}));
    EXPECT_EQ(f.field->badges()->findChildren<ui::IconButton *>().size(), 1);

    f.type(QStringLiteral("x:"));
    f.enter();
    ASSERT_FALSE(f.field->error().isEmpty());
    // The same texts from outside change nothing; other texts replace the list and clear the error.
    f.field->setTags({QStringLiteral("模块:函数"), QStringLiteral("难度:高")});
    EXPECT_FALSE(f.field->error().isEmpty());
    EXPECT_EQ(f.field->tags(), QStringList{QStringLiteral("难度:高")});
    f.field->setTags({QStringLiteral("方法:换元")});
    EXPECT_TRUE(f.field->error().isEmpty());
    EXPECT_TRUE(f.field->errorRow()->isHidden());
    EXPECT_EQ(f.field->tags(), QStringList{QStringLiteral("方法:换元")});
    // ["a", "b"] and ["a,b"] are different inputs even though a plain join would match.
    f.field->setTags({QStringLiteral("a:1,b:2")});
    EXPECT_EQ(f.field->tags(), QStringList{QStringLiteral("a:1,b:2")});
    f.field->setTags({QStringLiteral("a:1"), QStringLiteral("b:2")});
    EXPECT_EQ(f.field->tags(), (QStringList{QStringLiteral("a:1"), QStringLiteral("b:2")}));
    EXPECT_EQ(f.reported.size(), 1u);  // outside changes are not reported back
}

}  // namespace
