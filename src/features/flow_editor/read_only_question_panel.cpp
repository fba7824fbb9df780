/*
 * Shows a stem stored as delta JSON in a read-only editor that is as high as its text up to a
 * limit, or a failure label when the text gives no document. Construction and a changed text both
 * go through rebuild(), which takes down the old view and controller before parsing. After that
 * the text layout's size changes drive the height.
 */
#include "features/flow_editor/read_only_question_panel.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/plain_label.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace flow_editor::detail {

_ReadOnlyQuestionPanel::_ReadOnlyQuestionPanel(const QString &problemContentDelta,
                                               rich_text::EmbedBuilders embedBuilders,
                                               QWidget *parent)
    : QWidget(parent)
    , text_(problemContentDelta)
    , builders_(formulas::ensureMathEmbedBuilder(std::move(embedBuilders))) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The view points at the controller, so it goes first. Left to QWidget's destructor, the children
// would be deleted after the members, with the controller already gone.
_ReadOnlyQuestionPanel::~_ReadOnlyQuestionPanel() {
    delete region_;
    if (controller_)
        controller_->dispose();
}

void _ReadOnlyQuestionPanel::setProblemContentDelta(const QString &problemContentDelta) {
    if (problemContentDelta == text_)
        return;
    text_ = problemContentDelta;
    rebuild();
}

// Leaves either a controller with its editor and region, or the failure label, so the accessors of
// the other side return null.
void _ReadOnlyQuestionPanel::rebuild() {
    delete region_;
    region_ = nullptr;
    editor_ = nullptr;
    delete failure_;
    failure_ = nullptr;
    if (controller_) {
        controller_->dispose();
        controller_.reset();
    }

    // Kept in a named variable because the string_view below borrows its bytes.
    const QByteArray utf8 = text_.toUtf8();
    std::optional<delta::Delta> document =
        delta::Delta::tryFromJsonText(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!document || !document->isDocument()) {
        failure_ = new ui::ToneLabel(stemParseFailureText, ui::LabelTone::muted, this);
        layout()->addWidget(failure_);
        return;
    }
    controller_ = std::make_unique<rich_text::Controller>(std::move(*document),
                                                          rich_text::TextSelection::collapsed(0));
    controller_->setReadOnly(true);

    rich_text::EditorConfig config;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    rich_content::applyQuillEditorWiring(
        config, rich_content::buildReadonlyCopyFixQuillEditorWiring(), builders_);
    editor_ = new rich_text::Editor(controller_.get(), std::move(config));
    QTextEdit *edit = editor_->textEdit();
    edit->setFrameShape(QFrame::NoFrame);
    edit->document()->setDocumentMargin(0);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height depends on the width the text is wrapped to, so it is fitted again after each new
    // layout.
    connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            editor_, [this] { fitHeight(); });
    region_ = new rich_content::QuillContextMenuRegion(editor_, this);
    layout()->addWidget(region_);
    fitHeight();
}

void _ReadOnlyQuestionPanel::fitHeight() {
    if (!editor_)
        return;
    QTextEdit *edit = editor_->textEdit();
    // Rounded up so that the last line is not cut: 100.4 becomes 101 plus the frame. A text 500
    // high is held at 240 and scrolls.
    const int height = int(std::ceil(edit->document()->size().height())) + 2 * edit->frameWidth();
    editor_->setFixedHeight(std::clamp(height, 1, maxViewHeight));
}

}  // namespace flow_editor::detail
