/*
 * Lays a database grid out on pages and draws it through the preview printer's canvas. RenderGrid
 * keeps the current record, opens the document and runs a Render once, or twice when a header or
 * footer shows the page total: the first run only counts pages. A run prepares sizes, column bands
 * and title trees, then places the text before the grid, the bands and the text after it, with y
 * as the shared position down the page. Measuring a row or footer fills the cells that the
 * matching draw call reads, so the two stay paired. A stop leaves by EAbort.
 */
#include "platform/print/TPrintDBGridX.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TDataSet.h"
#include "platform/grid/GridCellText.h"
#include "platform/grid/TCellTextFitX.h"
#include "platform/grid/TDBGridX.h"
#include "platform/print/TPreviewFormX.h"
#include "platform/print/TPrinterPreview.h"
#include "platform/print/TfPrnDBGridXSetupDialog.h"
#include "platform/ui/TImageList.h"

QString ShortDateText(const QDate& date) {
    // The formatter takes a date with a time; midnight fills that part, and the mask does not show
    // it.
    return FormatDateTime("mm/dd/yyyy", QDateTime(date, QTime(0, 0)));
}

// ---- header and footer macros

QString ExpandPrintMacros(const QString& text, int page, int pages, const QDateTime& now) {
    enum Kind { mPage, mPages, mShortDate, mDate, mLongDate, mTime };
    // The closing bracket is part of each name, so &[Page] cannot match the start of &[Pages] and
    // the order of the table does not matter.
    static const struct {
        QLatin1StringView name;
        Kind kind;
    } macros[] = {
        {QLatin1StringView("&[Page]"), mPage},           {QLatin1StringView("&[Pages]"), mPages},
        {QLatin1StringView("&[ShortDate]"), mShortDate}, {QLatin1StringView("&[Date]"), mDate},
        {QLatin1StringView("&[LongDate]"), mLongDate},   {QLatin1StringView("&[Time]"), mTime}};
    const auto macroAt = [&](qsizetype i) -> int {
        for (int m = 0; m < int(std::size(macros)); ++m)
            if (QStringView(text).mid(i).startsWith(macros[m].name, Qt::CaseInsensitive))
                return m;
        return -1;
    };
    if (!text.contains('&'))
        return text;
    // One pass from left to right; inserted values are not scanned again. On page 2 of 7, "Page
    // &[Page] of &[Pages]" gives "Page 2 of 7", while an ampersand that starts no macro, as in
    // R&D, is copied.
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // With && before a known macro the first ampersand is dropped and the macro's own text
        // copied: &&[Page] prints &[Page]. Without a macro after them both ampersands are kept,
        // one on each turn of the loop.
        if (i + 1 < text.size() && text[i + 1] == '&') {
            const int m = macroAt(i + 1);
            if (m >= 0) {  // escaped: the macro as written
                out += text.mid(i + 1, macros[m].name.size());
                i += 1 + macros[m].name.size();
                continue;
            }
            out += text[i++];
            continue;
        }
        const int m = macroAt(i);
        if (m < 0) {
            out += text[i++];
            continue;
        }
        switch (macros[m].kind) {
            case mPage:
                out += QString::number(page);
                break;
            case mPages:
                out += QString::number(pages);
                break;
            case mShortDate:
            case mDate:
                out += ShortDateText(now.date());
                break;
            case mLongDate:
                // The C locale gives English day and month names whatever the user's language is.
                out += QLocale::c().toString(now.date(), "dddd, MMMM d, yyyy");
                break;
            case mTime:
                out += FormatDateTime("hh:nn:ss", now);
                break;
        }
        i += macros[m].name.size();
    }
    return out;
}

namespace {
// Decides whether a counting pass is needed. An escaped &&[Pages] counts as well; it costs the
// extra pass but does not change what is printed.
bool HoldsPagesMacro(const TPageColontitulX& c) {
    for (const QStringList* texts : {&c.LeftText, &c.CenterText, &c.RightText})
        for (const QString& t : *texts)
            if (t.contains(QLatin1StringView("&[Pages]"), Qt::CaseInsensitive))
                return true;
    return false;
}

// Each pair in turn: every occurrence, without regard to case, typed over
// in the found text's format.
void ReplaceTexts(QTextDocument& document, const QStringList& pairs) {
    // Pairs are a search text, then its replacement; a last entry without a partner is left out.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        const QString& search = pairs[i];
        const QString& replacement = pairs[i + 1];
        if (search.isEmpty())
            continue;  // would be found everywhere, for ever
        // A replacement that holds the search text would be found again
        // from the start without end: go on after it instead.
        const bool onward = replacement.contains(search, Qt::CaseInsensitive);
        QTextCursor from(&document);
        for (;;) {
            // Without onward each search starts at the top again, so text that only comes together
            // through a replacement is found too: with ab replaced by nothing, aabb becomes ab and
            // then empty.
            QTextCursor found = document.find(search, onward ? from : QTextCursor(&document));
            if (found.isNull())
                break;
            const QTextCharFormat format = found.charFormat();  // of the found text
            found.insertText(replacement, format);
            from = found;
        }
    }
}

// A template ready for the page: its own copy, sizes in printer dots, laid
// out at the printable width.
std::shared_ptr<QTextDocument> PrintDocument(const QTextDocument& source, int width, int dpiX,
                                             int dpiY) {
    std::shared_ptr<QTextDocument> doc(source.clone());
    doc->setDocumentMargin(0);
    QTextOption option = doc->defaultTextOption();
    option.setTabStopDistance(dpiX / 2.0);  // the word processor's half inch
    doc->setDefaultTextOption(option);
    // At 600 dots per inch 12 points become 12 * 600 / 72 = 100 dots. pointSizeF is not positive
    // for a font sized in pixels; such a text is taken as 12 points.
    const auto toDots = [dpiY](QTextCharFormat f) {
        QFont font = f.font();
        const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
        font.setPixelSize(std::max(1, int(std::lround(points * dpiY / 72.0))));
        f.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
        f.setFont(font);
        return f;
    };
    QTextCursor cursor(doc.get());
    // Two levels are needed: the block's own character format sizes empty paragraphs, which hold
    // no fragment, and each fragment carries the format of its text.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(toDots(block.charFormat()));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(toDots(fragment.charFormat()));
        }
    }
    // Setting the width lays the document out, so it comes after the font sizes; LineBottoms and
    // PlaceDocument read that layout.
    doc->setTextWidth(width);
    return doc;
}

