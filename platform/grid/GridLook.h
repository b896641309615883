#pragma once
// The look a cell takes from its column, title or footer when these carry
// no setting of their own: the grid's fonts and colours, the field's
// alignment. Pure functions of the grid's public settings, shared by
// everything that renders cells outside the screen (print, export).
#include "platform/db/TField.h"
#include "platform/grid/TColumnX.h"
#include "platform/grid/TDBGridX.h"

inline const TFont& ColumnFontX(const TColumnX* column) {
    return column->HasFont ? column->Font : column->Grid()->Font;
}

inline const TFont& TitleFontX(const TColumnX* column) {
    return column->Title.HasOwnFont ? column->Title.Font : column->Grid()->TitleFont;
}

inline const TFont& FooterFontX(const TColumnX* column, const TColumnFooterX* footer) {
    return footer->HasFont ? footer->Font : column->Grid()->FooterFont;
}

inline TColor FooterColorX(const TColumnX* column, const TColumnFooterX* footer) {
    return footer->HasColor ? footer->Color : column->Grid()->FooterColor;
}

inline TAlignment FooterAlignmentX(const TColumnX* column, const TColumnFooterX* footer) {
    if (footer->HasAlignment)
        return footer->Alignment;
    const TField* field = column->Field();
    return field ? field->Alignment() : taLeftJustify;
}
