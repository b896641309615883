// Painting of the grid: titles, indicator, data cells and footers. Only the
// rows on screen are read, each through a row scope, so the cost of a frame
// does not depend on the number of records.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/grid/TCellTextFitX.h"
#include "platform/grid/TDBGridX_p.h"
#include "platform/grid/TDropDownX.h"
#include "platform/grid/TInplaceEditX.h"
#include "platform/ui/TImageList.h"

namespace {
QColor Qc(TColor c) {
    return ColorToQColor(c);
}

// The colour of the lines between cells.
QColor LineColor(bool flat) {
    return flat ? Qc(clSilver) : Qc(clBtnShadow);
}

// Draws a text inside a cell: one line vertically centred, or wrapped from
// the top when the cell holds several lines. A number that does not fit is
// drawn as the "does not fit" mark instead.
void DrawCellText(QPainter& p, const QRect& r, const QString& text, TAlignment alignment,
                  bool numeric) {
    if (text.isEmpty())
        return;
    // The margin narrows the text only at the sides, so the height test below sees the full cell
    // height.
    const QRect inner = r.adjusted(CellTextMargin, 0, -CellTextMargin, 0);
    const QFontMetrics metrics = p.fontMetrics();
    const QString shown = FitCellText(text, numeric, inner.width(), metrics);
    // Two full text lines must fit before the text wraps: with a font height of 16, a cell 31
    // pixels high stays on one line and one of 32 wraps.
    if (inner.height() >= 2 * metrics.height())
        p.drawText(inner.adjusted(0, 1, 0, 0),
                   HorizontalAlignment(alignment) | Qt::AlignTop | Qt::TextWordWrap, shown);
    else
        p.drawText(inner, HorizontalAlignment(alignment) | Qt::AlignVCenter | Qt::TextSingleLine,
                   shown);
}

// The grayed state draws the same tick as the checked one, told apart by its gray pen and
// button-face fill. The painter is saved and restored because the callers go on using its pen and
// brush for the rest of the cell.
void DrawCheckBox(QPainter& p, const QRect& cell, TCheckBoxStateX state) {
    const QRect box = CheckBoxRect(cell);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qc(clBtnShadow));
    p.setBrush(state == cbGrayed ? Qc(clBtnFace) : Qc(clWindow));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are cut
    // by one to keep the frame inside the box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (state != cbUnchecked) {
        QPen pen(state == cbGrayed ? Qc(clGrayText) : Qc(clWindowText), 2);
        p.setPen(pen);
        // The tick is a short stroke down and a long one up, placed from the box edges. A 13 by 13
        // box at 0,0 gets (3,6) to (5,9), then (5,9) to (9,3).
        p.drawLine(box.left() + 3, box.center().y(), box.left() + 5, box.bottom() - 3);
        p.drawLine(box.left() + 5, box.bottom() - 3, box.right() - 3, box.top() + 3);
    }
    p.restore();
}
}  // namespace