// Bottoms of the document's lines: the places it may be cut between pages.
std::vector<double> LineBottoms(const QTextDocument& doc) {
    std::vector<double> bottoms;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QRectF br = layout->blockBoundingRect(block);
        const QTextLayout* tl = block.layout();
        for (int i = 0; tl && i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            bottoms.push_back(br.top() + line.y() + line.height());
        }
        // A block without lines still offers its bottom as a place to cut.
        if (!tl || tl->lineCount() == 0)
            bottoms.push_back(br.bottom());
    }
    // PlaceDocument takes the last fitting entry, so the order must be ascending; blocks side by
    // side, as in a table, need not come that way.
    std::sort(bottoms.begin(), bottoms.end());
    return bottoms;
}

// What one printed cell or footer shows, through the grid's own rules for
// cells and footers: the screen and the exporters use the same.
struct TPrintedCellX {
    QString text;
    TFont workFont;
    // May point at workFont in this same object, so a cell must not be copied or moved between
    // measuring and drawing.
    const TFont* font = nullptr;  // workFont, or the column's when no handler can change it
    TColor background = clWindow;
    TAlignment alignment = taLeftJustify;
    int imageIndex = -1;
    TCheckBoxStateX checkbox = cbUnchecked;
};

void PrintedDataCell(TCustomDBGridX& grid, TColumnX* column, TColumnCellRunX& run, int row,
                     int dataCol, bool colored, TPrintedCellX& out) {
    // The caller must have put the dataset on the record of this row. The plain way leaves a
    // pointer to the font in run, so the list of runs must stay unchanged until the cell is drawn.
    if (!colored) {  // plain: no handler is asked
        ColumnDisplayText(grid, column, run.Field, out.text);
        out.font = &run.Font;
        out.background = clWhite;
        out.alignment = run.Alignment;
        out.imageIndex = column->ShowsImages() ? column->ImageIndex() : -1;
        out.checkbox = column->Checkboxes ? column->CheckboxState() : cbUnchecked;
        return;
    }
    TColCellParamsX params;
    params.Row = row;
    params.Col = dataCol;
    params.Text = std::move(out.text);  // its buffer serves again
    GetCellParams(grid, column, params, out.workFont, 0, cppAll, &run);
    out.text = std::move(params.Text);
    out.font = params.Font;
    out.background = params.Background;
    out.alignment = params.Alignment;
    out.imageIndex = params.ImageIndex;
    out.checkbox = params.CheckboxState;
}

// text: the total over the printed records for sums, averages and counts;
// null for the other kinds, which show what the grid shows.
void PrintedFooterCell(TCustomDBGridX& grid, TColumnX* column, int footerRow, bool colored,
                       const QString* text, TPrintedCellX& out) {
    TFooterCellParamsX params;
    if (colored) {
        GetFooterParams(grid, column, footerRow, 0, params, text);
    } else {
        // The footer's look without the handler, which only coloured
        // printing asks.
        TGetFooterParamsEvent handler;
        // Takes the handler out of the grid for this one call; Back returns it on leaving the
        // block, also when GetFooterParams throws.
        std::swap(handler, grid.OnGetFooterParams);
        struct Back {
            TGetFooterParamsEvent& slot;
            TGetFooterParamsEvent& handler;
            ~Back() { std::swap(slot, handler); }
        } back{grid.OnGetFooterParams, handler};
        GetFooterParams(grid, column, footerRow, 0, params, text);
        params.Background = clWhite;
    }
    out.text = std::move(params.Text);
    // params ends with this call, so its font is copied into the cell before the pointer is set to
    // it.
    out.workFont = params.Font;
    out.font = &out.workFont;
    out.background = params.Background;
    out.alignment = params.Alignment;
}

// A sum, average or count of one footer cell over the printed records.
struct TFooterTotalX {
    // fvtNon is also what a column without a footer keeps; such an entry is neither summed nor
    // given a total.
    TFooterValueType kind = fvtNon;
    TField* field = nullptr;
    long double sum = 0;
    long long values = 0;  // non-null values summed
};

}  // namespace

// ---- one rendering

struct TPrintDBGridX::Render {
    Render(TPrintDBGridX& job, TPrinterPreview* printer, TCustomDBGridX* grid, TDataSet* ds)
        : job(job), printer(printer), grid(grid), ds(ds), now(QDateTime::currentDateTime()) {}

    // A font of the job: the face of PrintFontName, the size in dots.
    struct FontInfo {
        TFont key;
        int index = 0;
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        // Advances of the characters below 256, filled by TextWidth on first use.
        std::array<float, 256> advances{};
        bool advancesReady = false;
        int lineHeight = 0;
    };

    TPrintDBGridX& job;
    TPrinterPreview* printer;
    // Turns null when the grid is destroyed while events are processed; Dispatch looks at it.
    QPointer<TCustomDBGridX> grid;
    TDataSet* ds;
    // Taken once, so the date and time macros agree on all pages and in both passes.
    QDateTime now;
    std::uint64_t serial = 0;
    // While set, the layout runs in full, but nothing is drawn, no page is started and no event is
    // processed.
    bool counting = false;
    int pages = 0;  // the total, once a counting pass found it
    int page = 0;
    double sx = 1, sy = 1;  // screen pixels to dots
    double scale = 1;       // the whole page's drawing
    QRect area;             // inside the margins, in layout units (dots / scale)
    int contentTop = 0, contentBottom = 0;
    // The next free position down the page, in layout units; whatever is placed moves it on by its
    // height.
    int y = 0;
    int lineWidth = 1, marginX = 1, marginY = 1;
    bool colored = false, stretch = false;
    TColumnsXList columns;  // visible, in display order
    std::vector<int> widths;
    std::vector<std::pair<int, int>> bands;  // [first, last) column positions
    // Held by pointer, so that lastFont, cellFonts and the wrap keys keep pointing at the right
    // entries when the list grows.
    std::vector<std::unique_ptr<FontInfo>> fonts;
    FontInfo* lastFont = nullptr;
    std::shared_ptr<QTextDocument> before, after;
    QElapsedTimer dispatchTimer;
    // The grid block on the current page, for its column lines.
    int blockTop = -1;
    // Where the data rows start below the titles; FinishBlock draws the column lines from here to
    // y.
    int dataTop = 0;
    int bandLeft = 0, bandRight = 0;
    // One entry more than the band has columns: the left edge of each and the right edge of the
    // last.
    std::vector<int> bandEdges;
    int rowCount = 0;
    // Filled by RowHeight or FooterHeight for one band and read by the draw call that follows.
    std::vector<TPrintedCellX> cells;
    std::vector<FontInfo*> cellFonts;
    std::vector<int> dataCols;          // each printed column's number in the grid's collection
    std::vector<TColumnCellRunX> runs;  // per column, for the cell rules
    std::vector<char> numericCells;     // per column: its cells show numbers
    // Column c of footer row r is entry r * columns.size() + c, counted over all printed columns
    // and not just those of a band.
    std::vector<TFooterTotalX> totals;  // per footer row and column
    int totalsRows = 0;                 // records summed so far
    int baseRowHeight = 1, baseFooterHeight = 1;
    // Colours seen in this rendering: system colours are looked up in the
    // palette, which costs more than the few colours a grid prints with.
    std::vector<std::pair<TColor, QColor>> colors;
    // The reference is good only until the next call, which may drop the oldest of the 16 entries
    // or move the list.
    const QColor& Paper(TColor c) {
        for (const auto& [key, color] : colors)
            if (key == c)
                return color;
        if (colors.size() >= 16)
            colors.erase(colors.begin());
        colors.emplace_back(c, ColorToQColor(c));
        return colors.back().second;
    }

