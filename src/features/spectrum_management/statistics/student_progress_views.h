#pragma once

// The parts one student's progress is shown with, shared by the author's page of a student and
// the learner's page of their own data: the summary card with its figures, the review stage of
// every problem node, the entry into a read-only preview, and the preview's opening.

#include "features/spectrum_management/statistics/teacher_student_spectrum_detail.h"
#include "lib/ui/pressable.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace node_editing {
struct ContentInitArgs;
struct ViewerPreviewSource;
}  // namespace node_editing

namespace protocol {
struct ServerNode;
struct Spectrum;
struct SpectrumStudentDetail;
}  // namespace protocol

namespace spectrum_management {

using NodeTap = std::function<void(const std::shared_ptr<protocol::ServerNode> &)>;

// A small muted label over a bold value.
class MetricChip : public QWidget {
    Q_OBJECT

public:
    MetricChip(const QString &label, const QString &value, QWidget *parent = nullptr);
    QString label() const;
    QString value() const;

private:
    QLabel *label_;
    QLabel *value_;
};

// The student's avatar, name and spectrum name on the secondary colour, and seven figures.
class StudentSummaryCard : public QWidget {
    Q_OBJECT

public:
    StudentSummaryCard(const protocol::SpectrumStudentDetail &detail, const QString &spectrumName,
                       QWidget *parent = nullptr);
    QList<MetricChip *> chips() const { return chips_; }
    QString spectrumNameText() const;
    bool showsCaution() const { return caution_ != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<MetricChip *> chips_;
    QLabel *spectrumName_;
    QLabel *caution_ = nullptr;
};

// One problem node's review stage and next review; a press opens the node.
class ProficiencyTile : public ui::Pressable {
    Q_OBJECT

public:
    explicit ProficiencyTile(const ProficiencyRow &row, QWidget *parent = nullptr);
    const ProficiencyRow &row() const { return row_; }
    QString stageText() const;
    QString nextText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProficiencyRow row_;
    QLabel *stage_;
    QLabel *next_;
};

class ProficiencyList : public QWidget {
    Q_OBJECT

public:
    ProficiencyList(const QList<ProficiencyRow> &rows, NodeTap onNodeTap,
                    QWidget *parent = nullptr);
    QList<ProficiencyTile *> tiles() const { return tiles_; }

private:
    QList<ProficiencyTile *> tiles_;
};

// "预览题谱内容" with the start node's title, pressable when both the spectrum and the node are
// there; else "暂无可预览的题谱内容" on the secondary colour.
class ReadonlyPreviewBlock : public QWidget {
    Q_OBJECT

public:
    ReadonlyPreviewBlock(const std::shared_ptr<protocol::Spectrum> &spectrum,
                         const std::shared_ptr<protocol::ServerNode> &node,
                         std::function<void()> onPress, QWidget *parent = nullptr);
    // Null when there is nothing to preview.
    ui::Pressable *entry() const { return entry_; }
    QString subtitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::Pressable *entry_ = nullptr;
    QLabel *subtitle_ = nullptr;
};

// A small semibold muted heading of a section.
QWidget *progressSectionTitle(const QString &text);
// A section's muted message.
QWidget *progressEmptySection(const QString &text);

// What a read-only preview of `node` in `spectrum` needs whoever opens it: the spectrum's index,
// problem 0 and the spectrum's flows. A spectrum whose nodes do not form a tree cannot be indexed:
// that is reported through the error handler with `tag` over `context`, and gives none.
std::shared_ptr<node_editing::ContentInitArgs>
spectrumPreviewArgs(QWidget *context, const std::shared_ptr<protocol::ServerNode> &node,
                    const std::shared_ptr<protocol::Spectrum> &spectrum, const QString &tag);

// Opens the read-only preview of `node` in `spectrum` as `source` serves it, without waiting.
// A spectrum whose nodes do not form a tree is reported through the error handler with `tag`
// and opens nothing. A spectrum without an id opens nothing.
void openStudentPreview(QWidget *context, const std::shared_ptr<protocol::ServerNode> &node,
                        const std::shared_ptr<protocol::Spectrum> &spectrum,
                        const node_editing::ViewerPreviewSource &source, const QString &tag);

}  // namespace spectrum_management
