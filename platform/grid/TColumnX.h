#pragma once
// Grid columns: what a column shows (its field, title, footers, look) and how
// it edits (buttons, pick lists, lookup drop-down).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/grid/GridTypes.h"
#include "platform/ui/TFont.h"

class TField;
class TDataSet;
class TDataSource;
class TImageList;
class TColumnX;
class TCustomDBGridX;

// One cell's look, filled for every data cell that is painted, printed or
// exported.
struct TColCellParamsX {
    int Row = -1;
    int Col = -1;
    TGridDrawState State = 0;
    TFont* Font = nullptr;  // not owned
    TColor Background = clWindow;
    TAlignment Alignment = taLeftJustify;
    int ImageIndex = -1;
    QString Text;
    TCheckBoxStateX CheckboxState = cbUnchecked;
};

// Grid's OnGetCellParams (Sender, Column, AFont, var Background, State).
using TGetCellXParamsEvent =
    std::function<void(TCustomDBGridX*, TColumnX*, TFont&, TColor&, TGridDrawState)>;
// Column's own OnGetCellParams (Sender, EditMode, Params).
using TGetColCellParamsEventX = std::function<void(TColumnX*, bool, TColCellParamsX&)>;

class TColumnTitleX {
  public:
    explicit TColumnTitleX(TColumnX* column) : column_(column) {}
    // The caption of its own, else the field's display label, else the field name.
    QString Caption() const;
    void SetCaption(const QString& caption) { caption_ = caption; }
    bool HasOwnCaption() const { return !caption_.isEmpty(); }
    TAlignment Alignment = taLeftJustify;
    TFont Font;
    bool HasOwnFont = false;  // else the grid's TitleFont
    TColor Color = clBtnFace;
    bool TitleButton = false;
    int ImageIndex = -1;  // into the grid's TitleImages
    QString Hint;
    TTextOrientationX Orientation = tohHorizontal;
    TSortMarkerX SortMarker = smNoneX;
    int SortIndex = 0;  // 1-based among marked columns; 0 when unmarked

  private:
    TColumnX* column_;
    QString caption_;
};

class TColumnFooterX {
  public:
    TFooterValueType ValueType = fvtNon;
    QString FieldName;  // empty: the column's field
    QString Value;      // the text of fvtStaticText
    TAlignment Alignment = taLeftJustify;
    bool HasAlignment = false;  // else the column field's alignment
    TColor Color = clBtnFace;
    bool HasColor = false;  // else the grid's FooterColor
    TFont Font;
    bool HasFont = false;  // else the grid's FooterFont
    QString DisplayFormat;
};

// The special first row of a lookup drop-down list.
struct TDropDownSpecRowX {
    bool Visible = false;
    QString CellsText;  // one text per list column, separated by ";"
    QVariant Value;     // the key value that choosing the row sets (null: clear)
    bool ShowIfNotInKeyList = false;
    TFont Font;
};

// The drop-down list of a lookup column (or of a lookup combo box).
struct TDropDownBoxX {
    QString ListFields;  // ";"-separated fields of the lookup dataset, empty: the result field
    bool ShowTitles = false;
    bool UseMultiTitle = false;
    bool ColumnResize = false;
    bool ColLines = false;
    bool EllipsisInCells = false;
    bool ShowHints = false;
    int Rows = 7;
    int Width = 0;  // 0: as wide as the cell; -1: sized to its content
    bool Sizable = false;
    TGetCellXParamsEvent OnGetCellParams;
};

class TColumnX {
  public:
    TColumnX(TCustomDBGridX* grid, const QString& fieldName = QString());
    ~TColumnX();
    TColumnX(const TColumnX&) = delete;
    TColumnX& operator=(const TColumnX&) = delete;

    TCustomDBGridX* Grid() const { return grid_; }
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    // The field of the grid's dataset named by FieldName (null when none or inactive).
    TField* Field() const;
    // For a lookup field: the first of its key fields, the field that holds
    // the key the column shows; null otherwise or when there is no such field.
    TField* LookupKeyField() const;

