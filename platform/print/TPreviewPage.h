#pragma once
// A recorded page of a preview document: a compact display list in printer
// dots. Recording costs no text shaping (texts are laid out when a page is
// played), so a long grid records quickly, and the texts of a page share
// one character pool, so a document of many thousand pages stays small.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;

// Fonts of one document, found by number; their sizes are pixel sizes in
// printer dots, so they mean the same on every device a page is played on.
class TPreviewFontsX {
  public:
    int Add(const QFont& font);  // the number of an equal font when there is one
    const QFont& At(int index) const { return fonts_[static_cast<std::size_t>(index)]; }
    int Count() const { return static_cast<int>(fonts_.size()); }
    void Clear() { fonts_.clear(); }

  private:
    std::vector<QFont> fonts_;
};

class TPreviewPageX {
  public:
    enum OpKind : std::uint8_t { opFill, opFrame, opLine, opText, opImage, opDocument };
    struct Op {
        OpKind kind;
        std::uint8_t width;   // pen width of frames and lines, dots
        std::uint16_t font;   // opText
        std::uint32_t flags;  // opText: Qt alignment and wrap flags
        QRgb color;
        std::int32_t x, y, w, h;  // rectangle; a line from (x, y) to (w, h)
        std::uint32_t text;       // opText: offset into the pool; opImage, opDocument: index
        std::uint32_t length;
    };
    // A slice of a laid-out rich-text document drawn at a place of the page.
    struct DocumentSlice {
        std::shared_ptr<const QTextDocument> document;
        QRectF source;  // in document coordinates
    };

    // One factor for the whole page drawing (fitting a wide grid).
    double Scale = 1.0;

    void Fill(const QRect& r, QRgb color) { Push(opFill, r, color); }
    void Frame(const QRect& r, QRgb color, int width) {
        Push(opFrame, r, color).width = static_cast<std::uint8_t>(std::clamp(width, 1, 255));
    }
    void Line(QPoint a, QPoint b, QRgb color, int width);
    void Text(const QRect& r, int flags, const QString& text, int font, QRgb color);
    void Image(const QRect& r, const QImage& image);
    void Document(const QRect& r, std::shared_ptr<const QTextDocument> document,
                  const QRectF& source);

    // Draws the page; the painter's coordinates must already be in dots.
    void Play(QPainter& painter, const TPreviewFontsX& fonts) const;

    const std::vector<Op>& Ops() const { return ops_; }
    QString OpText(const Op& op) const;  // the text of an opText
    // Every text of the page in recording order, one per line (for tests
    // and search).
    QStringList Texts() const;
    std::size_t MemoryBytes() const;
    // Room for about as much as another page holds.
    void ReserveLike(const TPreviewPageX& other);
    // Releases unused reserve once the page is closed.
    void Squeeze();

  private:
    Op& Push(OpKind kind, const QRect& r, QRgb color);
    std::vector<Op> ops_;
    QString pool_;
    std::vector<QImage> images_;
    std::vector<DocumentSlice> documents_;
};