// Callers pass the 3D option bit straight in as `raised`; when it is off nothing is drawn and the
// cell keeps its plain fill. `pressed` swaps the light and the dark edges, which makes the cell
// look sunken.
void TCustomDBGridX::Impl::DrawFixedFrame(QPainter& p, const QRect& r, bool raised, bool pressed) {
    if (r.width() < 2 || r.height() < 2)
        return;
    if (!raised) {
        return;
    }
    p.save();
    p.setPen(pressed ? Qc(clBtnShadow) : Qc(clBtnHighlight));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // The bottom and right edges are drawn last, so they own the two corner pixels they share with
    // the left and top edges.
    p.setPen(pressed ? Qc(clBtnHighlight) : Qc(clBtnShadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.restore();
}

// For an up-down button the sign of `pressed` picks the half shown as down: positive for the
// upper, negative for the lower, zero for neither. The other styles only ask whether it is zero.
void TCustomDBGridX::Impl::DrawEditButtonGlyph(QPainter& p, const QRect& r,
                                               TColumnButtonStyleX style, int pressed) {
    p.save();
    p.fillRect(r, Qc(clBtnFace));
    const bool flat = q->Flat;
    auto frame = [&](const QRect& b, bool down) {
        // The flat frame ignores `down`, so a pressed flat button looks the same as a released
        // one.
        if (flat) {
            p.setPen(Qc(clBtnShadow));
            p.drawRect(b.adjusted(0, 0, -1, -1));
        } else {
            DrawFixedFrame(p, b, true, down);
        }
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor glyph = Qc(clBtnText);
    if (style == cbsUpDown) {
        // With an odd height the lower half takes the extra pixel: 17 pixels split into 8 above
        // and 9 below, with no gap or overlap.
        const QRect up(r.left(), r.top(), r.width(), r.height() / 2);
        const QRect down(r.left(), up.bottom() + 1, r.width(), r.height() - up.height());
        frame(up, pressed > 0);
        frame(down, pressed < 0);
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        const QPoint cu = up.center(), cd = down.center();
        p.drawPolygon(QPolygon({QPoint(cu.x() - 3, cu.y() + 1), QPoint(cu.x() + 3, cu.y() + 1),
                                QPoint(cu.x(), cu.y() - 2)}));
        p.drawPolygon(QPolygon({QPoint(cd.x() - 3, cd.y() - 1), QPoint(cd.x() + 3, cd.y() - 1),
                                QPoint(cd.x(), cd.y() + 2)}));
    } else {
        frame(r, pressed != 0);
        const QPoint c = r.center();
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        if (style == cbsEllipsis) {
            // Three dots of two pixels each, starting 4 and 1 pixels left of the centre and 2
            // pixels right of it.
            for (int i = -1; i <= 1; ++i)
                p.drawRect(c.x() + i * 3 - 1, c.y() + 2, 2, 2);
        } else {
            p.drawPolygon(QPolygon({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1),
                                    QPoint(c.x(), c.y() + 2)}));
        }
    }
    p.restore();
}

// Draws the button as part of a painted cell, in its released look. The glyph routine takes the
// button's rectangle, while this one takes the whole cell and derives the button from it.
void TCustomDBGridX::Impl::DrawEditButton(QPainter& p, const QRect& cell, TColumnX* column) {
    const TColumnButtonStyleX style = EffectiveButtonStyle(column);
    if (style == cbsNone)
        return;
    DrawEditButtonGlyph(p, EditButtonRect(cell), style, 0);
}

// Paints back to front: data rows, then titles, then footers, and last the move and resize marks,
// which must lie over everything. The layout has to be brought up to date first, because every
// position below is read from it.
void TCustomDBGridX::Impl::Paint(QPainter& p, const QRect& dirty) {
    EnsureLayout();
    painting = true;
    // The flag is cleared by a destructor, so it is also reset when an event handler called during
    // painting throws.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{painting};

    const TGridLayoutX& L = layout;
    const int clientW = L.Input().clientWidth;
    p.fillRect(dirty, Qc(q->Color));
    const bool flat = q->Flat;
    const QColor line = LineColor(flat);
    const bool titles = q->options_ & dgTitles;
    const int n = static_cast<int>(visible.size());

    // Data rows
    TDataSet* ds = q->DataSet();
    const bool active = ds && ds->Active();
    // Without an active dataset -1 matches no row, and the painted count below becomes 0, so the
    // row loop is not entered and a null dataset is not touched.
    const int current = active ? ds->CurrentRow() : -1;
    const int first = L.Input().topRow;
    const int painted = active ? L.PaintedRows() : 0;
    const int colLine = L.Input().colLineWidth;
    const int rowLine = L.Input().rowLineWidth;
    // The height is held at zero or more, for a grid so low that the footers start above the end
    // of the titles.
    const QRect dataArea(0, L.DataTop(), clientW, std::max(0, L.FooterTop() - L.DataTop()));
    if (dirty.intersects(dataArea)) {
        p.save();
        p.setClipRect(dataArea);
        for (int row = first; row < first + painted; ++row) {
            const int top = L.RowTop(row);
            const QRect rowRect(0, top, clientW, L.Input().rowHeight);
            if (!dirty.intersects(rowRect))
                continue;
            // Opened only after the dirty test, so a row that needs no repaint is not read. It
            // lives until the end of this pass of the loop, which covers the indicator and every
            // cell of the row.
            TDataSet::TRowScope scope(ds, row);
            if (q->IndicatorWidth() > 0) {
                const QRect r = L.IndicatorRect(row);
                PaintIndicatorCell(p, r, row, row == current);
            }
            // Scrolled columns first, then the frozen ones over them.
            for (int pass = 0; pass < 2; ++pass) {
                for (int pos = 0; pos < n; ++pos) {
                    // Pass 0 takes the scrolled columns and pass 1 the frozen ones.
                    if (L.IsFrozen(pos) != (pass == 1))
                        continue;
                    const QRect clip = L.ColumnClip(pos, top, L.Input().rowHeight);
                    // The test area is widened by the column line, so a dirty strip that covers
                    // nothing but the line still repaints its cell.
                    if (clip.isEmpty() || !dirty.intersects(clip.adjusted(0, 0, colLine, 0)))
                        continue;
                    p.save();
                    // Setting a clip this way replaces the one set for the data area, so the two
                    // are intersected by hand. Otherwise a partly visible last row could paint
                    // over the footers.
                    p.setClipRect(clip.adjusted(0, 0, colLine, 0).intersected(dataArea));
                    PaintDataCell(p, pos, row, row == current);
                    p.restore();
                }
            }
            if (rowLine) {
                p.setPen(line);
                // The line takes the last pixel of the row's own height: a row at 20 with height
                // 18 has its line at 37. PaintDataCell leaves that pixel out of the cell. The line
                // stops at the last column or at the view's edge, whichever comes first.
                const int y = top + L.Input().rowHeight - 1;
                p.drawLine(0, y, std::min(clientW, L.DataLeft() + L.ColumnsWidth()) - 1, y);
            }
        }
        p.restore();
    }

    // Titles over the data area's top
    if (titles && L.DataTop() > 0) {
        p.save();
        // Replaces any earlier clip with the title band, which PaintTitles then narrows for its
        // two passes.
        p.setClipRect(QRect(0, 0, clientW, L.DataTop()));
        PaintTitles(p);
        p.restore();
    }

    // Footers
    if (q->footerRowCount_ > 0) {
        p.save();
        p.setClipRect(QRect(0, L.FooterTop(), clientW, L.Input().clientHeight - L.FooterTop()));
        for (int frow = 0; frow < q->footerRowCount_; ++frow) {
            const QRect band(0, L.FooterTop() + frow * footerRowHeightPx, clientW,
                             footerRowHeightPx);
            // The dirty test is made for the whole band; the columns of a touched footer row are
            // not tested one by one as in the data rows.
            if (!dirty.intersects(band))
                continue;
            p.setPen(line);
            p.drawLine(0, band.top(), clientW - 1, band.top());
            if (q->IndicatorWidth() > 0) {
                // Starts one pixel down, below the line that separates this footer row from what
                // is above it.
                const QRect r(0, band.top() + 1, q->IndicatorWidth(), band.height() - 1);
                p.fillRect(r, Qc(q->FixedColor));
                DrawFixedFrame(p, r, q->optionsX_ & dgxFixed3D);
                p.setPen(line);
                p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom());
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (int pos = 0; pos < n; ++pos) {
                    if (L.IsFrozen(pos) != (pass == 1))
                        continue;
                    const QRect clip = L.ColumnClip(pos, band.top(), band.height());
                    if (clip.isEmpty())
                        continue;
                    p.save();
                    p.setClipRect(clip.adjusted(0, 0, colLine, 0));
                    PaintFooterCell(p, pos, frow);
                    p.restore();
                }
            }
        }
        p.restore();
    }

    // Feedback of a column being moved or resized.
    if (moveTarget >= 0) {
        // A target equal to the column count means "after the last column". The bar is 3 pixels
        // wide around x: for a column starting at 100, x is 99 and the bar covers 98 to 100.
        const int x = moveTarget < n ? L.ColumnLeft(moveTarget) - 1
                                     : L.ColumnLeft(n - 1) + L.ColumnWidth(n - 1);
        p.fillRect(QRect(x - 1, 0, 3, L.Input().clientHeight), Qc(clHighlight));
    }
    // A negative position means that no resize line is shown.
    if (resizeLineX >= 0) {
        p.setPen(QPen(Qc(clWindowText), 1, Qt::DotLine));
        p.drawLine(resizeLineX, 0, resizeLineX, L.Input().clientHeight);
    }
}

void TCustomDBGridX::Impl::PaintTitles(QPainter& p) {
    const TGridLayoutX& L = layout;
    const QColor line = LineColor(q->Flat);
    if (q->IndicatorWidth() > 0) {
        // One pixel of the title height is left for the bottom line: with the data starting at 20,
        // the cell covers 0 to 18 and the line is at 19.
        const QRect r(0, 0, q->IndicatorWidth(), L.DataTop() - 1);
        p.fillRect(r, Qc(q->FixedColor));
        DrawFixedFrame(p, r, q->optionsX_ & dgxFixed3D);
        p.setPen(line);
        p.drawLine(r.right() + 1, 0, r.right() + 1, r.bottom() + 1);
        p.drawLine(0, r.bottom() + 1, r.right(), r.bottom() + 1);
    }
    // Scrolled part, then the frozen part over it.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& node : tree.Nodes()) {
            // The first column of a title cell decides its pass, also for an upper cell that spans
            // several columns.
            if (L.IsFrozen(node->FirstColumn) != (pass == 1))
                continue;
            p.save();
            // Scrolled titles are cut off at the right edge of the frozen part, so they slide
            // under it. The frozen ones may start right after the indicator. The width is generous
            // because the clip is intersected with the title band already set by Paint.
            QRect clip(pass == 1 ? L.DataLeft() : L.FrozenRight(), 0, L.Input().clientWidth,
                       L.DataTop());
            p.setClipRect(clip, Qt::IntersectClip);
            PaintTitleNode(p, node.get());
            p.restore();
        }
    }
}

