#pragma once

// A problem's final answer as the learner sees it: only text and formulas, in bold, italic,
// underline and strike, whatever else the stored document holds. What cannot be read shows as
// an empty answer.

#include "lib/delta/delta.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace node_content {

namespace detail {

// "bold", "italic", "underline" and "strike".
const std::set<std::string> &allowedRestrictedFinalAnswerAttributeKeys();

// The operations shown for a stored answer: the kept ones, ending in a line break; the one-line
// empty document, a fresh list each time, for anything unreadable or empty.
std::vector<delta::Json> buildRestrictedFinalAnswerViewerOps(const std::optional<QString> &text);
// An operation as shown, or none when it goes: text and formulas only.
std::optional<delta::Json> tryBuildRestrictedFinalAnswerViewerOp(const delta::Json &op);
// The allowed styles that are set to true; an empty object for anything else.
delta::Json sanitizeRestrictedFinalAnswerViewerAttributes(const delta::Json &attributes);
// A read-only controller, its selection at 0, on the filtered operations; none on failure.
std::unique_ptr<rich_text::Controller>
buildRestrictedFinalAnswerController(const std::optional<QString> &text);

}  // namespace detail

// Whether the filtered answer shows any text besides white space and line breaks, or a formula.
bool hasVisibleRestrictedFinalAnswer(const std::optional<QString> &text);

class RestrictedFinalAnswerView : public QWidget {
    Q_OBJECT

public:
    explicit RestrictedFinalAnswerView(std::optional<QString> finalAnswerDeltaJson,
                                       QWidget *parent = nullptr);
    ~RestrictedFinalAnswerView() override;

    // The same text keeps the controller; another one replaces it.
    void setFinalAnswerDeltaJson(std::optional<QString> finalAnswerDeltaJson);
    rich_text::Editor *editor() const;
    rich_text::Controller *controller() const { return controller_.get(); }

private:
    void load();
    void dropController();

    std::optional<QString> text_;
    std::unique_ptr<rich_text::Controller> controller_;
    QPointer<QWidget> region_;
    QPointer<rich_text::Editor> editor_;
};

}  // namespace node_content
