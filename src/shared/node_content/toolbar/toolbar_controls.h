#pragma once

// The rich toolbar's own controls: the media action button, the compact formula button, the
// proposition toggle and the proposition drawer with its chips; and the small tinted icon
// buttons of the node editor's lists and tabs.

#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/pressable.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace protocol {
struct SolutionProposition;
}

namespace rich_text {
class Controller;
}

namespace solution_flow {
class PropositionContentRenderer;
}

namespace ui {
class Tooltip;
}

namespace node_content::detail {

// A thin horizontal rule in the border colour.
class HorizontalRule : public QWidget {
public:
    explicit HorizontalRule(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A small icon button whose icon takes a theme colour (muted while disabled), with a tooltip.
class TintedIconButton : public ui::Pressable {
    Q_OBJECT

public:
    TintedIconButton(ui::IconKind icon, ui::LabelTone tone, const QString &tooltip,
                     QWidget *parent = nullptr, int side = 28);
    ui::Tooltip *tooltip() const { return tooltip_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconKind icon_;
    ui::LabelTone tone_;
    ui::Tooltip *tooltip_;
};

// An icon and a label: a ghost icon button with the label as its tooltip when compact, else a
// text button with both.
class MediaActionButton : public ui::Button {
    Q_OBJECT

public:
    MediaActionButton(ui::IconKind icon, const QString &label, std::function<void()> action,
                      bool compact, QWidget *parent = nullptr);
    bool isCompact() const { return compact_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;

private:
    QString label_;
    bool compact_;
};

// "插入公式" as a ghost icon button: edits the formula at the selection, else opens the dialog
// for a new one.
class FormulaIconButton : public ui::IconButton {
    Q_OBJECT

public:
    explicit FormulaIconButton(rich_text::Controller *controller, QWidget *parent = nullptr);

private:
    QPointer<rich_text::Controller> controller_;
};

// Runs the formula dialog for the controller: on the selected formula, else for a new one.
void openFormulaDialog(QWidget *context, rich_text::Controller *controller);

// "插入命题": primary while the drawer is open, ghost otherwise.
class PropositionToggleButton : public ui::IconButton {
    Q_OBJECT

public:
    PropositionToggleButton(bool open, std::function<void()> toggle, QWidget *parent = nullptr);
    void setOpen(bool open);
    bool isOpen() const { return open_; }

private:
    bool open_;
};

using PropositionPtr = std::shared_ptr<const protocol::SolutionProposition>;

// One proposition of the drawer: its wording, muted with a check mark once inserted. A tap
// inserts it again whether or not it is already in.
class PropositionChip : public ui::Pressable {
    Q_OBJECT

public:
    PropositionChip(const protocol::SolutionProposition &proposition, bool inserted,
                    QWidget *parent = nullptr);
    bool isInserted() const { return inserted_; }
    void setInserted(bool inserted);
    solution_flow::PropositionContentRenderer *content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool inserted_;
    solution_flow::PropositionContentRenderer *content_;
};

// The bordered panel under the toolbar: a hint, "全量插入" from two propositions, and a chip
// per proposition keyed "proposition-chip-" + its id.
class PropositionDrawer : public QWidget {
    Q_OBJECT

public:
    PropositionDrawer(rich_text::Controller *controller, QList<PropositionPtr> propositions,
                      QWidget *parent = nullptr);

    // None with fewer than two propositions.
    ui::Button *insertAllButton() const { return insertAll_; }
    QList<PropositionChip *> chips() const { return chips_; }
    // Marks the chips from the document as it is now.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<rich_text::Controller> controller_;
    QList<PropositionPtr> propositions_;
    ui::Button *insertAll_ = nullptr;
    QList<PropositionChip *> chips_;
};

}  // namespace node_content::detail
