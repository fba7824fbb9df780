#pragma once

// The editing surfaces' way back. With changes since the last load or sync (a history longer
// than one entry, undone entries included) it asks "确认返回" first and then goes to the
// signed-in home rather than back; otherwise it leaves the page at once. An open node editor
// holding a draft the map does not have yet is asked about too: leaving drops it.

#include <QWidget>

namespace app {
class FBackButton;
}

namespace mindmap_editor {

class MindmapBackAction : public QWidget {
    Q_OBJECT

public:
    static QString confirmText();

    // `historyLength`: the entries of the edit history; 0 while the session has no state.
    explicit MindmapBackAction(int historyLength, QWidget *parent = nullptr);

    int historyLength() const { return historyLength_; }
    void setHistoryLength(int historyLength) { historyLength_ = historyLength; }
    app::FBackButton *backButton() const { return back_; }

private:
    bool hasPendingEditorDrafts() const;
    void leave();

    int historyLength_;
    app::FBackButton *back_;
};

}  // namespace mindmap_editor
