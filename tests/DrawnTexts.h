#pragma once
// What a widget draws as text, for tests that must know what a reader sees:
// a paint device whose engine keeps every text drawn, with where it starts
// and the clip it is seen through, and draws nothing else.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

struct TDrawnTextX {
    QString text;
    QPoint at;   // the baseline start, in the widget's coordinates
    QRect clip;  // where it can be seen, in the same coordinates; null: anywhere
    bool cut;    // part of it lies outside the clip
};

class TDrawnTexts : public QPaintDevice {
  public:
    explicit TDrawnTexts(QWidget* widget) : size_(widget->size()) {
        widget->render(this, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    ~TDrawnTexts() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<TDrawnTextX>& Texts() const { return engine_.texts; }
    // The texts seen inside a rectangle, in drawing order: those whose
    // baseline lies in it and whose clip reaches into it. A text cut at its
    // start by its clip counts where the clip is.
    std::vector<TDrawnTextX> At(const QRect& r) const {
        std::vector<TDrawnTextX> out;
        for (const TDrawnTextX& t : engine_.texts) {
            const QRect seen = t.clip.isNull() ? r : t.clip & r;
            if (!seen.isEmpty() && t.at.y() >= seen.top() && t.at.y() <= seen.bottom() + 1 &&
                (!t.clip.isNull() || r.contains(t.at)))
                out.push_back(t);
        }
        return out;
    }
    QStringList In(const QRect& r) const {
        QStringList out;
        for (const TDrawnTextX& t : At(r))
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
            QPainter* painter = this->painter();
            QRect clip;
            if (painter->hasClipping())
                clip = painter->transform().mapRect(painter->clipBoundingRect()).toAlignedRect();
            const QPoint at = painter->transform().map(p).toPoint();
            const int width = static_cast<int>(item.width() + 0.5);
            const bool cut =
                !clip.isNull() && (at.x() < clip.left() || at.x() + width > clip.right() + 1);
            texts.push_back({item.text(), at, clip, cut});
        }
        Type type() const override { return QPaintEngine::User; }
        std::vector<TDrawnTextX> texts;
    };
    QSize size_;
    mutable Engine engine_;
};
