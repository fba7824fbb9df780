#pragma once

// The problem's stem, read-only, while the author builds its flow: at most 240 high, scrolling
// beyond, or only a failure text when the stored stem cannot be read.

#include "lib/rich_text/editor/embed_builder.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace ui {
class ToneLabel;
}  // namespace ui

namespace flow_editor {

inline const QString stemParseFailureText = QStringLiteral("题干内容解析失败");

namespace detail {

class _ReadOnlyQuestionPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxViewHeight = 240;

    // `problemContentDelta`: a list of operations, or an object holding them under "ops".
    _ReadOnlyQuestionPanel(const QString &problemContentDelta,
                           rich_text::EmbedBuilders embedBuilders, QWidget *parent = nullptr);
    ~_ReadOnlyQuestionPanel() override;

    // Another text makes a new controller (the old one disposed); the same text changes nothing.
    void setProblemContentDelta(const QString &problemContentDelta);

    // None while the stem cannot be read.
    rich_text::Controller *controller() const { return controller_.get(); }
    rich_text::Editor *editor() const { return editor_; }
    // Shown only while the stem cannot be read.
    ui::ToneLabel *failureLabel() const { return failure_; }
    const rich_text::EmbedBuilders &embedBuilders() const { return builders_; }

private:
    void rebuild();
    void fitHeight();

    QString text_;
    rich_text::EmbedBuilders builders_;
    std::unique_ptr<rich_text::Controller> controller_;
    rich_text::Editor *editor_ = nullptr;
    QWidget *region_ = nullptr;
    ui::ToneLabel *failure_ = nullptr;
};

}  // namespace detail
}  // namespace flow_editor
