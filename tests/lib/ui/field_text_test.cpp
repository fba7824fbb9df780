// A field filled with a kept text (a name, a link from a record) holds a bounded start of it and
// stands for all of it until the user edits it; the user's edit, its caret, selection and undo
// survive the holder echoing it back.

#include "lib/ui/field_text.h"
#include "lib/ui/plain_label.h"
#include "support/drain_events.h"

#include <QLineEdit>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A holder of a kept text that announces every text it is given, even the one it holds: the
// field must take an echo of its own edit in its stride.
class EchoingHolder : public QObject {
    Q_OBJECT

public:
    const QString &text() const { return text_; }
    void setText(const QString &text) {
        text_ = text;
        emit textChanged(text);
    }

signals:
    void textChanged(const QString &text);

private:
    QString text_;
};

struct KeptText {
    const char *label;
    QString text;
    // Longer than a field holds: it holds a start, closed with an ellipsis.
    bool cut;
};

std::vector<KeptText> keptTexts() {
    const QString mixed = QStringLiteral("很长的名字 abc \U0001F44D\U0001F3FD Zoe\u0308 ");
    return {
        {"empty", QString(), false},
        {"a short name", QStringLiteral("小红 \U0001F44D\U0001F3FD Zoe\u0308"), false},
        {"exactly at the bound", QStringLiteral("题").repeated(ui::labelTextLength), false},
        {"100,000 mixed characters", mixed.repeated(100'000 / mixed.size()), true},
        {"one letter under 100,000 marks",
         QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000), true},
    };
}

void undo(QLineEdit *edit) {
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
}

TEST(FieldTextTest, AFieldHoldsAStartOfTheKeptTextAndStandsForItUntilEdited) {
    for (const KeptText &row : keptTexts()) {
        SCOPED_TRACE(row.label);
        QLineEdit edit;
        EXPECT_EQ(ui::showKeptText(&edit, row.text), !row.text.isEmpty());
        // A bounded start, cut between characters where it is cut.
        const QString shown = edit.text();
        EXPECT_LE(shown.size(), ui::labelTextLength + 1);
        EXPECT_TRUE(shown.isValidUtf16());
        if (row.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(row.text.startsWith(shown.chopped(1)));
        } else {
            EXPECT_EQ(shown, row.text) << "held whole";
        }
        EXPECT_EQ(edit.cursorPosition(), shown.size());

        // Untouched, the field stands for the whole text; given it again, it stays as it is.
        EXPECT_TRUE(ui::fieldValue(&edit) == row.text);
        edit.setCursorPosition(0);
        EXPECT_FALSE(ui::showKeptText(&edit, row.text));
        EXPECT_EQ(edit.cursorPosition(), 0);

        // An edit stands for the user's own text; undone, for the whole kept text again.
        edit.end(false);
        QTest::keyClicks(&edit, QStringLiteral("x"));
        EXPECT_EQ(edit.text(), shown + QStringLiteral("x"));
        EXPECT_EQ(ui::fieldValue(&edit), edit.text());
        undo(&edit);
        EXPECT_EQ(edit.text(), shown);
        EXPECT_TRUE(ui::fieldValue(&edit) == row.text);

        // Another text from outside replaces it.
        EXPECT_TRUE(ui::showKeptText(&edit, QStringLiteral("别的名字")));
        EXPECT_EQ(ui::fieldValue(&edit), QStringLiteral("别的名字"));
    }
}

TEST(FieldTextTest, ABoundFieldHandsItsHolderTheWholeTextOrTheEditAndKeepsTheCaretOnTheEcho) {
    for (const KeptText &row : keptTexts()) {
        SCOPED_TRACE(row.label);
        EchoingHolder holder;
        holder.setText(row.text);
        QLineEdit edit;
        ui::bindKeptText(&edit, &holder);
        const QString shown = edit.text();
        EXPECT_EQ(shown, ui::fieldText(row.text));
        test_support::drainEvents();
        EXPECT_TRUE(holder.text() == row.text) << "the holder keeps it whole";

        // Typed in the middle: the holder gets the user's text and echoes it back, which leaves
        // the caret after the typed letter.
        const int middle = shown.isEmpty() ? 0 : 1;
        edit.setCursorPosition(middle);
        QTest::keyClicks(&edit, QStringLiteral("y"));
        const QString typed = QString(shown).insert(middle, QStringLiteral("y"));
        EXPECT_EQ(edit.text(), typed);
        EXPECT_EQ(holder.text(), typed);
        EXPECT_EQ(edit.cursorPosition(), middle + 1);

        // A selection the user made survives a later echo of the same text.
        edit.setSelection(0, middle + 1);
        holder.setText(holder.text());
        EXPECT_EQ(edit.text(), typed);
        EXPECT_EQ(edit.selectionStart(), 0);
        EXPECT_EQ(edit.selectedText(), typed.left(middle + 1));
        EXPECT_TRUE(edit.isUndoAvailable()) << "the echo set nothing";

        // Undone, the field stands for the whole text again, and so does the holder.
        edit.deselect();
        undo(&edit);
        EXPECT_EQ(edit.text(), shown);
        EXPECT_TRUE(holder.text() == row.text);

        // A text the holder takes from elsewhere replaces the field's, caret at its end.
        holder.setText(QStringLiteral("换了账号"));
        EXPECT_EQ(edit.text(), QStringLiteral("换了账号"));
        EXPECT_EQ(edit.cursorPosition(), 4);
    }
}

}  // namespace

#include "field_text_test.moc"
