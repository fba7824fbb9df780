#pragma once

// The one bar chart of the data tab: Qt Charts under the window's theme. Background, axis text
// and grid lines come from ui::themeOf and follow a theme change; only the left and bottom axes
// exist and there are no top or right labels. The x axis is a value axis (bar i stands at x = i)
// whose visible range can be windowed, so long series stay cheap: the bottom labels are painted by
// the view for the visible positions only, never by a category axis.

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAbstractBarSeries;
class QValueAxis;

namespace spectrum_management {

class ThemedBarChart : public QChartView {
    Q_OBJECT

public:
    struct Bar {
        double value = 0;
        // Absent: the theme's primary colour, followed on a theme change.
        std::optional<QColor> colour;
    };

    explicit ThemedBarChart(QWidget *parent = nullptr);

    // One bar per entry at x = its position. With one colour for all (every colour absent) the
    // bars form one set; otherwise each entry gets its own set of a stacked series, zero
    // everywhere but at its position, which is how Qt Charts colours single bars.
    void setBars(const QList<Bar> &bars);
    int barCount() const { return bars_.size(); }
    QAbstractBarSeries *series() const { return series_; }

    // The text under position i, one or more lines joined by '\n', each elided to the group's
    // width. Positions outside the bars get nothing.
    void setBottomLabels(std::function<QString(int)> label, int lines = 1);
    // The bottom labels as painted now (elided), left to right, for the visible positions.
    QStringList visibleBottomLabels() const;

    // Shows `count` positions starting at `first` (all bars when count is 0, the default).
    void setXWindow(double first, double count);
    double xWindowFirst() const { return windowFirst_; }
    double xWindowCount() const;

    // The top of the value axis; absent: a round value above the largest bar.
    void setYMaximum(std::optional<double> maximum);
    QValueAxis *xAxis() const { return xAxis_; }
    QValueAxis *yAxis() const { return yAxis_; }

    // The bar of position i in view coordinates (empty when it is not in the window).
    QRectF barRect(int index) const;

signals:
    // The pointer entered (true) or left (false) the bar of position `index`.
    void barHovered(bool entered, int index);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private:
    struct Label {
        QRectF rect;
        QString text;
    };
    void applyTheme();
    void rebuildSeries();
    void updateRanges();
    QList<Label> layoutBottomLabels() const;

    QList<Bar> bars_;
    QAbstractBarSeries *series_ = nullptr;
    QValueAxis *xAxis_ = nullptr;
    QValueAxis *yAxis_ = nullptr;
    std::function<QString(int)> bottomLabel_;
    int labelLines_ = 1;
    double windowFirst_ = 0;
    double windowCount_ = 0;
    std::optional<double> yMaximum_;
};

// A round top for a value axis over values up to `largest`: 1, 2 or 5 times a power of ten, at
// least 1, so whole-number ticks stay whole.
double niceAxisMaximum(double largest);

}  // namespace spectrum_management
