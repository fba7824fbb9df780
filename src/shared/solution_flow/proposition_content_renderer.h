#pragma once

// How a ledger proposition reads in one place of the interface: its rich wording, else its
// plain text, cut with an ellipsis; a proposition with neither shows a stand-in text in italics.

#include "shared/mindmap/views/title_delta_renderer.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace protocol {
struct SolutionProposition;
}

namespace ui {
class ToneLabel;
}

namespace solution_flow {

struct PropositionContentOptions {
    mindmap::TitleTextStyle style;
    int maxLines = 1;
    // Shown before the wording on the same row.
    std::optional<QString> prefix;
    // What an empty proposition shows, after the prefix.
    QString emptyText;
};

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
