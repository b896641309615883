#pragma once
// The grid's selection as plain text: values separated by one TAB, lines
// ended by CR LF, each value the text the grid shows.
#include <QString>

class TCustomDBGridX;

// Empty for an empty selection. Titles are written for whole columns and for
// everything (whatever dgTitles says), with the grid's own footer texts after
// the data; rows and rectangles give data lines only. The rectangle's last
// line has no CR LF, every other kind ends every line with one.
QString SelectionAsTabText(TCustomDBGridX* grid);