    // Fonts differ in what is printed: with PrintFontName the face is the
    // same for all, and the colour is the text's, not the font's.
    bool SameFont(const TFont& a, const TFont& b) const {
        return a.Height() == b.Height() && a.Style() == b.Style() &&
               (!job.PrintFontName.isEmpty() || a.Name() == b.Name());
    }
    // Finds or makes the job's font for f. The colour of f is not part of the result, so callers
    // pass it along with each text.
    FontInfo& Font(const TFont& f) {
        if (lastFont && SameFont(lastFont->key, f))
            return *lastFont;
        for (auto& info : fonts)
            if (SameFont(info->key, f))
                return *(lastFont = info.get());
        auto info = std::make_unique<FontInfo>();
        info->key = f;
        QFont font(job.PrintFontName.isEmpty() ? f.Name() : job.PrintFontName);
        // Heights count in pixels at 96 to the inch, negative ones by their size and 0 as 11: -11
        // at 600 dots per inch gives 11 * 600 / 96 = 68.75, so 69 dots.
        const int h = f.Height() < 0 ? -f.Height() : (f.Height() == 0 ? 11 : f.Height());
        font.setPixelSize(std::max(1, int(std::lround(h * printer->PixelsPerInchY() / 96.0))));
        font.setBold(f.Style() & fsBold);
        font.setItalic(f.Style() & fsItalic);
        font.setUnderline(f.Style() & fsUnderline);
        font.setStrikeOut(f.Style() & fsStrikeOut);
        font.setKerning(false);  // widths add up as measured below
        info->font = font;
        info->metrics = std::make_unique<QFontMetricsF>(font);
        info->lineHeight = int(std::ceil(info->metrics->height()));
        // The counting pass leaves the document's font table alone and notes 0; Run drops these
        // entries before the drawing pass.
        info->index = counting ? 0 : printer->PageCanvas().FontIndex(font);
        fonts.push_back(std::move(info));
        return *(lastFont = fonts.back().get());
    }

    // Width of a text: the sum of character advances for the common
    // characters, the font's own measure otherwise.
    double TextWidth(FontInfo& f, const QString& text) {
        if (!f.advancesReady) {
            for (int c = 0; c < 256; ++c)
                f.advances[c] = float(f.metrics->horizontalAdvance(QChar(c)));
            f.advancesReady = true;
        }
        double w = 0;
        // A single character from 256 up makes the table useless for this text, and the font
        // measures the whole of it.
        for (QChar c : text) {
            if (c.unicode() >= 256)
                return f.metrics->horizontalAdvance(text);
            w += f.advances[c.unicode()];
        }
        return w;
    }

