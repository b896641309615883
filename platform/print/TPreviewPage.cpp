/*
 * Records the drawing of one page as small operations of equal size and plays them back through a
 * painter. Each recording call goes through Push, which appends an operation; texts, images and
 * document slices go to stores of their own, and the operation keeps an offset or index into them.
 * Play walks the operations in recording order, so later ones cover earlier ones. Font numbers
 * must come from the font table that is later given to Play.
 */
#include "platform/print/TPreviewPage.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>
#include <algorithm>

int TPreviewFontsX::Add(const QFont& font) {
    for (std::size_t i = fonts_.size(); i-- > 0;)
        if (fonts_[i] == font)
            return static_cast<int>(i);
    fonts_.push_back(font);
    return static_cast<int>(fonts_.size() - 1);
}

// The reference points into the operation list and is good only until the next Push, which may
// move the list.
TPreviewPageX::Op& TPreviewPageX::Push(OpKind kind, const QRect& r, QRgb color) {
    Op& op = ops_.emplace_back();
    op.kind = kind;
    op.width = 1;
    op.font = 0;
    op.flags = 0;
    op.color = color;
    op.x = r.x();
    op.y = r.y();
    op.w = r.width();
    op.h = r.height();
    op.text = 0;
    op.length = 0;
    return op;
}

void TPreviewPageX::Line(QPoint a, QPoint b, QRgb color, int width) {
    // A line keeps its end point in w and h, so the empty rectangle given here is overwritten at
    // once.
    Op& op = Push(opLine, QRect(), color);
    op.x = a.x();
    op.y = a.y();
    op.w = b.x();
    op.h = b.y();
    op.width = static_cast<std::uint8_t>(std::clamp(width, 1, 255));
}

void TPreviewPageX::Text(const QRect& r, int flags, const QString& text, int font, QRgb color) {
    if (text.isEmpty())
        return;
    Op& op = Push(opText, r, color);
    op.font = static_cast<std::uint16_t>(font);
    op.flags = static_cast<std::uint32_t>(flags);
    // The offset must be taken before the append: with 10 characters in the pool, a text of 5 is
    // stored as offset 10, length 5.
    op.text = static_cast<std::uint32_t>(pool_.size());
    op.length = static_cast<std::uint32_t>(text.size());
    pool_.append(text);
}

void TPreviewPageX::Image(const QRect& r, const QImage& image) {
    Op& op = Push(opImage, r, 0);
    op.text = static_cast<std::uint32_t>(images_.size());
    images_.push_back(image);
}

void TPreviewPageX::Document(const QRect& r, std::shared_ptr<const QTextDocument> document,
                             const QRectF& source) {
    Op& op = Push(opDocument, r, 0);
    op.text = static_cast<std::uint32_t>(documents_.size());
    documents_.push_back({std::move(document), source});
}

QString TPreviewPageX::OpText(const Op& op) const {
    // Wraps the pool's characters without copying them, so the string must not be used after the
    // page is gone or its pool has changed.
    return QString::fromRawData(pool_.constData() + op.text, static_cast<qsizetype>(op.length));
}

QStringList TPreviewPageX::Texts() const {
    QStringList texts;
    for (const Op& op : ops_) {
        if (op.kind == opText)
            texts << OpText(op);
        else if (op.kind == opDocument)
            texts << documents_[op.text].document->toPlainText();
    }
    return texts;
}

void TPreviewPageX::Play(QPainter& painter, const TPreviewFontsX& fonts) const {
    painter.save();
    painter.scale(Scale, Scale);
    // No font number is negative, so the first text selects its font.
    int currentFont = -1;
    for (const Op& op : ops_) {
        const QRect r(op.x, op.y, op.w, op.h);
        switch (op.kind) {
            case opFill:
                painter.fillRect(r, QColor::fromRgb(op.color));
                break;
            case opFrame:
            case opLine: {
                painter.setPen(QPen(QColor::fromRgb(op.color), op.width, Qt::SolidLine,
                                    Qt::SquareCap, Qt::MiterJoin));
                if (op.kind == opLine) {
                    painter.drawLine(op.x, op.y, op.w, op.h);
                } else {
                    // The frame lies inside the rectangle, as a cell border does.
                    const int half = op.width / 2;
                    painter.setBrush(Qt::NoBrush);
                    // With width 3, half is 1: the edges move in by 1 at the left and top and by 2
                    // at the right and bottom, because drawRect puts its far edges one dot beyond
                    // the last one inside the QRect.
                    painter.drawRect(r.adjusted(half, half, -op.width + half, -op.width + half));
                }
                break;
            }
            case opText:
                if (op.font != currentFont) {
                    currentFont = op.font;
                    painter.setFont(fonts.At(op.font));
                }
                painter.setPen(QColor::fromRgb(op.color));
                painter.drawText(r, static_cast<int>(op.flags), OpText(op));
                break;
            case opImage:
                painter.drawImage(QRectF(r), images_[op.text]);
                break;
            case opDocument: {
                const DocumentSlice& slice = documents_[op.text];
                painter.save();
                // Moves the slice's top left corner onto its place on the page; the clip that
                // follows is therefore in document coordinates.
                painter.translate(r.x() - slice.source.x(), r.y() - slice.source.y());
                painter.setClipRect(slice.source);
                QAbstractTextDocumentLayout::PaintContext context;
                context.clip = slice.source;
                slice.document->documentLayout()->draw(&painter, context);
                painter.restore();
                currentFont = -1;
                break;
            }
        }
    }
    painter.restore();
}

std::size_t TPreviewPageX::MemoryBytes() const {
    std::size_t bytes = sizeof(*this) + ops_.capacity() * sizeof(Op) +
                        static_cast<std::size_t>(pool_.capacity()) * sizeof(QChar);
    for (const QImage& image : images_)
        bytes += static_cast<std::size_t>(image.sizeInBytes());
    // Counts the slices only, not the documents they share.
    return bytes + documents_.capacity() * sizeof(DocumentSlice);
}

void TPreviewPageX::ReserveLike(const TPreviewPageX& other) {
    ops_.reserve(other.ops_.size() + other.ops_.size() / 16);
    pool_.reserve(other.pool_.size() + other.pool_.size() / 16);
}

void TPreviewPageX::Squeeze() {
    // Only a clearly oversized reserve is worth the copy.
    if (ops_.capacity() > ops_.size() + ops_.size() / 4 + 16)
        ops_.shrink_to_fit();
    // For 1000 characters the limit is 1000 + 250 + 64 = 1314; a smaller reserve stays.
    if (pool_.capacity() > pool_.size() + pool_.size() / 4 + 64)
        pool_.squeeze();
}