// A cell that belongs to a single column takes its colour, font and alignment from that column's
// title. For an upper cell `column` stays null: it uses the grid's settings, centres its text and
// has no sort marker, image or vertical text.
void TCustomDBGridX::Impl::PaintTitleNode(QPainter& p, const TTitleNodeX* node) {
    const TGridLayoutX& L = layout;
    QRect r = L.TitleNodeRect(tree, node);
    if (r.isEmpty())
        return;
    // Spanning one column is not enough to be a leaf, since an upper cell may stand over a single
    // column; the tree has to name this node as the column's leaf.
    const bool leaf = node->FirstColumn == node->LastColumn && tree.Leaf(node->FirstColumn) == node;
    TColumnX* column = leaf ? visible[node->FirstColumn] : nullptr;
    const QColor line = LineColor(q->Flat);
    // The cell without its right and bottom lines.
    const QRect cell(r.left(), r.top(), r.width(), r.height() - 1);
    // Fills one pixel past the cell on the right, where the separating line is then drawn.
    p.fillRect(QRect(cell.left(), cell.top(), cell.width() + 1, cell.height()),
               Qc(column ? column->Title.Color : q->FixedColor));
    const bool pressed =
        column && titlePressedDown && pressNode == node && column->Title.TitleButton;
    DrawFixedFrame(p, cell, q->optionsX_ & dgxFixed3D, pressed);
    p.setPen(line);
    p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
    p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);

    const TFont& font = column ? column->Title.Font : q->TitleFont;
    p.setFont(font.ToQFont());
    p.setPen(Qc(font.Color()));
    QRect text = cell.adjusted(2, q->VTitleMargin, -2, -q->VTitleMargin);
    // Marker, image and caption are all placed from this rectangle, so shifting it by one pixel
    // moves the whole content of a pressed title.
    if (pressed)
        text.translate(1, 1);
    TAlignment alignment = column ? column->Title.Alignment : taCenter;
    if (column) {
        // Sort marker at the right, with the index while several are marked.
        if (column->Title.SortMarker != smNoneX && text.width() > 12) {
            // With the text area ending at 100, the triangle spans 92 to 99 and the caption must
            // end by 90. If an index is drawn it takes 84 to 91, and the caption then ends by 82.
            const int x = text.right() - 8;
            const int y = text.center().y();
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(Qc(clBtnShadow));
            if (column->Title.SortMarker == smDownX)
                p.drawPolygon(
                    QPolygon({QPoint(x, y - 2), QPoint(x + 7, y - 2), QPoint(x + 3, y + 2)}));
            else
                p.drawPolygon(
                    QPolygon({QPoint(x, y + 2), QPoint(x + 7, y + 2), QPoint(x + 3, y - 2)}));
            p.restore();
            // Counts the visible columns only, so a marked but hidden column does not by itself
            // make the index appear.
            int marked = 0;
            for (const TColumnX* c : visible)
                marked += c->Title.SortMarker != smNoneX ? 1 : 0;
            text.setRight(text.right() - 10);
            if (marked > 1 && column->Title.SortIndex > 0) {
                QFont small = p.font();
                // A 12 pixel font gives a 9 pixel index. A font sized in points reports a pixel
                // size of -1, and the lower bound then makes it 7.
                small.setPixelSize(std::max(7, small.pixelSize() - 3));
                p.save();
                p.setFont(small);
                p.drawText(QRect(x - 8, text.top(), 8, text.height()), Qt::AlignCenter,
                           QString::number(column->Title.SortIndex));
                p.restore();
                text.setRight(text.right() - 8);
            }
        }
        if (column->Title.ImageIndex >= 0 && q->TitleImages) {
            const QPixmap image = q->TitleImages->Image(column->Title.ImageIndex);
            if (!image.isNull()) {
                QRect ir(QPoint(0, 0), image.size());
                const QString caption = node->Text;
                // An image without a caption is centred in the room the sort marker left. With a
                // caption it goes to the left and pushes the text: a 16 pixel image at 10 ends at
                // 25 and the text starts at 28.
                if (caption.isEmpty()) {
                    ir.moveCenter(text.center());
                } else {
                    ir.moveLeft(text.left());
                    ir.moveTop(text.center().y() - image.height() / 2);
                    text.setLeft(ir.right() + 3);
                }
                p.drawPixmap(ir.topLeft(), image);
            }
        }
        if (column->Title.Orientation == tohVertical) {
            p.save();
            // The origin moves to the bottom left corner before the turn, after which x runs
            // upwards and y to the right. That is why width and height are swapped in the
            // rectangle below, and why left-aligned text starts at the bottom.
            p.translate(text.left(), text.bottom());
            p.rotate(-90);
            const QRect turned(0, 0, text.height(), text.width());
            p.drawText(turned, Qt::AlignVCenter | HorizontalAlignment(alignment), node->Text);
            p.restore();
            // The caption is already drawn, so the horizontal drawing below must be skipped.
            return;
        }
    }
    p.drawText(text, HorizontalAlignment(alignment) | Qt::AlignVCenter | Qt::TextSingleLine,
               node->Text);
}

