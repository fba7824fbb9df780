#pragma once

// The texts a widget paints, in paint order, as the user reads them: a widget that took its
// string for markup paints only the marked-up words, one that shows it as written paints the
// tags too.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

namespace test_support {

class PaintedTextRecorder : public QPaintDevice {
public:
    explicit PaintedTextRecorder(QSize size)
        : size_(size) {}

    QPaintEngine *paintEngine() const override { return &engine_; }
    const QStringList &texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Records the text items and ignores every other drawing.
    class Engine : public QPaintEngine {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &,
                       Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override {
            texts.append(item.text());
        }
        Type type() const override { return QPaintEngine::User; }

        QStringList texts;
    };

    QSize size_;
    mutable Engine engine_;
};

// Every text the widget and its visible children paint.
inline QStringList paintedTexts(QWidget *widget) {
    PaintedTextRecorder recorder(widget->size());
    widget->render(&recorder);
    return recorder.texts();
}

}  // namespace test_support