    // Lines of a wrapped text. Texts too long for their cell repeat in a
    // column (names, descriptions), so their counts are kept per column.
    struct WrapKey {
        // Compared by address, so the counts must go when the fonts do; Run clears both.
        const FontInfo* font;
        int width;
        QString text;
        bool operator==(const WrapKey&) const = default;
    };
    struct WrapKeyHash {
        std::size_t operator()(const WrapKey& k) const {
            return qHash(k.text) ^ (std::size_t(k.width) << 1) ^ std::size_t(k.font);
        }
    };
    std::unordered_map<WrapKey, int, WrapKeyHash> wrapped;
    // A text that fits and holds no line break is settled by its width alone; only the others are
    // wrapped and kept.
    int TextLines(FontInfo& f, const QString& text, int width) {
        if (text.isEmpty())
            return 1;
        if (TextWidth(f, text) <= width && !text.contains('\n'))
            return 1;
        WrapKey key{&f, width, text};
        if (const auto it = wrapped.find(key); it != wrapped.end())
            return it->second;
        const QRectF r = f.metrics->boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap, text);
        // The height is turned into lines by rounding: 238 dots at a line spacing of 80 is 2.975,
        // so 3 lines.
        const int lines = std::max(1, int(std::lround(r.height() / f.metrics->lineSpacing())));
        // Keeps the store from growing without limit; the counts are then worked out anew.
        if (wrapped.size() > 100000)
            wrapped.clear();
        wrapped.emplace(std::move(key), lines);
        return lines;
    }

    // Drawing goes nowhere while counting pages.
    TPageCanvasX& Canvas() { return printer->PageCanvas(); }
    void Fill(const QRect& r, TColor c) {
        if (counting || c == clNone)
            return;
        const QColor& q = Paper(c);
        if (q == Qt::white)
            return;  // the paper is white already
        Canvas().FillRect(r, q);
    }
    void HLine(int x1, int x2, int yy) {
        if (!counting)
            Canvas().DrawLine(QPoint(x1, yy), QPoint(x2, yy), Qt::black, lineWidth);
    }
    void VLine(int xx, int y1, int y2) {
        if (!counting)
            Canvas().DrawLine(QPoint(xx, y1), QPoint(xx, y2), Qt::black, lineWidth);
    }
    // numeric: a number that does not fit is printed as the "does not fit"
    // mark, never with digits cut off.
    void Text(const QRect& r, int flags, const QString& text, FontInfo& f, TColor color,
              bool numeric = false) {
        if (counting || text.isEmpty())
            return;
        TPageCanvasX& c = Canvas();
        c.SelectFont(f.index);
        c.SetTextColor(Paper(color));
        c.TextRect(r, flags,
                   numeric ? FitCellText(text, true, qreal(r.width()), *f.metrics) : text);
    }

    void CheckBox(const QRect& cell, TCheckBoxStateX state) {
        if (counting)
            return;
        // 13 screen pixels at 6.25 dots each make 81 dots, less where the cell inside its margins
        // is smaller. A cell with no room gets no box at all.
        const int side = std::min(
            {int(std::lround(13 * sx)), cell.width() - 2 * marginX, cell.height() - 2 * marginY});
        if (side <= 0)
            return;
        QRect box(0, 0, side, side);
        box.moveCenter(cell.center());
        Canvas().FrameRect(box, Qt::black, lineWidth);
        const QColor mark = state == cbGrayed ? QColor(128, 128, 128) : QColor(Qt::black);
        if (state == cbUnchecked)
            return;
        // The mark is two strokes, set in from the box by a fifth of its side: from the middle of
        // the left edge down to a third of the width, then up to the top right corner. A grayed
        // box has the same mark in grey.
        const QRect in = box.adjusted(side / 5, side / 5, -side / 5, -side / 5);
        const QPoint mid(in.left() + in.width() / 3, in.bottom());
        Canvas().DrawLine(QPoint(in.left(), in.center().y()), mid, mark, 2 * lineWidth);
        Canvas().DrawLine(mid, in.topRight(), mark, 2 * lineWidth);
    }
    void Picture(const QRect& cell, const QPixmap& image, TAlignment alignment) {
        if (counting || image.isNull())
            return;
        // Image pixels are scaled by the same factors as the grid's screen measures.
        QRect r(0, 0, int(std::lround(image.width() * sx)), int(std::lround(image.height() * sy)));
        r.moveCenter(cell.center());
        if (alignment == taLeftJustify)
            r.moveLeft(cell.left() + marginX);
        else if (alignment == taRightJustify)
            r.moveRight(cell.right() - marginX);
        Canvas().StretchDraw(r.intersected(cell), image.toImage());
    }

    void Dispatch() {
        // Called after each row but acts at most once in 10 milliseconds, so that a long grid does
        // not pay for an event pass with each record.
        if (counting || dispatchTimer.elapsed() < 10)
            return;
        // Handlers run here can change the data or the printer, so the state is checked again
        // right after. The record count matters because rows are read by number up to rowCount.
        QCoreApplication::processEvents();
        dispatchTimer.restart();
        // The user may have closed the data, destroyed the grid or started
        // another document on this printer meanwhile: this one ends then.
        if (!grid || !ds->Active() || ds->RecordCount() != rowCount ||
            printer->DocumentSerial() != serial || !printer->IsRendering())
            Abort();
    }

    void Prepare();
    void Run();
    void BeginPage();
    void Colontitul(const TPageColontitulX& c, bool header);
    void PlaceDocument(const std::shared_ptr<QTextDocument>& doc);
    void GridPageStart();
    void FinishBlock();
    int TitlesHeight(int band);
    void DrawTitles(int band);
    void Band(int band, bool last);
    int RowHeight(int band, int row);
    void SumFooters();
    void DrawRow(int band, int height);
    int FooterHeight(int band, int footerRow);
    void DrawFooter(int band, int footerRow, int height);
    std::vector<TTitleTreeX> trees;
    int printTitleHeight = 0;
};