// Every row gets the fixed background and its line; only the current one gets a mark, which shows
// the dataset state: a star while inserting, an I-beam while editing, otherwise a triangle.
void TCustomDBGridX::Impl::PaintIndicatorCell(QPainter& p, const QRect& r, int row, bool current) {
    Q_UNUSED(row);
    p.fillRect(r, Qc(q->FixedColor));
    DrawFixedFrame(p, r, q->optionsX_ & dgxFixed3D);
    const QColor line = LineColor(q->Flat);
    p.setPen(line);
    // Runs on through the height of the row line, so that the vertical lines of neighbouring rows
    // join.
    p.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + layout.Input().rowLineWidth);
    if (!current)
        return;
    // Needs no null test: Paint calls this for rows of an active dataset only.
    TDataSet* ds = q->DataSet();
    const TDataSetState state = ds->State();
    const QPoint c = r.center();
    p.save();
    p.setPen(Qc(clWindowText));
    p.setBrush(Qc(clWindowText));
    if (state == dsInsert) {
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("*"));
    } else if (state == dsEdit) {
        p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        p.drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        p.drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
    } else {
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygon({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()),
                                QPoint(c.x() - 2, c.y() + 4)}));
    }
    p.restore();
}

// Works in a fixed order: decide whether the cell is selected, ask for its parameters with that
// state, settle the colours, draw the content, then lay the focus frame, the 3D edge and the
// column line over it.
void TCustomDBGridX::Impl::PaintDataCell(QPainter& p, int position, int row, bool currentRow) {
    TColumnX* column = visible[position];
    const TGridLayoutX& L = layout;
    const QRect rect(L.ColumnLeft(position), L.RowTop(row), L.ColumnWidth(position),
                     L.Input().rowHeight - L.Input().rowLineWidth);
    // The layout works with positions among the visible columns, while the selection and the
    // drawing events take the index among all columns. The two differ once a column is hidden.
    const int dataCol = q->columns_->IndexOf(column);
    // Focus in the in-place editor or an open drop-down counts as focus in the grid; otherwise the
    // selection would fade as soon as the user starts to edit.
    const bool focused =
        q->hasFocus() || (editor && editor->hasFocus()) || (dropDown && dropDown->isVisible());
    const bool showSelection = focused || (q->options_ & dgAlwaysShowSelection);
    const bool currentCell = currentRow && position == CurrentPosition();

    TGridDrawState state = 0;
    if (currentRow)
        state |= gdCurrent;
    if (currentCell)
        state |= gdFocused;
    bool selected = false;
    // The bookmark of the row is looked up only when there is a selection to compare it with.
    if (q->selection_->SelectionType() != gstNon) {
        TDataSet* ds = q->DataSet();
        selected = q->selection_->DataCellSelected(dataCol, ds->BookmarkAt(row));
    }
    if (currentRow && (q->options_ & dgRowSelect))
        selected = true;
    if (currentCell && (q->optionsX_ & dgxHighlightFocus) && !(q->options_ & dgRowSelect))
        selected = true;
    // Applied after all three sources of highlighting, so an unfocused grid without
    // dgAlwaysShowSelection shows neither the selection nor the current row or cell.
    selected = selected && showSelection;
    if (currentCell && editorMode)
        selected = false;  // the editor covers the cell
    if (selected)
        state |= gdSelected;

    TColCellParamsX params;
    params.Row = row;
    params.Col = dataCol;
    TFont font;
    q->GetCellParams(column, params, font, state);
    TColor background = params.Background;
    // The highlight colours are set after GetCellParams, so colours chosen there for a single cell
    // do not hide the selection.
    if (selected) {
        background = clHighlight;
        font.SetColor(clHighlightText);
    } else if (currentRow && (q->optionsX_ & dgxRowHighlight)) {
        // The current row stands out a little from the others.
        const QColor base = Qc(background), hl = Qc(clHighlight);
        // Three parts of the cell's colour to one part of the highlight, per channel: 255 mixed
        // with 0 gives 765 / 4, that is 191.
        const QColor mixed((base.red() * 3 + hl.red()) / 4, (base.green() * 3 + hl.green()) / 4,
                           (base.blue() * 3 + hl.blue()) / 4);
        background = QColorToColor(mixed);
    }

    // The brush carries the background and the pen the text colour. DefaultDrawColumnCell fills
    // with whatever brush it finds, so both must be set before any drawing call.
    p.setBrush(Qc(background));
    p.setPen(Qc(font.Color()));
    p.setFont(font.ToQFont());
    // Lends the computed parameters to DefaultDrawColumnCell, so that they are not worked out
    // twice for one cell. They are locals of this call, so the pointers must be cleared on every
    // way out, which the destructor below does.
    drawParams = &params;
    drawColumn = column;
    struct Reset {
        Impl* d;
        ~Reset() {
            d->drawParams = nullptr;
            d->drawColumn = nullptr;
        }
    } reset{this};
    // The event is called from here only when DefaultDrawing is off. With neither, the cell still
    // gets its background, so no old pixels stay behind.
    if (q->DefaultDrawing)
        q->DefaultDrawColumnCell(p, rect, dataCol, column, state);
    else if (q->OnDrawColumnCell)
        q->OnDrawColumnCell(q, p, rect, dataCol, column, state);
    else
        p.fillRect(rect, p.brush());

    // The dotted frame marks the current cell only where no highlight and no editor already shows
    // it.
    if (currentCell && focused && !selected && !editorMode && !(q->options_ & dgRowSelect)) {
        p.save();
        p.setPen(QPen(Qc(clWindowText), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        p.restore();
    }
    const bool raised =
        (q->optionsX_ & dgxData3D) || ((q->optionsX_ & dgxFrozen3D) && L.IsFrozen(position));
    if (raised)
        DrawFixedFrame(p, rect, true);
    if (L.Input().colLineWidth) {
        p.setPen(LineColor(q->Flat));
        p.drawLine(rect.right() + 1, rect.top(), rect.right() + 1,
                   rect.bottom() + L.Input().rowLineWidth);
    }
}

// Gives the part of the cell left for text or image beside the edit button. Painting and
// CellToolTip both use it, so a tip judges the fit by the width that was really drawn. The cell
// comes back unchanged when no button is shown, which DefaultDrawColumnCell relies on.
QRect TCustomDBGridX::Impl::CellContentRect(const QRect& cell, const TColumnX* column,
                                            TGridDrawState state) const {
    // Whether the cell is current is taken from gdFocused alone, so a caller must set that bit to
    // have the button's room counted.
    const bool currentCell = state & gdFocused;
    const bool button = EffectiveButtonStyle(column) != cbsNone &&
                        (column->AlwaysShowEditButton || (currentCell && CanEditColumn(column))) &&
                        !(currentCell && editorMode);
    if (!button)
        return cell;
    QRect content = cell;
    content.setRight(EditButtonRect(cell).left() - 1);
    return content;
}

TField* TCustomDBGridX::FooterField(const TColumnFooterX* footer, const TColumnX* column) const {
    return FooterFieldX(*this, column, footer);
}

// Serves both PaintDataCell and a drawing event that wants the standard look. The background comes
// from the painter's brush and the text colour from its pen, so the caller's changes to them take
// effect.
void TCustomDBGridX::DefaultDrawColumnCell(QPainter& painter, const QRect& rect, int dataCol,
                                           TColumnX* column, TGridDrawState state) {
    Q_UNUSED(dataCol);
    if (!column)
        return;
    TColCellParamsX own;
    TFont ownFont;
    const TColCellParamsX* params = d->drawParams;
    // The lent parameters are used only for the column they were made for; a call for another
    // column, or from outside PaintDataCell, works out its own.
    if (!params || d->drawColumn != column) {
        GetCellParams(column, own, ownFont, state);
        params = &own;
    }
    painter.save();
    // Intersecting keeps the column clip set by Paint, so a partly covered cell does not spill
    // over the frozen columns.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, painter.brush());
    const QRect content = d->CellContentRect(rect, column, state);
    // A changed rectangle is the sign that room was set aside for a button.
    const bool button = content != rect;
    // Check boxes come before images and images before text, so a column set up for more than one
    // shows the first.
    if (column->Checkboxes) {
        DrawCheckBox(painter, content, params->CheckboxState);
    } else if (column->ShowsImages()) {
        const QPixmap image = column->ImageList->Image(params->ImageIndex);
        if (!image.isNull()) {
            QRect ir(QPoint(0, 0), image.size());
            ir.moveCenter(content.center());
            if (params->Alignment == taLeftJustify)
                ir.moveLeft(content.left() + 2);
            else if (params->Alignment == taRightJustify)
                ir.moveRight(content.right() - 2);
            painter.drawPixmap(ir.topLeft(), image);
        }
    } else {
        const TField* field = column->Field();
        DrawCellText(painter, content, params->Text, params->Alignment,
                     ColumnShowsNumber(column, field));
    }
    // Takes the full cell, not the narrowed content, because the button's place is derived from
    // the cell.
    if (button)
        d->DrawEditButton(painter, rect, column);
    painter.restore();
}

// Uses the same call as the painting, so the text returned is the one on screen, including the
// mark for a total that is not final.
QString TCustomDBGridX::FooterDisplayText(int footerRow, TColumnX* column) {
    TFooterCellParamsX params;
    GetFooterParams(*this, column, footerRow, 0, params, d->NotFinalFooterText(column, footerRow));
    return params.Text;
}

// Returns null when the footer is to be worked out as usual. The text is static, so the pointer
// stays valid after the call.
const QString* TCustomDBGridX::Impl::NotFinalFooterText(TColumnX* column, int footerRow) const {
    // A total over a result still being read is not final: the screen says
    // so rather than wait for every record.
    static const QString notFinal = QStringLiteral("\u2026");
    const TColumnFooterX* footer = q->ColumnFooter(column, footerRow);
    const TDataSet* ds = q->DataSet();
    // Only sums, averages and counts depend on records still to come; other footer kinds are shown
    // as they are during loading.
    const bool total = footer && (footer->ValueType == fvtSum || footer->ValueType == fvtAvg ||
                                  footer->ValueType == fvtCount);
    return total && ds && ds->Loading() ? &notFinal : nullptr;
}

// Follows PaintDataCell: parameters first, then brush, pen and font, then either the default
// drawing or the event. Footers have no selection or focus, so the state is 0.
void TCustomDBGridX::Impl::PaintFooterCell(QPainter& p, int position, int footerRow) {
    TColumnX* column = visible[position];
    const QRect rect = layout.FooterCellRect(position, footerRow);
    const int dataCol = q->columns_->IndexOf(column);
    const TGridDrawState state = 0;
    TFooterCellParamsX draw;
    GetFooterParams(*q, column, footerRow, state, draw, NotFinalFooterText(column, footerRow));
    p.setBrush(Qc(draw.Background));
    p.setPen(Qc(draw.Font.Color()));
    p.setFont(draw.Font.ToQFont());
    // Lent to DefaultDrawFooterCell for the length of this call and cleared by the destructor,
    // since the parameters are a local.
    drawFooter = &draw;
    struct Reset {
        Impl* d;
        ~Reset() { d->drawFooter = nullptr; }
    } reset{this};
    if (q->DefaultDrawing)
        q->DefaultDrawFooterCell(p, dataCol, footerRow, column, rect, state);
    else if (q->OnDrawFooterCell)
        q->OnDrawFooterCell(q, p, dataCol, footerRow, column, rect, state);
    else
        p.fillRect(rect, p.brush());
    if (q->optionsX_ & dgxFooter3D)
        DrawFixedFrame(p, rect, true);
    if (layout.Input().colLineWidth) {
        p.setPen(LineColor(q->Flat));
        p.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom());
    }
}

void TCustomDBGridX::DefaultDrawFooterCell(QPainter& painter, int dataCol, int row,
                                           TColumnX* column, const QRect& rect,
                                           TGridDrawState state) {
    Q_UNUSED(dataCol);
    if (!column)
        return;
    TFooterCellParamsX own;
    const TFooterCellParamsX* params = d->drawFooter;
    // Nothing is lent when the call does not come from within PaintFooterCell, so the parameters
    // are worked out here.
    if (!params) {
        GetFooterParams(*this, column, row, state, own, d->NotFinalFooterText(column, row));
        params = &own;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(rect, painter.brush());
    DrawCellText(painter, rect, params->Text, params->Alignment, params->Numeric);
    painter.restore();
}

// Returns the full text of a cell that is cut off, or an empty string for no tip. `col` counts all
// columns, not just the visible ones.
QString TCustomDBGridX::Impl::CellToolTip(int col, int row) {
    TColumnX* column = (*q->columns_)[col];
    TDataSet* ds = q->DataSet();
    if (!ds || !ds->Active() || column->ShowsImages() || column->Checkboxes)
        return QString();
    const TField* field = column->Field();
    const bool numeric = ColumnShowsNumber(column, field);
    // A number shown as the "does not fit" mark is read through its tip even
    // where the column's tips are off.
    if (!column->ToolTips && !numeric)
        return QString();
    const bool current = row == ds->CurrentRow() && col == q->SelectedIndex();
    // Only gdFocused matters for the width, as it decides whether an edit button narrows the
    // current cell.
    const TGridDrawState state = current ? TGridDrawState(gdFocused) : TGridDrawState(0);
    // The parameters must be read from the row under the mouse, which need not be the current one.
    TDataSet::TRowScope scope(ds, row);
    TColCellParamsX params;
    TFont font;
    q->GetCellParams(column, params, font, state);
    const QRect content = CellContentRect(q->CellRect(col, row), column, state);
    // Measured with the font GetCellParams settled on, so a cell made bold there is judged by its
    // bold width.
    if (CellTextFits(params.Text, CellTextWidth(content.width()), QFontMetrics(font.ToQFont())))
        return QString();
    return params.Text;
}

QString TCustomDBGridX::Impl::FooterToolTip(int col, int footerRow) {
    TColumnX* column = (*q->columns_)[col];
    TFooterCellParamsX draw;
    GetFooterParams(*q, column, footerRow, 0, draw, NotFinalFooterText(column, footerRow));
    // A number gets its tip even with ShowHint off, for the same reason as in the data cells;
    // other footer texts need ShowHint.
    if (!draw.Numeric && !q->ShowHint)
        return QString();
    const QRect rect = q->FooterCellRect(col, footerRow);
    // Footers have no edit button, so the whole cell width counts.
    if (CellTextFits(draw.Text, CellTextWidth(rect.width()), QFontMetrics(draw.Font.ToQFont())))
        return QString();
    return draw.Text;
}