    // Position in the column collection; setting it moves the column.
    int Index() const;
    void SetIndex(int index);

    TColumnTitleX Title{this};

    // Under AutoFitColWidths this is the base width (a weight); the shown
    // width is DisplayWidth(). Without a width of its own a column takes
    // the field's DisplayWidth in characters of the grid font.
    int Width() const;
    void SetWidth(int width);
    bool HasWidth() const { return width_ > 0; }
    int DisplayWidth() const;  // pixels on screen
    int MinWidth = 0;
    int MaxWidth = 0;             // 0: no limit
    bool AutoFitColWidth = true;  // off: keeps Width under AutoFitColWidths

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool ReadOnly = false;
    TAlignment Alignment() const;  // own, else the field's
    void SetAlignment(TAlignment a) {
        alignment_ = a;
        hasAlignment_ = true;
    }
    TColor Color = clWindow;
    TFont Font;
    bool HasFont = false;  // else the grid's Font
    QString DisplayFormat;
    QStringList KeyList;
    QStringList PickList;
    int NotInKeyListIndex = -1;
    TImageList* ImageList = nullptr;  // with a KeyList: pictures by key
    bool Checkboxes = false;          // boolean fields show check boxes
    QString CheckedValue = "True";    // for non-boolean fields
    QString UncheckedValue = "False";
    TColumnButtonStyleX ButtonStyle = cbsAuto;
    double Increment = 1;  // up/down buttons
    bool AlwaysShowEditButton = false;
    bool ToolTips = false;  // tool tip for truncated text
    TDropDownBoxX DropDownBox;
    TDropDownSpecRowX DropDownSpecRow;

    // Footers: row r shows Footers[r] when present, else Footer.
    TColumnFooterX Footer;
    std::vector<std::unique_ptr<TColumnFooterX>> Footers;
    TColumnFooterX* AddFooter();

    TGetColCellParamsEventX OnGetCellParams;

    // The check-box state of the current (or drawn) record.
    TCheckBoxStateX CheckboxState() const;
    // The image index by key: the field text's position in KeyList, else
    // NotInKeyListIndex; -1 for a column without pictures by key.
    int ImageIndex() const;
    bool ShowsImages() const { return ImageList && !KeyList.isEmpty(); }

  private:
    friend class TCustomDBGridX;
    TCustomDBGridX* grid_;
    QString fieldName_;
    int width_ = 0;
    bool visible_ = true;
    TAlignment alignment_ = taLeftJustify;
    bool hasAlignment_ = false;
    // The field found for FieldName, kept while the dataset's field list
    // stamp stays (0: not looked up).
    mutable TField* field_ = nullptr;
    mutable std::uint64_t fieldStamp_ = 0;
    // The same for the lookup field's key field, with the key list it was
    // found for.
    mutable TField* keyField_ = nullptr;
    mutable std::uint64_t keyFieldStamp_ = 0;
    mutable QString keyFieldsText_;
};

using TColumnsXList = std::vector<TColumnX*>;

// The grid's column collection, in display order (hidden columns included).
class TColumnsX {
  public:
    explicit TColumnsX(TCustomDBGridX* grid) : grid_(grid) {}
    int Count() const { return static_cast<int>(items_.size()); }
    TColumnX* operator[](int index) const { return items_[index].get(); }
    TColumnX* Items(int index) const { return items_[index].get(); }
    TColumnX* Add(const QString& fieldName = QString());
    void Clear();
    void Move(int from, int to);
    int IndexOf(const TColumnX* column) const;
    // First column whose FieldName equals name (case-insensitive); null when none.
    TColumnX* FindByFieldName(const QString& name) const;
    // Builds one column per visible field of the dataset (a grid without
    // designed columns shows every field).
    void RebuildFromFields();

  private:
    TCustomDBGridX* grid_;
    std::vector<std::unique_ptr<TColumnX>> items_;
};