// Works out what a pass depends on, in a fixed order: device factors, margins, widths, scale,
// area, bands, and last the title trees and documents, which need the bands or the area. It runs
// at the start of both passes and must give the same result in each, or the page total would not
// match.
void TPrintDBGridX::Render::Prepare() {
    const TPrinterDeviceX& device = printer->Device();
    // A printer of 600 dots per inch and a screen of 96 give 6.25; a line is then 6 dots wide,
    // marginX 13 and marginY 6.
    sx = device.DpiX / double(std::max(1, grid->logicalDpiX()));
    sy = device.DpiY / double(std::max(1, grid->logicalDpiY()));
    lineWidth = std::max(1, int(std::lround(sx)));
    marginX = std::max(1, int(std::lround(2 * sx)));
    marginY = std::max(1, int(std::lround(1 * sy)));
    colored = job.Options & pghColored;
    stretch = job.Options & pghRowAutoStretch;
    rowCount = ds->RecordCount();

    // Margins: the distance from the paper edge less what the printer
    // cannot print on anyway.
    const double divisor = job.Units == MM ? 2.54 : 1.0;
    // With MM the values count as centimetres, 2.54 to the inch, otherwise as inches: a margin of
    // 2 at 600 dots per inch is 600 * 2 / 2.54 = 472 dots. If the printer leaves 100 of them blank
    // by itself, 372 remain.
    const auto dots = [divisor](double m, int dpi) { return int(std::lround(dpi * m / divisor)); };
    const QRect& printable = device.Printable;
    const int offL = printable.left(), offT = printable.top();
    // QRect::right() is the last dot inside, hence the 1: paper 5100 wide with a printable part
    // from 100 to 4999 leaves 5100 - 4999 - 1 = 100.
    const int offR = device.Paper.width() - printable.right() - 1;
    const int offB = device.Paper.height() - printable.bottom() - 1;
    const int left = std::max(0, dots(job.Page.LeftMargin, device.DpiX) - offL);
    const int top = std::max(0, dots(job.Page.TopMargin, device.DpiY) - offT);
    const int right = std::max(0, dots(job.Page.RightMargin, device.DpiX) - offR);
    const int bottom = std::max(0, dots(job.Page.BottomMargin, device.DpiY) - offB);
    // Coordinates start at the corner of the printable area, not of the paper. At least one dot is
    // kept when the margins take up everything.
    QRect page(left, top, std::max(1, printable.width() - left - right),
               std::max(1, printable.height() - top - bottom));

    grid->Layout();  // hands the grid's fonts down to its columns
    columns = grid->VisibleColumns();
    dataCols.clear();
    runs.clear();
    // dataCols holds each column's number in the grid's whole collection, because params.Col
    // carries that number and not the position among the visible columns.
    for (TColumnX* column : columns) {
        dataCols.push_back(grid->Columns().IndexOf(column));
        runs.push_back(ColumnCellRun(column));
    }
    numericCells.clear();
    for (std::size_t c = 0; c < runs.size(); ++c)
        numericCells.push_back(ColumnShowsNumber(columns[c], runs[c].Field));
    // Starts the sums at zero in each pass; otherwise the drawing pass would add to those of the
    // counting pass.
    totals.assign(columns.size() * std::size_t(std::max(0, grid->FooterRowCount())), {});
    totalsRows = 0;
    for (int r = 0; r < grid->FooterRowCount(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            TColumnFooterX* footer = grid->ColumnFooter(columns[c], r);
            TFooterTotalX& t = totals[std::size_t(r) * columns.size() + c];
            if (!footer)
                continue;
            t.kind = footer->ValueType;
            t.field = FooterFieldX(*grid, columns[c], footer);
        }
    }
    baseRowHeight = std::max(1, int(std::lround(grid->DataRowHeight() * sy)));
    baseFooterHeight = std::max(1, int(std::lround(grid->FooterRowHeight() * sy)));
    widths.clear();
    int total = 0;
    for (TColumnX* column : columns) {
        widths.push_back(std::max(1, int(std::lround(column->DisplayWidth() * sx))));
        total += widths.back();
    }
    if ((job.Options & pghOptimalColWidths) && !columns.empty()) {
        // Each column as wide as its widest title or cell text.
        std::vector<double> widest(columns.size(), 0);
        TPrintedCellX cell;
        // Title parts of one column only; parts shared by several columns
        // take what those columns come to.
        TTitleTreeX tree;
        // Only the texts and column spans of this tree are read, so its heights do not matter
        // here.
        tree.Build(columns, grid->UseMultiTitle, 1, 0);
        for (const auto& node : tree.Nodes()) {
            if (!node->Host || node->FirstColumn != node->LastColumn)
                continue;
            TColumnX* column = columns[std::size_t(node->FirstColumn)];
            const TFont& titleFont =
                column->Title.HasOwnFont ? column->Title.Font : grid->TitleFont;
            double& w = widest[std::size_t(node->FirstColumn)];
            w = std::max(w, TextWidth(Font(titleFont), node->Text));
        }
        // Goes through all records before the first page is made, so this option costs time on a
        // long grid. The scope gives access to the row while its cells are read.
        for (int row = 0; row < rowCount; ++row) {
            TDataSet::TRowScope scope(ds, row);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                PrintedDataCell(*grid, columns[c], runs[c], row, dataCols[c], colored, cell);
                widest[c] = std::max(widest[c], TextWidth(Font(*cell.font), cell.text));
            }
        }
        total = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A widest text of 412.3 dots with marginX 13 and a line of 6 gives 413 + 26 + 6 =
            // 445.
            widths[c] = int(std::ceil(widest[c])) + 2 * marginX + lineWidth;
            total += widths[c];
        }
    }
    scale = 1;
    const bool fit = (job.Options & pghFitGridToPageWidth) && total > page.width();
    if (fit && (job.Options & pghFitingByColWidths)) {
        // Narrower columns at the same font size; long texts wrap or clip.
        const double f = page.width() / double(total);
        total = 0;
        for (int& w : widths) {
            // Rounded down, so the columns together do not exceed the page: 5000 dots on a page of
            // 4000 give a factor of 0.8, and a column of 1001 becomes 800. Only the minimum of 1
            // can add to that.
            w = std::max(1, int(std::floor(w * f)));
            total += w;
        }
    } else if (fit) {
        // Columns and fonts keep their sizes and the canvas shrinks the drawing: a total of 4000
        // on a page 2000 dots wide gives 0.5.
        scale = page.width() / double(total);
    }
    // From here on the layout works in dots divided by scale. At a scale of 0.5 the same page
    // holds twice as many units both ways, so more rows fit as well.
    area = QRect(int(page.left() / scale), int(page.top() / scale), int(page.width() / scale),
                 int(page.height() / scale));

    // Bands of whole columns, each as wide as the page allows.
    bands.clear();
    int first = 0, width = 0;
    for (int c = 0; c < int(columns.size()); ++c) {
        // In an area 1000 wide, columns of 400, 500 and 300 give the bands [0, 2) and [2, 3),
        // because 900 + 300 is too much. The test c > first keeps a column wider than the area in
        // a band of its own instead of making an empty one.
        if (c > first && width + widths[c] > area.width()) {
            bands.push_back({first, c});
            first = c;
            width = 0;
        }
        width += widths[c];
    }
    // A grid without visible columns has no band, and only the texts before and after it are
    // printed.
    if (!columns.empty())
        bands.push_back({first, int(columns.size())});

    // Title trees per band, at print sizes.
    trees.clear();
    const int titleText = Font(grid->TitleFont).lineHeight;
    for (const auto& [from, to] : bands) {
        TTitleTreeX tree;
        // Each tree counts its columns from the start of its band; DrawTitles adds the band's
        // first column to find them in columns.
        tree.Build(TColumnsXList(columns.begin() + from, columns.begin() + to), grid->UseMultiTitle,
                   titleText, marginY);
        trees.push_back(std::move(tree));
    }
    // Stays 0 without a title, which DrawTitles takes as nothing to draw.
    printTitleHeight = 0;
    if (!job.Title.isEmpty())
        printTitleHeight =
            int(job.Title.size()) * Font(grid->TitleFont).lineHeight + 2 * marginY + lineWidth;

    if (job.BeforeGridText.HasLines())
        before =
            PrintDocument(job.BeforeGridText.Document(), area.width(), device.DpiX, device.DpiY);
    if (job.AfterGridText.HasLines())
        after = PrintDocument(job.AfterGridText.Document(), area.width(), device.DpiX, device.DpiY);
}

// Puts the header or footer at its edge of the page and takes the space it uses off contentTop or
// contentBottom. The height depends on the number of lines, the font and the rules, not on the
// expanded texts, so both passes break pages alike.
void TPrintDBGridX::Render::Colontitul(const TPageColontitulX& c, bool header) {
    const int lines = int(std::max({c.LeftText.size(), c.CenterText.size(), c.RightText.size()}));
    FontInfo& f = Font(c.Font);
    const int textHeight = lines * f.lineHeight;
    const int gap = lineWidth * 3;
    const int rules = c.LineType == pcltNon ? 0 : (c.LineType == pcltSingleLine ? 1 : 2);
    // With a line of 6 the gap is 18, and a double rule takes 18 + 2 * 6 + 18 = 48.
    const int rulesHeight = rules ? gap + rules * lineWidth + (rules - 1) * gap : 0;
    if (lines == 0 && rules == 0)
        return;
    const int blockHeight = textHeight + rulesHeight + gap;
    // A header has its text on top and the rules below; a footer has the rules above and its text
    // at the very bottom. Either way one more gap separates the block from the content.
    int textTop = header ? contentTop : contentBottom - textHeight;
    int ruleTop = header ? contentTop + textHeight + gap
                         : contentBottom - textHeight - gap - rules * lineWidth - (rules - 1) * gap;
    for (int i = 0; i < lines; ++i) {
        const QRect r(area.left(), textTop + i * f.lineHeight, area.width(), f.lineHeight);
        const auto line = [i](const QStringList& l) { return i < l.size() ? l[i] : QString(); };
        const auto put = [&](const QStringList& l, int align) {
            // pages is still 0 in the counting pass, where nothing is drawn.
            const QString text = ExpandPrintMacros(line(l), page, pages, now);
            Text(r, align | Qt::AlignVCenter | Qt::TextSingleLine, text, f, c.Font.Color());
        };
        put(c.LeftText, Qt::AlignLeft);
        put(c.CenterText, Qt::AlignHCenter);
        put(c.RightText, Qt::AlignRight);
    }
    for (int i = 0; i < rules; ++i) {
        // A line is given by its middle, so half its width is added to the top of its strip.
        const int yy = ruleTop + i * (lineWidth + gap) + lineWidth / 2;
        HLine(area.left(), area.right(), yy);
    }
    if (header)
        contentTop += blockHeight;
    else
        contentBottom -= blockHeight;
}

