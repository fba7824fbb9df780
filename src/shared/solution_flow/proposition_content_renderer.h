#pragma once

// How a ledger proposition reads in one place of the interface: its rich wording, else its
// plain text, cut with an ellipsis; a proposition with neither shows a stand-in text in italics.
// Only the start of a long wording is shown (node_editing::propositionStartOf), unless the
// whole is asked for.

#include "shared/mindmap/views/title_delta_renderer.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace protocol {
struct SolutionProposition;
}

namespace ui {
class ToneLabel;
}

namespace solution_flow {

struct PropositionContentOptions {
    mindmap::TitleTextStyle style;
    // None: as many lines as the wording needs.
    std::optional<int> maxLines = 1;
    // Shown before the wording on the same row.
    std::optional<QString> prefix;
    // What an empty proposition shows, after the prefix.
    QString emptyText;
    // The whole wording rather than its start: where a reader asked for it.
    bool wholeWording = false;
};

// The painted form, for cards that paint under a transform: measured for a width, then drawn.
// A rich wording keeps the prefix in its own column; a plain one and the stand-in of an empty
// proposition are one text with the prefix.
struct PropositionContentLayout {
    enum class Kind { richTitle, plainTitle, empty };
    Kind kind = Kind::empty;
    // The prefix's own line (rich wording with a prefix only) and the width it takes.
    std::optional<mindmap::TitleLayout> prefix;
    QString prefixText;
    double prefixWidth = 0;
    mindmap::TitleLayout text;
    QSizeF size;
};

PropositionContentLayout layoutPropositionContent(const protocol::SolutionProposition &proposition,
                                                  const PropositionContentOptions &options,
                                                  const QFont &ambientFont, double width);
// The runs of text drawn, in order, joined: the prefix, then the wording or the stand-in.
QString propositionContentText(const PropositionContentLayout &layout);
void paintPropositionContent(QPainter &painter, const PropositionContentLayout &layout,
                             const QPointF &topLeft, const QColor &color);

class PropositionContentRenderer : public QWidget {
    Q_OBJECT

public:
    PropositionContentRenderer(const protocol::SolutionProposition &proposition,
                               PropositionContentOptions options, QWidget *parent = nullptr);

    bool isEmptyProposition() const { return title_ == nullptr; }
    // The wording's view; none for an empty proposition.
    mindmap::TitleDeltaRenderer *titleView() const { return title_; }
    // The stand-in of an empty proposition; none otherwise.
    ui::ToneLabel *emptyLabel() const { return empty_; }
    // Text colour over the theme's; follows theme changes through the title view's ambient.
    void setTextColor(std::optional<QColor> color);

private:
    PropositionContentOptions options_;
    mindmap::TitleDeltaRenderer *title_ = nullptr;
    ui::ToneLabel *empty_ = nullptr;
};

}  // namespace solution_flow
