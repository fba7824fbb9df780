#pragma once

// A problem's final answer ("最终答案"): restricted rich text of plain text and formulas with
// bold, italic, underline and strike only. The section is a note, a toolbar of those styles and
// the formula action, and the editor, which takes Ctrl+M, Ctrl+Z and Ctrl+Shift+Z for itself
// so that they never reach the workspace. FinalAnswerKeeper brings every change back to the
// restricted form and hands the canonical text on for storing.

#include "lib/rich_text/editor/editor_config.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace rich_text {
class Controller;
class Editor;
enum class ChangeOrigin : std::uint8_t;
}  // namespace rich_text

namespace ui {
class IconButton;
}  // namespace ui

namespace node_editor {

// What the final answer's own keys ask for.
struct InsertFinalAnswerMathIntent {
    static inline const rich_text::Intent intent = QStringLiteral("InsertFinalAnswerMathIntent");
};
struct UndoFinalAnswerIntent {
    static inline const rich_text::Intent intent = QStringLiteral("UndoFinalAnswerIntent");
};
struct RedoFinalAnswerIntent {
    static inline const rich_text::Intent intent = QStringLiteral("RedoFinalAnswerIntent");
};

// Whether the selection style holds the attribute (a null value is none).
bool isFinalAnswerAttributeEnabled(const rich_text::Controller &controller, const std::string &key);
// Sets the attribute on the selection, or removes it when the selection has it.
void toggleFinalAnswerAttribute(rich_text::Controller &controller, const std::string &key);
// Removes bold, italic, underline and strike, in this order, from the selection.
void clearFinalAnswerInlineFormatting(rich_text::Controller &controller);
// Edits the formula at the selection, else opens the formula dialog for a new one.
QCoro::Task<void> insertOrEditFinalAnswerMath(QWidget *context, rich_text::Controller *controller);

// The five styles and the formula, wrapping onto further rows; a style is highlighted while
// the selection has it.
class RestrictedFinalAnswerToolbar : public QWidget {
    Q_OBJECT

public:
    RestrictedFinalAnswerToolbar(rich_text::Controller *controller, std::function<void()> onFormula,
                                 QWidget *parent = nullptr);

    // By tooltip: "粗体", "斜体", "下划线", "删除线", "清除行内样式", "插入公式".
    ui::IconButton *button(const QString &tooltip) const { return buttons_.value(tooltip); }
    bool isHighlighted(const QString &tooltip) const;

private:
    void refresh();

    QPointer<rich_text::Controller> controller_;
    QMap<QString, ui::IconButton *> buttons_;
    // Tooltip → the attribute whose presence highlights the button.
    QMap<QString, std::string> toggles_;
};

class FinalAnswerSection : public QWidget {
    Q_OBJECT

public:
    static inline const QString note = QStringLiteral("选填，供学生免费核对结果");
    static inline const QString tooLongTitle = QStringLiteral("最终答案过长");
    // The description of that toast for a bound of `characters`.
    static QString tooLongDescription(qsizetype characters);

    FinalAnswerSection(std::shared_ptr<rich_text::Controller> controller,
                       rich_text::EmbedBuilders embedBuilders, QWidget *parent = nullptr);

    ~FinalAnswerSection() override;

    rich_text::Editor *editor() const { return editor_; }
    RestrictedFinalAnswerToolbar *toolbar() const { return toolbar_; }
    void insertOrEditFinalAnswerMath();

signals:
    // The editor took the keyboard focus.
    void focusGained();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<rich_text::Controller> controller_;
    RestrictedFinalAnswerToolbar *toolbar_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
};

// Keeps one final-answer controller canonical. Changes are looked at once the change that
// brought them is done (and recorded in the controller's history), several at once together:
// a document that is not canonical is replaced by its canonical form, and a canonical text
// that differs from the stored one is handed to `store`.
class FinalAnswerKeeper : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The answer stored now; none when there is none.
        std::function<std::optional<QString>()> storedAnswer;
        std::function<void(const QString &canonical)> store;
    };

    FinalAnswerKeeper(std::shared_ptr<rich_text::Controller> controller, Hooks hooks,
                      QObject *parent = nullptr);
    ~FinalAnswerKeeper() override;

    const std::shared_ptr<rich_text::Controller> &controller() const { return controller_; }
    // Puts the document of a canonical text into the controller, the caret kept where it was as
    // far as the new document allows; the changes this makes are not looked at.
    void replaceFinalAnswerDocument(const QString &canonical);
    bool isReplacing() const { return replacing_; }

private:
    void onChange(const delta::Delta &change, rich_text::ChangeOrigin origin);
    void process();
    bool endsWithLineFeed() const;
    // The canonical form of a stored answer (the empty answer for none), remembered for the
    // text last seen.
    QString canonicalOfStored(const std::optional<QString> &stored);
    // The old selection's base clamped into the canonical document; its end without one.
    qsizetype caretFor(const QString &canonical) const;
    void replaceDocument(const QString &canonical, qsizetype caret, bool afterUndoneStep);

    std::shared_ptr<rich_text::Controller> controller_;
    Hooks hooks_;
    QMetaObject::Connection connection_;
    bool replacing_ = false;
    bool queued_ = false;
    // Changes since the last look, and whether only one undoable step made them all.
    int changesSeen_ = 0;
    bool singleStep_ = false;
    // Whether the document was canonical after the last look, and whether every change since
    // surely kept it so: then its compact JSON is its canonical text, with no full look.
    bool lookedCanonical_ = false;
    bool changesKeepForm_ = true;
    std::optional<std::pair<QString, QString>> storedSeen_;
};

}  // namespace node_editor