// An open grid block must be closed with FinishBlock first, since y and blockTop are set anew
// here.
void TPrintDBGridX::Render::BeginPage() {
    // The first page comes with the document; only later ones are started.
    if (page > 0 && !counting)
        printer->StartNewPage();
    ++page;
    if (!counting)
        Canvas().SetScale(scale);
    // The header and footer below move these inwards, so y can be set only after both calls.
    contentTop = area.top();
    // One past the last row of the area, so a piece fits when y + height is not above
    // contentBottom.
    contentBottom = area.bottom() + 1;
    Colontitul(job.PageHeader, true);
    Colontitul(job.PageFooter, false);
    y = contentTop;
    blockTop = -1;
}

// Cuts the document into slices at line ends. With line ends at 100, 200 and 300 and room for 250,
// the first slice ends at 200 and the rest, 200 to 300, goes to a new page. The half unit in the
// comparisons absorbs the fractions of the layout.
void TPrintDBGridX::Render::PlaceDocument(const std::shared_ptr<QTextDocument>& doc) {
    if (!doc)
        return;
    const std::vector<double> cuts = LineBottoms(*doc);
    const double total = doc->size().height();
    double start = 0;
    while (start < total - 0.5) {
        const double room = contentBottom - y;
        // The last line end that still fits; a line taller than a whole
        // page is cut where the page ends.
        double cut = start;
        for (double b : cuts)
            if (b > start + 0.5 && b <= start + room)
                cut = b;
        if (cut <= start + 0.5) {
            // Nothing fits below what the page already holds, so try again with a full page. At
            // the top of a page that would not help: the line is cut there, and the loop still
            // moves on.
            if (y > contentTop) {
                BeginPage();
                continue;
            }
            cut = std::min(total, start + room);
        }
        if (!counting)
            Canvas().DrawDocument(QRect(area.left(), y, area.width(), int(std::ceil(cut - start))),
                                  doc, QRectF(0, start, area.width(), cut - start));
        // Rounded up to whole units, so that what follows does not touch the last line.
        y += int(std::ceil(cut - start));
        start = cut;
        if (start < total - 0.5)
            BeginPage();
    }
}

// Must come to exactly what DrawTitles adds to y, because Band decides on page breaks with it.
int TPrintDBGridX::Render::TitlesHeight(int band) {
    const int titles = (grid->Options() & dgTitles) ? trees[band].TotalHeight() : 0;
    return printTitleHeight + titles;
}

// Opens a grid block: sets the column edges, blockTop and dataTop that DrawRow, DrawFooter and
// FinishBlock rely on, so it must run before them after a page break.
void TPrintDBGridX::Render::DrawTitles(int band) {
    const auto [from, to] = bands[band];
    bandEdges.clear();
    int x = area.left();
    for (int c = from; c < to; ++c) {
        bandEdges.push_back(x);
        x += widths[c];
    }
    bandEdges.push_back(x);
    bandLeft = area.left();
    bandRight = x;
    blockTop = y;
    HLine(bandLeft, bandRight, y);
    // The job's title is part of the block and so repeats with it on each new page and band.
    if (printTitleHeight) {
        const QRect box(bandLeft, y, bandRight - bandLeft, printTitleHeight);
        if (colored)
            Fill(box, grid->FixedColor);
        FontInfo& f = Font(grid->TitleFont);
        Text(box.adjusted(marginX, marginY, -marginX, -marginY),
             Qt::AlignHCenter | Qt::AlignVCenter, job.Title.join('\n'), f,
             colored ? grid->TitleFont.Color() : clBlack);
        VLine(bandLeft, y, y + printTitleHeight);
        VLine(bandRight, y, y + printTitleHeight);
        y += printTitleHeight;
        HLine(bandLeft, bandRight, y);
    }
    // Column lines start here when there are no column titles. With titles the start moves below
    // them, so that the lines do not cut through titles shared by several columns.
    dataTop = y;
    if (!(grid->Options() & dgTitles))
        return;
    const TTitleTreeX& tree = trees[band];
    for (const auto& node : tree.Nodes()) {
        if (!node->Host)
            continue;
        const int left = bandEdges[node->FirstColumn];
        const int right = bandEdges[node->LastColumn + 1];
        const QRect r(left, y + tree.NodeTop(node.get()), right - left, node->Height);
        // A leaf belongs to a single column and takes that column's alignment and colour, and its
        // font if it has its own; the other parts are centred and use the grid's title font and
        // fixed colour.
        const bool leaf =
            node->FirstColumn == node->LastColumn && tree.Leaf(node->FirstColumn) == node.get();
        TColumnX* column = columns[from + node->FirstColumn];
        const TFont& font = leaf && column->Title.HasOwnFont ? column->Title.Font : grid->TitleFont;
        if (colored)
            Fill(r, leaf ? column->Title.Color : grid->FixedColor);
        const int align =
            leaf ? int(HorizontalAlignment(column->Title.Alignment)) : Qt::AlignHCenter;
        Text(r.adjusted(marginX, marginY, -marginX, -marginY), align | Qt::AlignVCenter, node->Text,
             Font(font), colored ? font.Color() : clBlack);
        // QRect::bottom() is the last row inside, so the line falls on the first row of what comes
        // below.
        HLine(left, right, r.bottom() + 1);
        VLine(left, r.top(), r.bottom() + 1);
        VLine(right, r.top(), r.bottom() + 1);
    }
    y += tree.TotalHeight();
    dataTop = y;
}

