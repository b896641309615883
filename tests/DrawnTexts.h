#pragma once
// What a widget draws as text, for tests that must know what a reader sees:
// a paint device whose engine keeps every text drawn inside the clip, with
// where it starts, and draws nothing else.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

struct TDrawnTextX {
    QString text;
    QPoint at;  // the baseline start, in the widget's coordinates
};

class TDrawnTexts : public QPaintDevice {
  public:
    explicit TDrawnTexts(QWidget* widget) : size_(widget->size()) {
        widget->render(this, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    ~TDrawnTexts() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<TDrawnTextX>& Texts() const { return engine_.texts; }
    // The texts whose start lies inside a rectangle, in drawing order.
    QStringList In(const QRect& r) const {
        QStringList out;
        for (const TDrawnTextX& t : engine_.texts)
            if (r.contains(t.at))
                out << t.text;
        return out;
    }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 1 << 24;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            // A text that starts outside the clip is not seen.
            QPainter* painter = this->painter();
            if (painter->hasClipping() && !painter->clipRegion().contains(p.toPoint()))
                return;
            texts.push_back({item.text(), painter->transform().map(p).toPoint()});
        }
        Type type() const override { return QPaintEngine::User; }
        std::vector<TDrawnTextX> texts;
    };
    QSize size_;
    mutable Engine engine_;
};
