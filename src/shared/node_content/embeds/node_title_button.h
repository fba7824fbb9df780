#pragma once

// The secondary-style button of a node chip: the title on one line, cut with an ellipsis.
// Painted: a title from the server is drawn as text, never read as markup. Disabled, it is
// drawn faded.

#include "lib/rich_text/title_delta.h"
#include "lib/ui/pressable.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QFont>
#include <QString>

#include <vector>

namespace node_content {

class NodeTitleButton : public ui::Pressable {
public:
    static constexpr int paddingX = 12;

    NodeTitleButton(const QString &title, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    mindmap::TitleLayout lineLayout() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;

    std::vector<rich_text::TitleRun> runs_;
};

}  // namespace node_content