// Draws the column lines in one stroke for each edge once the end of the block is known, so it
// must come before BeginPage moves y. A second call does nothing.
void TPrintDBGridX::Render::FinishBlock() {
    if (blockTop < 0)
        return;
    for (int edge : bandEdges)
        VLine(edge, dataTop, y);
    blockTop = -1;
}

// A stop is noticed here while counting as well, where Dispatch returns at once.
void TPrintDBGridX::Render::GridPageStart() {
    if (printer->StopRequested())
        Abort();
}

// Also reads the row: the cells and fonts found here are what DrawRow prints, so no other
// measuring call may come between the two.
int TPrintDBGridX::Render::RowHeight(int band, int row) {
    const auto [from, to] = bands[band];
    int height = baseRowHeight;
    cells.resize(std::size_t(to - from));
    cellFonts.resize(cells.size());
    TDataSet::TRowScope scope(ds, row);
    // SumFooters reads the fields of the current record and so must run inside the scope.
    // Comparing with totalsRows adds each record once, even if its height is asked for again.
    if (band == 0 && row == totalsRows)  // every band prints the same records
        SumFooters();
    for (int c = from; c < to; ++c) {
        TPrintedCellX& cell = cells[std::size_t(c - from)];
        PrintedDataCell(*grid, columns[c], runs[c], row, dataCols[c], colored, cell);
        FontInfo& f = Font(*cell.font);
        cellFonts[std::size_t(c - from)] = &f;
        if (stretch) {
            const int lines = TextLines(f, cell.text, widths[c] - 2 * marginX);
            // Three lines of 80 with marginY 6 and a line of 6 make 240 + 12 + 6 = 258; the row
            // does not get lower than baseRowHeight.
            height = std::max(height, lines * f.lineHeight + 2 * marginY + lineWidth);
        }
    }
    return height;
}

void TPrintDBGridX::Render::SumFooters() {
    for (TFooterTotalX& t : totals) {
        // A null adds neither to the sum nor to values: 10, null and 20 give an average of 15,
        // while the record count is 3.
        if ((t.kind == fvtSum || t.kind == fvtAvg) && t.field && !t.field->IsNull()) {
            t.sum += t.field->AsFloat();
            ++t.values;
        }
    }
    ++totalsRows;
}

// Prints what RowHeight left in cells, at the edges set by DrawTitles; the dataset is not read
// again for the texts.
void TPrintDBGridX::Render::DrawRow(int band, int height) {
    const auto [from, to] = bands[band];
    const int flags =
        stretch ? Qt::TextWordWrap | Qt::AlignTop : Qt::AlignVCenter | Qt::TextSingleLine;
    for (int c = from; c < to; ++c) {
        const TPrintedCellX& cell = cells[std::size_t(c - from)];
        const QRect r(bandEdges[c - from], y, widths[c], height);
        if (colored)
            Fill(r, cell.background);
        TColumnX* column = columns[c];
        // Check boxes and pictures by key print as the screen shows them.
        if (column->Checkboxes)
            CheckBox(r, cell.checkbox);
        else if (column->ShowsImages())
            Picture(r, column->ImageList->Image(cell.imageIndex), cell.alignment);
        else
            Text(r.adjusted(marginX, marginY, -marginX, -marginY),
                 flags | int(HorizontalAlignment(cell.alignment)), cell.text,
                 *cellFonts[std::size_t(c - from)], colored ? cell.font->Color() : clBlack,
                 numericCells[std::size_t(c)]);
    }
    // y moves first, so the line lies on the border shared with the next row.
    y += height;
    if (grid->Options() & dgRowLines)
        HLine(bandLeft, bandRight, y);
}

// Needs complete totals: Band asks for it after its rows, and the first band has then summed all
// records. Later bands use the same totals.
int TPrintDBGridX::Render::FooterHeight(int band, int footerRow) {
    const auto [from, to] = bands[band];
    int height = baseFooterHeight;
    cells.resize(std::size_t(to - from));
    cellFonts.resize(cells.size());
    for (int c = from; c < to; ++c) {
        TPrintedCellX& cell = cells[std::size_t(c - from)];
        const TFooterTotalX& t = totals[std::size_t(footerRow) * columns.size() + std::size_t(c)];
        QString total;
        const bool summed = t.kind == fvtSum || t.kind == fvtAvg || t.kind == fvtCount;
        if (summed) {
            TColumnFooterX* footer = grid->ColumnFooter(columns[c], footerRow);
            // An average without a single value is 0 instead of a division by zero.
            const double value = t.kind == fvtCount ? double(totalsRows)
                                 : t.kind == fvtAvg ? (t.values ? double(t.sum / t.values) : 0.0)
                                                    : double(t.sum);
            if (t.kind == fvtCount || t.field)
                total = FooterTotalText(t.kind, value, footer->DisplayFormat, t.field);
        }
        // For a sum or average without a field, total is passed on as an empty text; the null of
        // the other kinds leaves the text to the grid.
        PrintedFooterCell(*grid, columns[c], footerRow, colored, summed ? &total : nullptr, cell);
        FontInfo& f = Font(*cell.font);
        cellFonts[std::size_t(c - from)] = &f;
        height = std::max(height, f.lineHeight + 2 * marginY + lineWidth);
    }
    return height;
}

void TPrintDBGridX::Render::DrawFooter(int band, int footerRow, int height) {
    const auto [from, to] = bands[band];
    for (int c = from; c < to; ++c) {
        const TFooterTotalX& t = totals[std::size_t(footerRow) * columns.size() + std::size_t(c)];
        const TPrintedCellX& cell = cells[std::size_t(c - from)];
        const QRect r(bandEdges[c - from], y, widths[c], height);
        if (colored)
            Fill(r, cell.background);
        Text(r.adjusted(marginX, marginY, -marginX, -marginY),
             Qt::AlignVCenter | Qt::TextSingleLine | int(HorizontalAlignment(cell.alignment)),
             cell.text, *cellFonts[std::size_t(c - from)], colored ? cell.font->Color() : clBlack,
             FooterShowsNumber(t.kind, t.field));
    }
    y += height;
    // Drawn whatever the grid's option for row lines says.
    HLine(bandLeft, bandRight, y);
}

void TPrintDBGridX::Render::Band(int band, bool last) {
    const int titles = TitlesHeight(band);
    // Row 0 is measured before the titles are drawn, and its cells stay filled until the loop
    // draws it: neither BeginPage nor DrawTitles touches them.
    const int firstRow = rowCount > 0 ? RowHeight(band, 0) : 0;
    // Titles with at least one row, or the page is a new one.
    if (y > contentTop && y + titles + firstRow > contentBottom)
        BeginPage();
    GridPageStart();
    DrawTitles(band);
    for (int row = 0; row < rowCount; ++row) {
        const int height = row == 0 ? firstRow : RowHeight(band, row);
        // At y 5950 with contentBottom 6000, a row of 100 moves to the next page. blockTop +
        // titles is where y stands right after DrawTitles, so the second test lets a row taller
        // than the page be drawn there, instead of leaving a page with nothing but titles.
        if (y + height > contentBottom && y > blockTop + titles) {
            FinishBlock();
            BeginPage();
            GridPageStart();
            DrawTitles(band);
        }
        DrawRow(band, height);
        Dispatch();
    }
    for (int footerRow = 0; footerRow < grid->FooterRowCount(); ++footerRow) {
        const int height = FooterHeight(band, footerRow);
        // Footers break like rows, so a footer that moves to a new page has the titles above it
        // again.
        if (y + height > contentBottom && y > blockTop + titles) {
            FinishBlock();
            BeginPage();
            DrawTitles(band);
        }
        DrawFooter(band, footerRow, height);
    }
    FinishBlock();
    // Leaves a small space before the text that follows the last band.
    y += lineWidth * 8;
    // The next band starts on a page of its own; after the last one the closing text may follow on
    // the same page.
    if (!last)
        BeginPage();
}

// One complete pass over the document. It sets its own state back first, because RenderGrid may
// call it twice on the same object.
void TPrintDBGridX::Render::Run() {
    page = 0;
    wrapped.clear();  // keyed by fonts of this pass
    // Fonts from the counting pass carry the number 0 and, if kept, would all print as the
    // document's first font.
    fonts.clear();
    lastFont = nullptr;
    Prepare();
    dispatchTimer.start();
    BeginPage();
    PlaceDocument(before);
    if (before)
        y += lineWidth * 8;
    for (int band = 0; band < int(bands.size()); ++band)
        Band(band, band + 1 == int(bands.size()));
    PlaceDocument(after);
}

// ---- the job

TPrintDBGridX::TPrintDBGridX(QObject* owner) : QObject(owner) {
    setObjectName("PrintDBGridX");
}

TPrintDBGridX::~TPrintDBGridX() = default;

// Takes effect at the next RenderGrid. An empty list counts as set too, and the templates are then
// reloaded after the rendering.
void TPrintDBGridX::SetTextReplacements(const QStringList& pairs) {
    replacements_ = pairs;
    replacementsSet_ = true;
}

bool TPrintDBGridX::CanRender() const {
    if (!grid_ || !grid_->DataSource())
        return false;
    TDataSet* ds = grid_->DataSet();
    return ds && ds->Active();
}

void TPrintDBGridX::RenderGrid(TPrinterPreview* printer) {
    if (!printer || !CanRender())
        return;
    TCustomDBGridX* grid = grid_;
    TDataSet* ds = grid->DataSet();
    const TBookmark current = ds->GetBookmark();
    ds->DisableControls();
    const bool replace = replacementsSet_;
    // Whatever way the rendering ends, the templates, the record and the
    // controls come back and the document is closed.
    struct Restore {
        TPrintDBGridX* job;
        QPointer<TCustomDBGridX> grid;
        TDataSet* ds;
        TBookmark current;
        bool replace;
        TPrinterPreview* printer;
        // Stays 0 until StartDocument has run, so a failure before that closes no document.
        std::uint64_t serial = 0;
        ~Restore() {
            // The replacements are typed into the job's own templates; reloading brings the search
            // texts back for the next rendering.
            if (replace) {
                job->BeforeGridText.Reload();
                job->AfterGridText.Reload();
            }
            // After the dataset was closed or the record deleted there is no place to go back to.
            if (ds->Active() && ds->BookmarkValid(current)) {
                try {
                    ds->GotoBookmark(current);
                } catch (const Exception&) {
                    // the record went away meanwhile: the cursor stays
                }
            }
            ds->EnableControls();
            // Another document may have been started on this printer while events were processed;
            // that one must stay open.
            if (serial && printer->DocumentSerial() == serial)
                printer->EndDocument();
        }
    } restore{this, grid, ds, current, replace, printer};
    if (replace) {
        for (TRichTextX* text : {&BeforeGridText, &AfterGridText})
            if (text->HasLines())
                ReplaceTexts(text->Document(), replacements_);
    }
    printer->StartDocument(QStringLiteral("Tabular information"));
    // Both the cleanup and Dispatch tell this document from a later one by this number.
    restore.serial = printer->DocumentSerial();
    Render render(*this, printer, grid, ds);
    render.serial = restore.serial;
    try {
        // The first pass lays everything out without drawing, and its last page number is the
        // total: if it ends on page 7, &[Pages] prints 7 from the first page on.
        if (HoldsPagesMacro(PageHeader) || HoldsPagesMacro(PageFooter)) {
            render.counting = true;
            render.Run();
            render.pages = render.page;
            render.counting = false;
        }
        // Exceptions other than EAbort go on to the caller, after the cleanup in Restore.
        render.Run();
    } catch (const EAbort&) {
        // a stop: the pages made so far stay
    }
}

void TPrintDBGridX::ShowGridPreview() {
    if (!CanRender())
        return;
    TPrinterPreview* printer = SharedPreviewPrinter();
    // Set before the rendering, because events are processed during it and the handler can be
    // called by then. Accepted settings change the layout, so the whole document is rendered
    // again.
    printer->PrinterSetupHandler = [this] {
        if (EditPrintSettings())
            ShowGridPreview();
    };
    printer->PrintObject = grid_.data();
    RenderGrid(printer);
}

// Holds what the setup dialog works on. The title, the page header and footer and the texts around
// the grid are not part of it.
TPrnDBGridXSettings TPrintDBGridX::Settings() const {
    TPrnDBGridXSettings s;
    s.Page = Page;
    s.Options = Options;
    s.PrintFontName = PrintFontName;
    return s;
}

void TPrintDBGridX::SetSettings(const TPrnDBGridXSettings& settings) {
    Page = settings.Page;
    Options = settings.Options;
    PrintFontName = settings.PrintFontName;
}

bool TPrintDBGridX::EditPrintSettings() {
    // The dialog works on a copy, so cancelling it leaves the job as it was.
    TPrnDBGridXSettings settings = Settings();
    // Over the window the user works in (the preview window when it asks).
    QWidget* parent =
        QApplication::activeWindow() ? QApplication::activeWindow() : DialogParent.data();
    if (!RunPrnDBGridXSetupDialog(parent, settings))
        return false;
    SetSettings(settings);
    return true;
}
